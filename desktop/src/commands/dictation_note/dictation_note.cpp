/*
 * Serves two commands over the dictation history. A save reads its arguments, gets the notebook's
 * write token, runs save_as_note as blocking work and sends its events once that has succeeded. A
 * rerun reads the take, works out new texts from its raw transcript and stores them under the same
 * id. No lock is held here between that read and that write, so the take can be gone by then,
 * which answers null just as an unknown id does.
 */
#include "commands/dictation_note/dictation_note.hpp"

#include "cleanup/run.hpp"
#include "commands/notebook_access.hpp"
#include "commands/write_road.hpp"
#include "diag/log.hpp"
#include "dictation/rules/clean.hpp"
#include "dictation/rules/unicode.hpp"
#include "dto/convert.hpp"
#include "notifications/ringing.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::commands::dictation_note {

namespace {

using dictation::HistoryStore;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::repository::Entry;
using quorvane_support::fail;

BridgeError no_such_dictation() {
    return BridgeError::invalid_argument("id", "there is no such dictation");
}

EntryKind kind_of(dto::EntryKindDto kind) {
    switch (kind) {
        case dto::EntryKindDto::Reminder:
            return EntryKind::Reminder;
        case dto::EntryKindDto::Todo:
            return EntryKind::Todo;
        case dto::EntryKindDto::Note:
            break;
    }
    return EntryKind::Note;
}

// The entry of an earlier save, when its id still names one.
BridgeResult<std::optional<std::string>> earlier_entry(state::NotebookState& notebook,
                                                       const std::optional<std::string>& saved) {
    if (!saved) return std::optional<std::string>();
    const auto id = quorvane_storage::domain::Uuid::parse(*saved);
    // A saved id that does not parse counts as no earlier entry, so the take can still be saved
    // afresh.
    if (!id) return std::optional<std::string>();
    auto found = notebook.with_conn([&](quorvane_storage::Connection& conn) {
        return quorvane_storage::repository::fetch(conn, *id);
    });
    // A failed read must stay an error: taken for "no entry", it would let a second entry be made
    // for the same take.
    if (!found) return fail(storage(found.error()));
    if (!*found) return std::optional<std::string>();
    return std::optional<std::string>(id->text());
}

Answer save(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto note = QV_TRY(call.arg_with<CapturedNoteDto>("note", record(read_captured_note)));
    auto notebook = QV_TRY(notebook_of(call));
    auto history = QV_TRY(call.state<HistoryStore>("history"));
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);
    // The work owns copies of the shared pointers, the id and the note, so it does not lean on
    // this frame.
    auto saved = QV_TRY(
        writing(std::move(token), [history, notebook, ask, id, note]() -> BridgeResult<Saved> {
            const auto now = QV_TRY(dto::host_now());
            return save_as_note(*history, *notebook, *ask, id, note, now);
        }));
    // Without an entry an earlier save stands and nothing new was written, so no event goes out;
    // the page still gets that earlier id.
    if (saved.entry) {
        if (notifications::will_ring_entry(call.states(), *saved.entry))
            call.events().emit("reminder:saved", dispatch::EventTarget::window("main"));
        if (saved.rings) notifications::ring_started(call.states(), call.events());
    }
    return Answer::value(saved.note_id);
}

// The take's raw transcript through the rules again, and through the
// chosen cleaner when its text is not blank.
Answer rerun(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto choice =
        QV_TRY(call.optional_arg_with<cleanup::CleanupChoice>("cleanup", cleanup::read_choice));
    auto history = QV_TRY(call.state<HistoryStore>("history"));
    auto take = QV_TRY(offload::off_thread([&]() { return history->get(id); }));
    if (!take) return nullptr;
    std::optional<std::string_view> language;
    // The view points into `take`, which has to outlive the cleaning below.
    if (take->language) language = *take->language;
    // Starts from the raw transcript and not from the last cleaned text, so repeated reruns do not
    // pile their changes on each other.
    const std::string rules_text = dictation::rules::clean(take->raw_text, language).text;
    cleanup::Outcome outcome;
    // Trimming serves this test alone; the cleaner is handed the untrimmed rules text.
    if (choice && !dictation::rules::unicode::trim_white_space(rules_text).empty()) {
        auto ran = cleanup::run_named(call.states(), *choice, rules_text, take->language);
        // The rules text goes in beside the cleaner's result because it is what remains when the
        // cleaner fails; the outcome then carries the error along with it.
        outcome = cleanup::settle(rules_text, cleanup::Ran::cleaner_for(ran.cleaner, *choice),
                                  ran.result, take->language);
    } else {
        outcome = cleanup::Outcome::rules(rules_text);
    }
    dictation::history::Rerun written{rules_text, outcome.text, outcome.cleaner, outcome.guard,
                                      outcome.error};
    auto updated =
        QV_TRY(offload::off_thread([&]() { return history->rerun_cleanup(id, written); }));
    if (!updated) return nullptr;
    return Answer::value(updated->to_json());
}

}  // namespace

