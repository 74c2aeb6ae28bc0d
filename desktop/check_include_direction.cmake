# Fails when an #include points up the layers, when the desktop's folders
# include one another round a cycle, when a speech or question folder
# includes one of its own row or above, when a sync folder (or a folder
# inside the sync client, or of the sync library) includes one of a higher
# tier, or when a source file sits at the sync client's top level:
#   cmake -DROOT=<repository> -P desktop/check_include_direction.cmake
# With -DREPORT=ON it also prints the inner structure of the sync client and
# of the sync library: their nodes, the arrows between them, the pairs that
# include each other, the cycles and the arrows up their tiers.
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
# may include one another. Inside the sync client its nodes (its folders;
# its top level holds no source file) stand in tiers of their own (listed below) and include one another in one direction
# only, whatever the tiers: no node includes one of a higher tier, and the
# arrows between nodes never close a cycle.
# Every test may include test_support, nothing else may. The shell's tests
# keep the shell's layer (the GTK backend's test program links only the
# shell); the other tests link into one program over every layer and may
# include any folder, so no test's include makes an arrow.
# The core libraries include nothing of the desktop. The sync library's
# folders (of src/ and include/quorvane_sync/ together, its top level one
# more) stand in tiers of their own (listed below) and include one another
# in one direction only: no folder includes one of a higher tier, the arrows
# between folders never close a cycle, every folder stands in a tier, and no
# file of the library includes its door (sync.hpp and the group headers,
# which stand over every tier). Its tests, outside src/ and include/, make
# no arrow. With -DREPORT=ON the sync library's structure is printed too.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository> -P check_include_direction.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(support_folders app_context assets diag dispatch durable error offload panics)
set(command_folders commands parse portable)

# Sets `<prefix><name>` to the number of the row (lowest 0) of `rows`, a
# list of rows, each its names separated by spaces, that names it.
function(number_rows rows prefix)
  set(row 0)
  foreach(names IN LISTS ${rows})
    string(REPLACE " " ";" names "${names}")
    foreach(name IN LISTS names)
      set(${prefix}${name} ${row} PARENT_SCOPE)
    endforeach()
    math(EXPR row "${row} + 1")
  endforeach()
endfunction()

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
number_rows(speech_and_question_rows row_of_)

# The sync folders' tiers, lowest first; one tier's folders are separated by
# spaces.
set(sync_tiers
  "sync"
  "state auth emptied notifications settings_sync"
  "sync_client")
number_rows(sync_tiers tier_of_)

# The sync client's tiers, lowest first, each a folder: the relay transport
# and the live stream, which know nothing of the client's state; the hub
# (`sync_state`) with its parts and the pieces the flows share; the drive
# loop; the flows, every folder no other tier names ("flows" stands for
# them); and the wiring over the flows (the threads' start, the neighbours'
# forms, the page's commands, the windows' hooks, the device flows'
# adapters, a retired identity's leftovers). The client's top level holds
# folders only: a source file there is refused.
set(sync_client_tiers
  "relay/ live/"
  "hub/"
  "drive/"
  "flows"
  "wiring/")
number_rows(sync_client_tiers inner_tier_of_)
set(flows_tier ${inner_tier_of_flows})

# The sync library's tiers, lowest first, each a folder of its src/ and
# include/quorvane_sync/ ("." is the top level); one tier's folders are
# separated by spaces. The document's values (ops, stamps, registers,
# documents, states and their merge, snapshots, identities, the errors and
# the primitives of libcrypto) at the top level; the session and the
# account binding, which the store's cursor reads; the sealed formats and
# their keys; the sync tables; the relay's interface with its records,
# errors and the sealed envelopes; pairing; the engine over the tables,
# which writes the notebook's rows; the backup's steps; the pass and its
# drive loop, which take those steps; seeding, the join over it, the first
# turn-on's bootstrap and the whole-notebook moves that drive passes.
set(sync_library_tiers
  "."
  "account/"
  "crypto/"
  "store/"
  "wire/"
  "pairing/"
  "engine/"
  "backup/"
  "relay/"
  "migrate/"
  "join/"
  "bootstrap/ moves/")
