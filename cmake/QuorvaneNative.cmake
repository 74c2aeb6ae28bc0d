# The native inference libraries (ONNX Runtime, ggml, llama.cpp, whisper.cpp),
# which scripts/native-setup.sh builds into a prefix outside the tree. Only
# the on-device model libraries need them; without the prefix the rest of the
# project still builds, and CI, which always runs the setup, insists on it.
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
  message(STATUS "Native inference libraries: ${quorvane_native_prefix}")
elseif(DEFINED ENV{CI})
  message(FATAL_ERROR "The native inference libraries are missing; run scripts/native-setup.sh")
else()
  message(WARNING "The native inference libraries are missing (run scripts/native-setup.sh); "
                  "the on-device model libraries are left out of this build")
endif()
