# Fails when an #include points up the layers, when the desktop's folders
# include one another round a cycle, when a speech or question folder
# includes one of its own row or above, or when a sync folder includes one
# of a higher tier:
#   cmake -DROOT=<repository> -P desktop/check_include_direction.cmake
#
# The desktop's folders stand in layers, the same groups desktop/CMakeLists.txt
# makes libraries of; a file may include its own layer and those below:
#   support   the folders every layer uses (listed below)
#   shell     the platform layer; it includes support only
#   features  every folder not named here
#   commands  the command layer over the notebook
#   app       the run, the set-up and the wiring table
# Inside a layer the folders include one another in one direction only: the
# arrows between folders never close a cycle, whatever the layers, and the
# message names the cycle's folders. The speech and question folders stand
# in rows besides (listed below): each includes only folders of lower rows,
# so none of them reaches back into another and folders of one row stay
# apart. The sync folders stand in tiers (listed below): the low seams
# (`sync`) under the features the sync client uses, and the sync client over
# them; no folder includes one of a higher tier, while folders of one tier
# may include one another.
# Every test may include test_support, nothing else may. The shell's tests
# keep the shell's layer (the GTK backend's test program links only the
# shell); the other tests link into one program over every layer and may
# include any folder, so no test's include makes an arrow.
# The core libraries include nothing of the desktop.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository> -P check_include_direction.cmake")
endif()

set(support_folders app_context assets diag dispatch durable error offload panics)
set(command_folders commands parse portable)

# The speech and question folders, lowest row first; one row's folders are
# separated by spaces.
set(speech_and_question_rows
  "speech"
  "models"
  "voice_spool stt_cloud"
  "stt"
  "voice cleanup"
  "dictation ask"
  "browse")
set(row 0)
foreach(names IN LISTS speech_and_question_rows)
  string(REPLACE " " ";" names "${names}")
  foreach(name IN LISTS names)
    set(row_of_${name} ${row})
  endforeach()
  math(EXPR row "${row} + 1")
endforeach()

# The sync folders' tiers, lowest first; one tier's folders are separated by
# spaces.
set(sync_tiers
  "sync"
  "state auth emptied notifications settings_sync"
  "sync_client")
set(tier 0)
foreach(names IN LISTS sync_tiers)
  string(REPLACE " " ";" names "${names}")
  foreach(name IN LISTS names)
    set(tier_of_${name} ${tier})
  endforeach()
  math(EXPR tier "${tier} + 1")
endforeach()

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
    if(NOT in_tests AND NOT reached STREQUAL "test_support")
      if(NOT reached IN_LIST arrows_${folder})
        list(APPEND arrows_${folder} "${reached}")
        set(example_${folder}__${reached} "desktop/src/${relative}: ${target}")
      endif()
      if(DEFINED row_of_${folder} AND DEFINED row_of_${reached}
         AND NOT row_of_${reached} LESS row_of_${folder})
        list(APPEND wrong "desktop/src/${relative}: ${target} (${folder} cannot include ${reached}: \
among the speech and question folders ${reached} does not stand in a lower row)")
      endif()
      if(DEFINED tier_of_${folder} AND DEFINED tier_of_${reached}
         AND tier_of_${reached} GREATER tier_of_${folder})
        list(APPEND wrong "desktop/src/${relative}: ${target} (${folder} cannot include ${reached}: \
among the sync folders ${reached} stands above ${folder})")
      endif()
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

# Every folder the arrows from `start` reach, directly or through others.
function(reach_of start out)
  set(seen "")
  set(todo ${arrows_${start}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST seen)
      list(APPEND seen "${next}")
      list(APPEND todo ${arrows_${next}})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# One way round a cycle from `start` back to it through `members` only, as
# the folders in order, `start` first: the shortest, found breadth first.
function(cycle_from start members out)
  set(visited "${start}")
  set(todo "${start}")
  while(todo)
    list(POP_FRONT todo at)
    foreach(next IN LISTS arrows_${at})
      if(next STREQUAL start)
        set(path "${at}")
        set(step "${at}")
        while(NOT step STREQUAL start)
          set(step "${parent_${step}}")
          list(PREPEND path "${step}")
        endwhile()
        set(${out} "${path}" PARENT_SCOPE)
        return()
      endif()
      if(next IN_LIST members AND NOT next IN_LIST visited)
        list(APPEND visited "${next}")
        set(parent_${next} "${at}")
        list(APPEND todo "${next}")
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Folders that reach one another form one knot; each knot is reported once,
# with its folders and one cycle through them, an include for each arrow.
list(SORT desktop_folders)
foreach(folder IN LISTS desktop_folders)
  reach_of("${folder}" reach_${folder})
endforeach()
set(knotted "")
set(cycles "")
foreach(folder IN LISTS desktop_folders)
  if(folder IN_LIST knotted OR NOT folder IN_LIST reach_${folder})
    continue()
  endif()
  set(members "")
  foreach(other IN LISTS desktop_folders)
    if(other IN_LIST reach_${folder} AND folder IN_LIST reach_${other})
      list(APPEND members "${other}")
    endif()
  endforeach()
  list(APPEND knotted ${members})
  cycle_from("${folder}" "${members}" path)
  list(GET path 0 first)
  set(shown "${path};${first}")
  list(JOIN shown " -> " round)
  list(JOIN members ", " names)
  set(lines "")
  set(from "")
  foreach(step IN LISTS shown)
    if(from)
      string(APPEND lines "\n      ${example_${from}__${step}}")
    endif()
    set(from "${step}")
  endforeach()
  list(APPEND cycles "folders ${names} include one another: ${round}${lines}")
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

set(failures "")
if(wrong)
  list(LENGTH wrong count)
  list(JOIN wrong "\n  " shown)
  string(APPEND failures "${count} include(s) point up a layer, a row or a tier:\n  ${shown}\n")
endif()
if(cycles)
  list(LENGTH cycles count)
  list(JOIN cycles "\n  " shown)
  string(APPEND failures "${count} cycle(s) among the desktop's folders:\n  ${shown}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every include points down a layer and no folders include one another")