number_rows(sync_library_tiers library_tier_of_)

# The sync client's node that a path inside it (`drive/loop.cpp`,
# `status.hpp`) belongs to, and that node's tier.
function(inner_node_of path out)
  if(path MATCHES "/")
    string(REGEX REPLACE "/.*$" "/" node "${path}")
  else()
    string(REGEX REPLACE "\\.[^.]*$" "" node "${path}")
  endif()
  set(${out} "${node}" PARENT_SCOPE)
endfunction()

function(inner_tier_of node out)
  if(node MATCHES "/$" AND DEFINED inner_tier_of_${node})
    set(${out} ${inner_tier_of_${node}} PARENT_SCOPE)
  else()
    set(${out} ${flows_tier} PARENT_SCOPE)
  endif()
endfunction()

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
set(misplaced "")
set(inner_nodes "")
set(inner_up "")

file(GLOB_RECURSE desktop_files RELATIVE "${desktop_src}" "${desktop_src}/*.cpp" "${desktop_src}/*.hpp"
     "${desktop_src}/*.h" "${desktop_src}/*.c")
foreach(relative IN LISTS desktop_files)
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(NOT relative MATCHES "/")
    continue()  # the process entry sits above every layer
  endif()
  if(relative MATCHES "^sync_client/[^/]+$")
    list(APPEND misplaced "desktop/src/${relative}")
  endif()
  set(in_tests FALSE)
  if(relative MATCHES "/tests/" OR folder STREQUAL "test_support")
    set(in_tests TRUE)
  endif()
  layer_of("${folder}" own)
  includes_of("${desktop_src}/${relative}" targets)
  foreach(target IN LISTS targets)
    string(REGEX MATCH "^[^/]+" reached "${target}")
    if(folder STREQUAL "sync_client" AND reached STREQUAL "sync_client" AND NOT in_tests)
      string(REGEX REPLACE "^sync_client/" "" inside_from "${relative}")
      string(REGEX REPLACE "^sync_client/" "" inside_to "${target}")
      inner_node_of("${inside_from}" from_node)
      inner_node_of("${inside_to}" to_node)
      if(NOT from_node STREQUAL to_node)
        if(NOT to_node IN_LIST inner_arrows_${from_node})
          list(APPEND inner_arrows_${from_node} "${to_node}")
          list(APPEND inner_nodes "${from_node}" "${to_node}")
          set(inner_example_${from_node}__${to_node} "desktop/src/${relative}: ${target}")
        endif()
        inner_tier_of("${from_node}" from_tier)
        inner_tier_of("${to_node}" to_tier)
        if(to_tier GREATER from_tier)
          list(APPEND wrong "desktop/src/${relative}: ${target} (${from_node} cannot include ${to_node}: \
inside sync_client ${to_node} stands in a higher tier than ${from_node})")
          list(APPEND inner_up "desktop/src/${relative}: ${target}")
        endif()
      endif()
    endif()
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

# The arrows of a graph stand in `<graph>arrows_<node>`, and an include that
# draws each in `<graph>example_<from>__<to>`: the desktop's folders under
# the empty prefix, the sync client's nodes under "inner_".

