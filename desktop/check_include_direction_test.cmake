# The include check run over a copy of the desktop's sources and the sync
# library's, once as they are and once for each change in the table below,
# which is undone before the next. A change that knots folders must fail the check with a message
# naming them; the copy as it is must pass, before and after.
#   cmake -DROOT=<repository> -DWORK=<scratch folder> -P desktop/check_include_direction_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository> -DWORK=<scratch folder> -P check_include_direction_test.cmake")
endif()

set(check "${ROOT}/desktop/check_include_direction.cmake")
set(tree "${WORK}/tree")
file(REMOVE_RECURSE "${tree}" "${WORK}/kept")
file(COPY "${ROOT}/desktop/src" DESTINATION "${tree}/desktop")
file(COPY "${ROOT}/core/quorvane-sync/src" "${ROOT}/core/quorvane-sync/include"
     DESTINATION "${tree}/core/quorvane-sync")
set(src "${tree}/desktop/src")
set(failed "")

# Runs the check over the copy. `wanted` is empty when it must pass, else
# the texts (separated by "|") its failure must show.
function(expect case wanted)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -P "${check}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(wanted STREQUAL "")
    if(NOT code EQUAL 0)
      list(APPEND failed "${case}: the check failed:\n${said}")
    endif()
  elseif(code EQUAL 0)
    list(APPEND failed "${case}: the check passed")
  else()
    string(REPLACE "|" ";" texts "${wanted}")
    foreach(text IN LISTS texts)
      string(FIND "${said}" "${text}" at)
      if(at EQUAL -1)
        list(APPEND failed "${case}: the message does not show \"${text}\":\n${said}")
      endif()
    endforeach()
  endif()
  set(failed "${failed}" PARENT_SCOPE)
endfunction()

# Where a path of the table stands: one under core/ in the copy's root,
# any other in the desktop's sources.
function(copied_path path out)
  if(path MATCHES "^core/")
    set(${out} "${tree}/${path}" PARENT_SCOPE)
  else()
    set(${out} "${src}/${path}" PARENT_SCOPE)
  endif()
endfunction()

# Adds each include of `changes` ("path=include" pairs, separated by "|")
# to the copy: at the top of the file when it exists, else as a new file
# holding just that include. `undo` takes every change back.
function(change changes)
  string(REPLACE "|" ";" pairs "${changes}")
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE "=.*$" "" path "${pair}")
    string(REGEX REPLACE "^[^=]*=" "" target "${pair}")
    copied_path("${path}" file)
    # The outermost folder the change makes, if it makes one.
    get_filename_component(folder "${file}" DIRECTORY)
    set(made "")
    while(NOT EXISTS "${folder}")
      set(made "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
    if(made)
      file(APPEND "${WORK}/kept/new_folders" "${made}\n")
    endif()
    set(kept "")
    if(EXISTS "${file}")
      file(READ "${file}" kept)
      file(WRITE "${WORK}/kept/${path}" "${kept}")
    endif()
    file(WRITE "${file}" "#include \"${target}\"\n${kept}")
  endforeach()
endfunction()

# A new file in a folder that stood goes alone; a new folder goes whole.
function(undo changes)
  string(REPLACE "|" ";" pairs "${changes}")
  set(new_folders "")
  if(EXISTS "${WORK}/kept/new_folders")
    file(STRINGS "${WORK}/kept/new_folders" new_folders)
  endif()
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE "=.*$" "" path "${pair}")
    copied_path("${path}" file)
    if(EXISTS "${WORK}/kept/${path}")
      file(READ "${WORK}/kept/${path}" kept)
      file(WRITE "${file}" "${kept}")
    else()
      file(REMOVE "${file}")
    endif()
  endforeach()
  foreach(folder IN LISTS new_folders)
    file(REMOVE_RECURSE "${folder}")
  endforeach()
  file(REMOVE_RECURSE "${WORK}/kept")
endfunction()

expect("the sources as they are" "")

