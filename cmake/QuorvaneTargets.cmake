# Helpers that give every target of ours the same language level and warnings.

# Address and undefined-behaviour sanitizers for every target configured
# after this point (a Debug build reads best: -DCMAKE_BUILD_TYPE=Debug).
option(QUORVANE_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
if(QUORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

function(quorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 at -O3 (Release) reports false -Wrestrict overlaps inside
  # std::string's operator+ and false -Wmaybe-uninitialized reads of strings
  # in aggregate arrays, both in its own inlined library code; they stay
  # warnings there rather than failing an optimised build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
  endif()
endfunction()

# quorvane_core_library(NAME DEPS ...)
# A static library from src/*.cpp with public headers under include/, and,
# when tests are on, one test program from tests/*.cpp registered with CTest.
function(quorvane_core_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quorvane_warnings(${name})

  if(QUORVANE_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE
        "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/tests")
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      quorvane_warnings(${name}_tests)
      quorvane_test_suites(${name}_tests PROPERTIES ENVIRONMENT "TZ=UTC")
    endif()
  endif()
endfunction()

# quorvane_public_header_checks(LIBRARY HEADER_FOLDER)
# Every header of include/HEADER_FOLDER/ compiles alone with LIBRARY's public
# include path only, so a public header that reaches into src/ breaks the
# build (target LIBRARY_public_headers).
function(quorvane_public_header_checks library folder)
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/include/${folder}/*.hpp")
  set(checks "")
  foreach(header IN LISTS headers)
    get_filename_component(stem ${header} NAME_WE)
    set(check "${CMAKE_CURRENT_BINARY_DIR}/public_headers/${stem}.cpp")
    file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${folder}/${stem}.hpp\"\n")
    list(APPEND checks "${check}")
  endforeach()
  add_library(${library}_public_headers OBJECT ${checks})
  target_link_libraries(${library}_public_headers PRIVATE ${library})
  quorvane_warnings(${library}_public_headers)
endfunction()
