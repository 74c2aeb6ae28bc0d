# How our targets are compiled quickly, applied once to every target after
# all of them are defined (quorvane_build_speed() at the end of the root
# CMakeLists), so no CMakeLists of a library or program has to remember it.
#
# - Batched ("unity") compilation: each target's C++ sources are compiled
#   QUORVANE_UNITY_BATCH at a time in one translation unit, so the standard
#   library, nlohmann/json and GoogleTest are parsed and their templates
#   instantiated once a batch rather than once a file. The price: two files
#   of one target that define the same name at file scope (in an anonymous
#   namespace, or `static`) fail when they fall into one batch. Give such a
#   helper a name of its own, or share it from a header; a source that must
#   stand alone sets SKIP_UNITY_BUILD_INCLUSION.
# - One precompiled header for the product's code (the benchmarks' too) and
#   one for the tests, each compiled once and reused by every target of its
#   kind.
# - Test programs' own sources carry line tables only (-g1) and are
#   optimised less (-O1): backtraces still name files and lines, a test's
#   code is never the hot part of its run, and the product's libraries that
#   the tests link keep their release optimisation and full debug
#   information. A quarter of a test batch's compile time goes that way.
# - The public-header checks only have to compile: they are built without
#   optimisation or debug information, alone (no batch, no precompiled
#   header, which would hide a missing include).
# - mold links, where it is installed, compressing the debug sections.
# - ccache, where it is installed, keeps what was compiled for a rebuild from
#   scratch: paths below the source folder are taken relative to it, on the
#   command line and in __FILE__, so a fresh clone elsewhere (as CI's) finds
#   what another clone compiled. A definition that holds an absolute path
#   goes on the one source that reads it, never on a whole target, or every
#   batch of that target misses in another clone.
#
# QUORVANE_FAST_BUILD=OFF turns all of this off (a plain build, file by file).