dto::Read<CapturedNoteDto> read_captured_note(const nlohmann::json& value) {
    CapturedNoteDto note;
    using dto::read::Field;
    // Each row is a key, whether it is required, and a reader that writes into `note` by
    // reference. An absent optional key leaves the struct's default.
    const std::vector<Field> fields = {
        {"text", true, [&](const auto& v) { return dto::read::text(v, note.text); }},
        {"kind", false,
         [&](const auto& v) -> std::optional<dto::ReadError> {
             auto kind = dto::read_kind(v);
             if (!kind) return kind.error();
             note.kind = *kind;
             return std::nullopt;
         }},
        {"categoryId", false,
         [&](const auto& v) { return dto::read::optional_text(v, note.category_id); }},
        {"dueDate", false,
         [&](const auto& v) { return dto::read::optional_text(v, note.due_date); }},
        {"hasTime", false, [&](const auto& v) { return dto::read::boolean(v, note.has_time); }},
    };
    if (auto fault = dto::read::record(value, "struct CapturedNoteDto", fields))
        return fail(*fault);
    return note;
}

// Each check that can refuse the request comes before set_saved_note, so a refusal leaves nothing
// to undo. After that the take's saved id and the notebook entry must stand or fall together.
quorvane_support::Result<Saved, BridgeError> save_as_note(HistoryStore& history,
                                                          state::NotebookState& notebook,
                                                          ask::AskState& ask,
                                                          const std::string& take_id,
                                                          const CapturedNoteDto& note,
                                                          quorvane_storage::domain::Timestamp now) {
    std::lock_guard saving(history.save_lock());
    auto take = QV_TRY(history.get(take_id));
    if (!take) return fail(no_such_dictation());
    // "  the meeting is at three \n" is stored as "the meeting is at three"; text of nothing but
    // white space is refused.
    const std::string text(dictation::rules::unicode::trim_white_space(note.text));
    if (text.empty())
        return fail(
            BridgeError::invalid_argument("note.text", "this dictation has no text to save"));
    // Comes before category and due date are converted: a repeated save answers the first id and
    // ignores what the new request holds in those fields, even a malformed category.
    if (auto earlier = QV_TRY(earlier_entry(notebook, take->saved_note_id)))
        return Saved{*earlier, std::nullopt, false};

    const auto category = QV_TRY(dto::opt_uuid("note.categoryId", note.category_id));
    std::optional<quorvane_storage::domain::Timestamp> due;
    if (note.due_date) due = QV_TRY(dto::value_instant("note.dueDate", *note.due_date));
    const auto minted = QV_TRY(history.mint_id());
    const auto id = QV_TRY(dto::uuid("noteId", minted));

    Entry entry = Entry::make(id, text, now);
    entry.kind = kind_of(note.kind);
    entry.categoryID = category;
    entry.dueDate = due;
    entry.hasTime = note.has_time;

    // False means the take went away after it was read above. No entry exists yet, so returning
    // here is enough.
    if (!QV_TRY(history.set_saved_note(take_id, id.text()))) return fail(no_such_dictation());
    auto written = write_entry_ringing(notebook, ask, entry);
    if (!written) {
        // A failed clearing is logged and the caller still gets the write's own error. The id left
        // behind names no entry, so earlier_entry finds none and a later save can go ahead.
        if (auto cleared = history.set_saved_note(take_id, std::nullopt); !cleared)
            diag::warn("dictation", "saved_note_id_not_cleared",
                       {{"error", diag::Value::error(cleared.error().display())}});
        return fail(written.error());
    }
    // `entry` is moved out here, after the write has used it, so that the caller can ask whether
    // it will ring.
    return Saved{id.text(), std::move(entry), *written};
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("dictation_history_save_as_note", save));
    return dispatcher.register_command("dictation_history_rerun_cleanup", rerun);
}

}  // namespace quorvane::commands::dictation_note
