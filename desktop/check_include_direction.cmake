# Fails when an #include points up the layers:
#   cmake -DROOT=<repository> -P desktop/check_include_direction.cmake
#
# The desktop's folders stand in layers, the same groups desktop/CMakeLists.txt
# makes libraries of; a file may include its own layer and those below:
#   support   the folders every layer uses (listed below)
#   shell     the platform layer; it includes support only
#   features  every folder not named here; they may include one another
#   commands  the command layer over the notebook
#   app       the run, the set-up and the wiring table
# Every test may include test_support, nothing else may. The shell's tests
# keep the shell's layer (the GTK backend's test program links only the
# shell); the other tests link into one program over every layer and may
# include any folder.
# The core libraries include nothing of the desktop.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository> -P check_include_direction.cmake")
endif()

set(support_folders app_context assets diag dispatch durable error offload panics)
set(command_folders commands notebook_level parse portable)

set(desktop_src "${ROOT}/desktop/src")
file(GLOB desktop_entries LIST_DIRECTORIES true RELATIVE "${desktop_src}" "${desktop_src}/*")
set(desktop_folders "")
foreach(entry IN LISTS desktop_entries)
  if(IS_DIRECTORY "${desktop_src}/${entry}")
    list(APPEND desktop_folders "${entry}")
  endif()
endforeach()

function(layer_of folder out)
  if(folder IN_LIST support_folders)
    set(${out} 0 PARENT_SCOPE)
  elseif(folder STREQUAL "shell")
    set(${out} 1 PARENT_SCOPE)
  elseif(folder IN_LIST command_folders)
    set(${out} 3 PARENT_SCOPE)
  elseif(folder STREQUAL "app")
    set(${out} 4 PARENT_SCOPE)
  else()
    set(${out} 2 PARENT_SCOPE)
  endif()
endfunction()

# The quoted and angled include targets of `file`, one per line kept.
function(includes_of file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  set(targets "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" target "${line}")
    list(APPEND targets "${target}")
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

set(wrong "")

file(GLOB_RECURSE desktop_files RELATIVE "${desktop_src}" "${desktop_src}/*.cpp" "${desktop_src}/*.hpp"
     "${desktop_src}/*.h" "${desktop_src}/*.c")
foreach(relative IN LISTS desktop_files)
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(NOT relative MATCHES "/")
    continue()  # the process entry sits above every layer
  endif()
  set(in_tests FALSE)
  if(relative MATCHES "/tests/" OR folder STREQUAL "test_support")
    set(in_tests TRUE)
  endif()
  layer_of("${folder}" own)
  includes_of("${desktop_src}/${relative}" targets)
  foreach(target IN LISTS targets)
    string(REGEX MATCH "^[^/]+" reached "${target}")
    if(NOT target MATCHES "/" OR NOT reached IN_LIST desktop_folders OR reached STREQUAL folder)
      continue()
    endif()
    if(reached STREQUAL "test_support")
      if(NOT in_tests)
        list(APPEND wrong "desktop/src/${relative}: ${target} (test support outside a test)")
      endif()
      continue()
    endif()
    if(folder STREQUAL "test_support" OR (in_tests AND NOT folder STREQUAL "shell"))
      continue()
    endif()
    layer_of("${reached}" other)
    if(other GREATER own)
      list(APPEND wrong "desktop/src/${relative}: ${target} (${folder} cannot include ${reached})")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE core_files "${ROOT}/core/*.cpp" "${ROOT}/core/*.hpp" "${ROOT}/core/*.h" "${ROOT}/core/*.c")
foreach(file IN LISTS core_files)
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  includes_of("${file}" targets)
  foreach(target IN LISTS targets)
    string(REGEX MATCH "^[^/]+" reached "${target}")
    if(target MATCHES "^(\\.\\./)*desktop/" OR (target MATCHES "/" AND reached IN_LIST desktop_folders))
      list(APPEND wrong "${relative}: ${target} (the core libraries cannot include the desktop)")
    endif()
  endforeach()
endforeach()

if(wrong)
  list(LENGTH wrong count)
  list(JOIN wrong "\n  " shown)
  message(FATAL_ERROR "${count} include(s) point up a layer:\n  ${shown}")
endif()
message(STATUS "every include points down a layer")