# Every node the arrows from `start` reach, directly or through others.
function(reach_of graph start out)
  set(seen "")
  set(todo ${${graph}arrows_${start}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST seen)
      list(APPEND seen "${next}")
      list(APPEND todo ${${graph}arrows_${next}})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# One way round a cycle from `start` back to it through `members` only, as
# the nodes in order, `start` first: the shortest, found breadth first.
function(cycle_from graph start members out)
  set(visited "${start}")
  set(todo "${start}")
  while(todo)
    list(POP_FRONT todo at)
    foreach(next IN LISTS ${graph}arrows_${at})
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

# Nodes that reach one another form one knot; each knot is reported once,
# as `label`, its nodes and one cycle through them, an include for each
# arrow, appended to the list `out`.
function(knots_of graph nodes label out)
  foreach(node IN LISTS nodes)
    reach_of("${graph}" "${node}" reach_${node})
  endforeach()
  set(knotted "")
  set(cycles ${${out}})
  foreach(node IN LISTS nodes)
    if(node IN_LIST knotted OR NOT node IN_LIST reach_${node})
      continue()
    endif()
    set(members "")
    foreach(other IN LISTS nodes)
      if(other IN_LIST reach_${node} AND node IN_LIST reach_${other})
        list(APPEND members "${other}")
      endif()
    endforeach()
    list(APPEND knotted ${members})
    cycle_from("${graph}" "${node}" "${members}" path)
    list(GET path 0 first)
    set(shown "${path};${first}")
    list(JOIN shown " -> " round)
    list(JOIN members ", " names)
    set(lines "")
    set(from "")
    foreach(step IN LISTS shown)
      if(from)
        string(APPEND lines "\n      ${${graph}example_${from}__${step}}")
      endif()
      set(from "${step}")
    endforeach()
    list(APPEND cycles "${label} ${names} include one another: ${round}${lines}")
  endforeach()
  set(${out} "${cycles}" PARENT_SCOPE)
endfunction()

# The sync library's files: the node (its folder, "." for the top level,
# "door" for sync.hpp and the group headers) of each, and the arrows between
# nodes drawn by the includes of src/ and include/ (a quoted name is looked
# for beside the file, then in src/, then in include/, as the compiler does).
set(library "${ROOT}/core/quorvane-sync")
set(library_nodes "")
set(library_up "")
set(library_untiered "")

function(library_node_of relative out)
  if(relative MATCHES "^include/quorvane_sync/([^/]+)\\.hpp$")
    set(stem "${CMAKE_MATCH_1}")
    if(stem STREQUAL "sync" OR IS_DIRECTORY "${library}/include/quorvane_sync/${stem}")
      set(${out} "door" PARENT_SCOPE)
      return()
    endif()
  endif()
  if(relative MATCHES "^(src|include/quorvane_sync)/([^/]+)/")
    set(${out} "${CMAKE_MATCH_2}/" PARENT_SCOPE)
  else()
    set(${out} "." PARENT_SCOPE)
  endif()
endfunction()

function(library_shown node out)
  if(node STREQUAL ".")
    set(${out} "the top level" PARENT_SCOPE)
  else()
    set(${out} "${node}" PARENT_SCOPE)
  endif()
endfunction()

if(IS_DIRECTORY "${library}")
  file(GLOB_RECURSE library_files RELATIVE "${library}"
       "${library}/src/*.cpp" "${library}/src/*.hpp" "${library}/src/*.h" "${library}/src/*.c"
       "${library}/include/*.hpp" "${library}/include/*.h")
  list(SORT library_files)
endif()
foreach(relative IN LISTS library_files)
  library_node_of("${relative}" from_node)
  if(from_node STREQUAL "door")
    continue()  # the door brings in every tier
  endif()
  if(NOT DEFINED library_tier_of_${from_node})
    if(NOT from_node IN_LIST library_untiered)
      list(APPEND library_untiered "${from_node}")
      list(APPEND wrong "core/quorvane-sync/${relative} (${from_node} stands in no tier of quorvane-sync: \
name it in the check's tiers)")
    endif()
    continue()
  endif()
  get_filename_component(beside "${library}/${relative}" DIRECTORY)
  includes_of("${library}/${relative}" targets)
  foreach(target IN LISTS targets)
    set(found "")
    foreach(base IN ITEMS "${beside}" "${library}/src" "${library}/include")
      get_filename_component(candidate "${target}" ABSOLUTE BASE_DIR "${base}")
      if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
        set(found "${candidate}")
        break()
      endif()
    endforeach()
    if(NOT found)
      continue()  # the standard library, the other libraries
    endif()
    file(RELATIVE_PATH reached "${library}" "${found}")
    if(NOT reached MATCHES "^(src|include)/")
      continue()
    endif()
    library_node_of("${reached}" to_node)
    if(to_node STREQUAL "door")
      list(APPEND wrong "core/quorvane-sync/${relative}: ${target} (a file of quorvane-sync includes \
quorvane-sync's door, which stands over every tier: include the header it names)")
      continue()
    endif()
    if(to_node STREQUAL from_node)
      continue()
    endif()
    if(NOT to_node IN_LIST library_arrows_${from_node})
      list(APPEND library_arrows_${from_node} "${to_node}")
      list(APPEND library_nodes "${from_node}" "${to_node}")
      set(library_example_${from_node}__${to_node} "core/quorvane-sync/${relative}: ${target}")
    endif()
    if(DEFINED library_tier_of_${to_node} AND library_tier_of_${to_node} GREATER library_tier_of_${from_node})
      library_shown("${from_node}" from_shown)
      list(APPEND wrong "core/quorvane-sync/${relative}: ${target} (${from_shown} cannot include ${to_node}: \
inside quorvane-sync ${to_node} stands in a higher tier than ${from_shown})")
      list(APPEND library_up "core/quorvane-sync/${relative}: ${target}")
    endif()
  endforeach()
endforeach()

set(cycles "")
list(SORT desktop_folders)
knots_of("" "${desktop_folders}" "folders" cycles)
list(REMOVE_DUPLICATES inner_nodes)
list(SORT inner_nodes)
knots_of("inner_" "${inner_nodes}" "inside sync_client," cycles)
list(REMOVE_DUPLICATES library_nodes)
list(SORT library_nodes)
knots_of("library_" "${library_nodes}" "inside quorvane-sync," cycles)

# Prints the structure of the graph under `graph` (its nodes `nodes`): the
# nodes with an arrow, the arrows, the pairs that include each other, the
# knots (among `cycles`, those that begin with `label`) and the includes of
# the list `up` that point up its tiers.
function(report_of graph nodes label up)
  set(arrow_count 0)
  set(pairs "")
  foreach(node IN LISTS nodes)
    list(LENGTH ${graph}arrows_${node} count)
    math(EXPR arrow_count "${arrow_count} + ${count}")
    foreach(other IN LISTS ${graph}arrows_${node})
      if(node STRLESS other AND node IN_LIST ${graph}arrows_${other})
        list(APPEND pairs "${node} <-> ${other}")
      endif()
    endforeach()
  endforeach()
  list(LENGTH nodes node_count)
  list(LENGTH pairs pair_count)
  list(LENGTH ${up} up_count)
  set(knot_count 0)
  foreach(knot IN LISTS cycles)
    if(knot MATCHES "^${label},")
      math(EXPR knot_count "${knot_count} + 1")
    endif()
  endforeach()
  list(JOIN pairs "\n    " pairs_shown)
  list(JOIN ${up} "\n    " up_shown)
  message(STATUS "${label}: ${node_count} nodes with an arrow, ${arrow_count} arrows, \
${pair_count} two-way pairs, ${knot_count} cycle(s), ${up_count} include(s) up its tiers")
  if(pairs)
    message(STATUS "  two-way pairs:\n    ${pairs_shown}")
  endif()
  if(${up})
    message(STATUS "  up its tiers:\n    ${up_shown}")
  endif()
endfunction()

if(REPORT)
  report_of("inner_" "${inner_nodes}" "inside sync_client" inner_up)
  report_of("library_" "${library_nodes}" "inside quorvane-sync" library_up)
endif()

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
if(misplaced)
  list(LENGTH misplaced count)
  list(JOIN misplaced "\n  " shown)
  string(APPEND failures "${count} file(s) at sync_client's top level, which holds folders only \
(each belongs in its tier's folder):\n  ${shown}\n")
endif()
if(cycles)
  list(LENGTH cycles count)
  list(JOIN cycles "\n  " shown)
  string(APPEND failures "${count} cycle(s) among the desktop's folders or the sync client's nodes:\n  ${shown}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every include points down a layer and no folders include one another")
