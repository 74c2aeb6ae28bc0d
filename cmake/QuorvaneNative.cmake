# The native inference libraries (ONNX Runtime, ggml, llama.cpp, whisper.cpp),
# which scripts/native-setup.sh builds into a prefix outside the tree. Only
# the on-device model libraries need them; without the prefix the rest of the
# project still builds, and CI, which always runs the setup, insists on it.
# The programs must not depend on the prefix once built: it lives in a cache
# a user may clear. So its shared libraries are copied into the build tree,
# the imported targets point at the copies, and the programs find them
# relative to themselves (the build run path is taken from $ORIGIN).
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(QUORVANE_NATIVE_LIB_DIR "${CMAKE_BINARY_DIR}/native/lib")
# The tokenizer vocabularies the tests read come along too.
set(QUORVANE_NATIVE_VOCAB_DIR "${CMAKE_BINARY_DIR}/native/vocab")

function(quorvane_native_into_tree prefix)
  file(GLOB libs LIST_DIRECTORIES false "${prefix}/lib/*.so*")
  file(MAKE_DIRECTORY "${QUORVANE_NATIVE_LIB_DIR}")
  # Symbolic links stay links; files keep their times, so an unchanged
  # library is not copied (nor its programs relinked) at every configure.
  file(COPY ${libs} DESTINATION "${QUORVANE_NATIVE_LIB_DIR}" FOLLOW_SYMLINK_CHAIN)
  file(GLOB vocab LIST_DIRECTORIES false "${prefix}/share/quorvane-native/vocab/*")
  file(MAKE_DIRECTORY "${QUORVANE_NATIVE_VOCAB_DIR}")
  file(COPY ${vocab} DESTINATION "${QUORVANE_NATIVE_VOCAB_DIR}")
  set(from "${prefix}/lib/")
  set(to "${QUORVANE_NATIVE_LIB_DIR}/")
  get_directory_property(imported IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    set(properties IMPORTED_LOCATION INTERFACE_LINK_LIBRARIES)
    foreach(config IN ITEMS RELEASE RELWITHDEBINFO DEBUG MINSIZEREL NOCONFIG)
      list(APPEND properties IMPORTED_LOCATION_${config})
    endforeach()
    foreach(property IN LISTS properties)
      get_target_property(value ${target} ${property})
      if(value)
        string(REPLACE "${from}" "${to}" moved "${value}")
        if(NOT moved STREQUAL value)
          set_target_properties(${target} PROPERTIES ${property} "${moved}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

set(QUORVANE_NATIVE_PREFIX "" CACHE PATH
    "Prefix of the native inference libraries (default: the one native-setup.sh builds)")

set(quorvane_native_prefix "${QUORVANE_NATIVE_PREFIX}")
if(NOT quorvane_native_prefix)
  execute_process(
    COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/native-setup.sh" --print-prefix
    OUTPUT_VARIABLE quorvane_native_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE quorvane_native_rc)
  if(NOT quorvane_native_rc EQUAL 0)
    set(quorvane_native_prefix "")
  endif()
endif()

set(QUORVANE_NATIVE_FOUND FALSE)
if(quorvane_native_prefix AND EXISTS "${quorvane_native_prefix}/quorvane-native.txt")
  set(QUORVANE_NATIVE_FOUND TRUE)
  set(QUORVANE_NATIVE_DIR "${quorvane_native_prefix}")
  # A new recipe or pin gives a new prefix: what an earlier configure found in
  # the old one (package dirs, library paths) is forgotten, or the build would
  # mix the two.
  if(DEFINED CACHE{QUORVANE_NATIVE_DIR_USED} AND NOT QUORVANE_NATIVE_DIR_USED STREQUAL quorvane_native_prefix)
    get_cmake_property(quorvane_cached CACHE_VARIABLES)
    foreach(var IN LISTS quorvane_cached)
      string(FIND "${${var}}" "${QUORVANE_NATIVE_DIR_USED}" at)
      if(NOT at EQUAL -1)
        unset(${var} CACHE)
      endif()
    endforeach()
  endif()
  set(QUORVANE_NATIVE_DIR_USED "${quorvane_native_prefix}" CACHE INTERNAL "The native prefix the cached paths come from")
  find_package(ggml CONFIG REQUIRED PATHS "${quorvane_native_prefix}" NO_DEFAULT_PATH)
  find_package(llama CONFIG REQUIRED PATHS "${quorvane_native_prefix}" NO_DEFAULT_PATH)
  find_package(whisper CONFIG REQUIRED PATHS "${quorvane_native_prefix}" NO_DEFAULT_PATH)
  if(NOT TARGET quorvane::onnxruntime)
    add_library(quorvane::onnxruntime SHARED IMPORTED)
    set_target_properties(quorvane::onnxruntime PROPERTIES
      IMPORTED_LOCATION "${quorvane_native_prefix}/lib/libonnxruntime.so.1"
      IMPORTED_SONAME "libonnxruntime.so.1"
      INTERFACE_INCLUDE_DIRECTORIES "${quorvane_native_prefix}/include/onnxruntime")
  endif()
  quorvane_native_into_tree("${quorvane_native_prefix}")
  message(STATUS "Native inference libraries: ${quorvane_native_prefix}")
elseif(DEFINED ENV{CI})
  message(FATAL_ERROR "The native inference libraries are missing; run scripts/native-setup.sh")
else()
  message(WARNING "The native inference libraries are missing (run scripts/native-setup.sh); "
                  "the on-device model libraries are left out of this build")
endif()