# Each case: what it is, the includes it adds, and the texts the check's
# failure must show (none: the check passes). Arrows up the speech and
# question rows, and up the sync tiers and the sync client's own, are
# refused even where no cycle closes; new folders that include one another,
# outside the rows, and two flows of the sync client that do, only the
# cycle check sees. Inside the sync library (paths under core/) the same
# holds for its folders' tiers, whether an include names a public header, a
# private one from src/ or one beside the file; two folders of one tier
# that include one another only the cycle check sees.
set(cases
  "voice includes the question pipeline, a row above it"
  "voice/capture.cpp=ask/ask_state.hpp"
  "desktop/src/voice/capture.cpp: ask/ask_state.hpp|voice cannot include ask"
  "dictation includes ask, which stands in its own row"
  "dictation/pipeline/commands.cpp=ask/ask_state.hpp"
  "dictation cannot include ask"
  "a new two-way pair"
  "pair_one/one.hpp=pair_two/two.hpp|pair_two/two.cpp=pair_one/one.hpp"
  "folders pair_one, pair_two include one another: pair_one -> pair_two -> pair_one|desktop/src/pair_one/one.hpp: pair_two/two.hpp|desktop/src/pair_two/two.cpp: pair_one/one.hpp"
  "a three-folder ring with a folder hanging off it"
  "ring_a/a.hpp=ring_b/b.hpp|ring_b/b.hpp=ring_c/c.hpp|ring_c/c.hpp=ring_a/a.hpp|ring_tail/t.cpp=ring_a/a.hpp"
  "folders ring_a, ring_b, ring_c include one another: ring_a -> ring_b -> ring_c -> ring_a"
  "emptied includes the sync client, which stands above it, though no cycle closes"
  "emptied/journal.cpp=sync_client/hub/status.hpp"
  "desktop/src/emptied/journal.cpp: sync_client/hub/status.hpp|emptied cannot include sync_client"
  "the low sync seams include the notebook's state, which stands above them"
  "sync/forgets.cpp=state/notebook_state.hpp"
  "desktop/src/sync/forgets.cpp: state/notebook_state.hpp|sync cannot include state"
  "the sync client includes a feature below it"
  "sync_client/hub/status.cpp=notifications/scheduler.hpp"
  ""
  "a pair closed only by a test, which makes no arrow"
  "pair_one/one.hpp=pair_two/two.hpp|pair_two/tests/two_test.cpp=pair_one/one.hpp"
  ""
  "inside sync_client the drive loop includes a flow, a tier above it"
  "sync_client/drive/loop.cpp=sync_client/pairing/slot.hpp"
  "desktop/src/sync_client/drive/loop.cpp: sync_client/pairing/slot.hpp|drive/ cannot include pairing/"
  "the hub includes a flow's part"
  "sync_client/hub/sync_state.hpp=sync_client/moves/door.hpp"
  "hub/ cannot include moves/"
  "the relay transport includes the hub"
  "sync_client/relay/relay_http.cpp=sync_client/hub/sync_state.hpp"
  "relay/ cannot include hub/"
  "a new file at the sync client's top level, which holds folders only"
  "sync_client/fresh_piece.cpp=sync_client/hub/status.hpp"
  "desktop/src/sync_client/fresh_piece.cpp|sync_client's top level, which holds folders only"
  "a flow includes the wiring over the flows"
  "sync_client/turning_on/enable.cpp=sync_client/wiring/announce.hpp"
  "desktop/src/sync_client/turning_on/enable.cpp: sync_client/wiring/announce.hpp|turning_on/ cannot include wiring/"
  "two flows of one tier include one another"
  "sync_client/devices/pass.cpp=sync_client/cut_off/cut_off.hpp"
  "inside sync_client, cut_off/, devices/ include one another: cut_off/ -> devices/ -> cut_off/|desktop/src/sync_client/devices/pass.cpp: sync_client/cut_off/cut_off.hpp"
  "a flow's test includes whatever it needs"
  "sync_client/drive/tests/loop_test.cpp=sync_client/moves/door.hpp|sync_client/relay/tests/wire_test.cpp=sync_client/hub/sync_state.hpp"
  ""
  "inside quorvane-sync the store includes the engine, a tier above it"
  "core/quorvane-sync/src/store/meta.cpp=quorvane_sync/engine/engine.hpp"
  "core/quorvane-sync/src/store/meta.cpp: quorvane_sync/engine/engine.hpp|store/ cannot include engine/"
  "the document's values include the store"
  "core/quorvane-sync/include/quorvane_sync/state.hpp=quorvane_sync/store/meta.hpp"
  "core/quorvane-sync/include/quorvane_sync/state.hpp: quorvane_sync/store/meta.hpp|the top level cannot include store/"
  "the backup's steps include the pass that takes them"
  "core/quorvane-sync/src/backup/fence.cpp=quorvane_sync/relay/pass.hpp"
  "core/quorvane-sync/src/backup/fence.cpp: quorvane_sync/relay/pass.hpp|backup/ cannot include relay/"
  "the relay interface includes a private header of the engine, named from src/"
  "core/quorvane-sync/src/wire/position.cpp=engine/shortcuts.hpp"
  "core/quorvane-sync/src/wire/position.cpp: engine/shortcuts.hpp|wire/ cannot include engine/"
  "a crypto source reaches the pass's private header beside it by a relative name"
  "core/quorvane-sync/src/crypto/seal.cpp=../relay/pass_steps.hpp"
  "core/quorvane-sync/src/crypto/seal.cpp: ../relay/pass_steps.hpp|crypto/ cannot include relay/"
  "a source of the library includes its door"
  "core/quorvane-sync/src/relay/drain.cpp=quorvane_sync/backup.hpp"
  "core/quorvane-sync/src/relay/drain.cpp: quorvane_sync/backup.hpp|quorvane-sync's door"
  "a new folder of the library that no tier names"
  "core/quorvane-sync/src/fresh/piece.cpp=quorvane_sync/op.hpp"
  "core/quorvane-sync/src/fresh/piece.cpp|fresh/ stands in no tier of quorvane-sync"
  "two folders of the library's top tier include one another"
  "core/quorvane-sync/src/moves/merge.cpp=bootstrap/bootstrap_plan.hpp|core/quorvane-sync/src/bootstrap/bootstrap.cpp=quorvane_sync/moves/merge.hpp"
  "inside quorvane-sync, bootstrap/, moves/ include one another: bootstrap/ -> moves/ -> bootstrap/|core/quorvane-sync/src/moves/merge.cpp: bootstrap/bootstrap_plan.hpp"
  "the pass includes the backup, a tier below it"
  "core/quorvane-sync/src/relay/drain.cpp=quorvane_sync/backup/notices.hpp"
  "")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR changes_at "${at} + 1")
  math(EXPR wanted_at "${at} + 2")
  list(GET cases ${at} case)
  list(GET cases ${changes_at} changes)
  list(GET cases ${wanted_at} wanted)
  change("${changes}")
  expect("${case}" "${wanted}")
  undo("${changes}")
endforeach()

expect("the sources as they are, after every case" "")

if(failed)
  list(JOIN failed "\n" shown)
  message(FATAL_ERROR "${shown}")
endif()
message(STATUS "the include check refuses every knot it was shown")