option(QUORVANE_FAST_BUILD "Batched compilation, precompiled headers and a fast linker" ON)
set(QUORVANE_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one batch")

if(QUORVANE_FAST_BUILD)
  # Some of the libraries' pkg-config flags bring -pthread (which defines
  # _REENTRANT, read by the standard library's headers): every C++ source
  # compiles with it, so one precompiled header serves them all.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-pthread>)
  # A batch includes its sources by absolute path, so every __FILE__ in it
  # (each test's location, a panic's source location) would name this
  # checkout, and the compiler cache, which hashes the preprocessed text,
  # would miss in a clone anywhere else. Paths below the source folder are
  # written relative to it instead.
  add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
  find_program(QUORVANE_CCACHE ccache)
  if(QUORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(quorvane_launcher /usr/bin/env
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        "${QUORVANE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${quorvane_launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${quorvane_launcher})
  endif()
  find_program(QUORVANE_MOLD mold)
  if(QUORVANE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Every test program and benchmark links the product's libraries with
    # their full debug information, about 400 MB a program uncompressed:
    # compressed as it is written (zstd, on all cores), a build folder takes
    # 9 GB of disk rather than 20.
    add_link_options(-fuse-ld=mold -Wl,--compress-debug-sections=zstd)
  endif()
endif()

# What the product's sources and the tests include most; nothing here may
# depend on a macro that differs between our targets.
set(quorvane_pch_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef>
  <cstdint> <cstring> <deque> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <span> <sstream> <string> <string_view> <thread> <tuple>
  <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp>)

# Every target defined in DIR and the folders below it.
function(quorvane_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quorvane_collect_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether TARGET is a test program (it links GoogleTest directly).
function(quorvane_target_kind target out)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(kind product)
  foreach(link IN LISTS links)
    if(link MATCHES "^GTest::")
      set(kind test)
    endif()
  endforeach()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

# A source that opens std::chrono or HowardHinnant's date namespace whole at
# file scope would open it for the rest of its batch too, where the two
# namespaces' days, years and sys_days clash; one that includes Xlib brings
# its macros and typedefs (Window, None, Status) into the sources after it.
# Such a source is compiled alone.
# So is each source named in QUORVANE_UNITY_ALONE (paths from the source
# folder), for a clash not worth a rename.
set(QUORVANE_UNITY_ALONE "")
function(quorvane_sources_alone target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${dir}/${source}")
    endif()
    if(NOT EXISTS "${source}")
      continue()
    endif()
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
    set(alone FALSE)
    if(relative IN_LIST QUORVANE_UNITY_ALONE)
      set(alone TRUE)
    else()
      file(STRINGS "${source}" opens REGEX "^(using namespace (std::chrono|date);|#include <X11/)")
      if(opens)
        set(alone TRUE)
      endif()
    endif()
    if(alone)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(quorvane_build_speed)
  if(NOT QUORVANE_FAST_BUILD)
    return()
  endif()
  quorvane_collect_targets("${CMAKE_SOURCE_DIR}" targets)

  # The precompiled headers, each built once: for the product and for the
  # tests, each as libraries (-fPIC) and executables (-fPIE)
  # compile, since a header precompiled for one cannot serve the other.
  set(pch_source "${CMAKE_BINARY_DIR}/quorvane_pch.cpp")
  file(CONFIGURE OUTPUT "${pch_source}" CONTENT "// The precompiled headers' own translation unit.\n")
  foreach(kind IN ITEMS product test)
    if(kind STREQUAL "test" AND NOT TARGET GTest::gtest)
      continue()
    endif()
    foreach(code IN ITEMS pic pie)
      set(pch quorvane_${kind}_pch_${code})
      add_library(${pch} OBJECT "${pch_source}")
      target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json)
      if(kind STREQUAL "test")
        target_precompile_headers(${pch} PRIVATE ${quorvane_pch_headers} <gtest/gtest.h> <gmock/gmock.h>)
        target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
        target_compile_options(${pch} PRIVATE -g1 -O1)
      else()
        target_precompile_headers(${pch} PRIVATE ${quorvane_pch_headers})
      endif()
      if(code STREQUAL "pie")
        set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${pch} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
      endif()
      quorvane_warnings(${pch})
    endforeach()
  endforeach()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    if(target MATCHES "^quorvane_(product|test)_pch_")
      continue()
    endif()
    # A public-header check compiles each header alone, and only compiles.
    if(target MATCHES "(_public_headers|_header_check)$")
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      target_compile_options(${target} PRIVATE -O0 -g0)
      continue()
    endif()
    # A program of plain C (a bench's small reference) takes no C++ header.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|S)$")
    if(NOT sources)
      continue()
    endif()
    quorvane_target_kind(${target} kind)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_BATCH})
    quorvane_sources_alone(${target})
    # In a batch every source but the first reads as an included file, so a
    # fixture of an anonymous namespace would be taken for one in a header.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    # A batch shows g++ 12 more of the standard library's inline code at once,
    # and it then reports its known false findings inside libstdc++ (string
    # concatenation read as an out-of-bounds copy, chrono values read as
    # uninitialised, a vector's own buffer, at -O1, read as a delete of a
    # stack object): these stay warnings, as in the optimised build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=array-bounds
        -Wno-error=maybe-uninitialized -Wno-error=restrict -Wno-error=stringop-overflow
        -Wno-error=free-nonheap-object>)
    endif()
    # A precompiled header that cannot be used is an error, not a quiet
    # fall-back to parsing it.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
    set(code pic)
    if(type STREQUAL "EXECUTABLE")
      set(code pie)
    endif()
    if(kind STREQUAL "product" OR NOT TARGET quorvane_test_pch_${code})
      target_precompile_headers(${target} REUSE_FROM quorvane_product_pch_${code})
    else()
      target_precompile_headers(${target} REUSE_FROM quorvane_test_pch_${code})
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-g1 -O1>)
    endif()
  endforeach()
endfunction()
