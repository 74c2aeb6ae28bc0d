// Two devices, each an engine on its own notebook file, change different
// fields of one note without having seen each other's change, and trade
// their ops. Each save is made as the note page makes it: the row as stored
// now, with the person's one change laid on it. Both changes must stand on
// both devices, whichever was stamped later.
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;
using repository::Entry;

constexpr std::int64_t kFieldsStartMs = 1'783'762'800'000;
Timestamp fields_time(std::int64_t after_ms) { return Timestamp{std::chrono::milliseconds{kFieldsStartMs + after_ms}}; }

struct FieldDevice {
    std::filesystem::path folder;
    std::optional<quorvane_storage::Connection> conn;
    std::optional<engine::Engine> eng;
};

// How the note stood before the two changes.
enum class Start {
    Whole,        // every register written, as a note saved on a device
    KindAndText,  // only kind, text and category, as conflict copies were made
    DoneUntimed,  // a done to-do whose completion carries no time
};

class ConcurrentFields : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        a_.eng.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), std::make_shared<backup::SessionCell>())));
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-fields-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        b_.folder = pattern;
        auto opened = quorvane_storage::setup::open((b_.folder / "quorvane.db").string(),
                                                    quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(opened) << opened.error().to_string();
        b_.conn.emplace(std::move(*opened));
        ok(store::schema::create(*b_.conn));
        b_.eng.emplace(ok(engine::Engine::install_with(*b_.conn, device(2).text(), std::make_shared<backup::SessionCell>())));
    }
    void TearDown() override {
        b_.eng.reset();
        b_.conn.reset();
        std::error_code ignored;
        std::filesystem::remove_all(b_.folder, ignored);
        a_.eng.reset();
        NotebookFile::TearDown();
    }
    quorvane_storage::Connection& conn_of(FieldDevice& d) { return &d == &a_ ? conn() : *d.conn; }

    // Every op waiting on `from` reaches `to` (and is accepted by the relay).
    bool deliver(FieldDevice& from, FieldDevice& to, std::int64_t at_ms) {
        auto waiting = ok(store::outbox::pending(conn_of(from), std::numeric_limits<std::uint64_t>::max()));
        if (waiting.empty()) return false;
        std::vector<Op> ops;
        std::vector<Stamp> stamps;
        for (const auto& pending : waiting) {
            ops.push_back(pending.op);
            stamps.push_back(pending.op.stamp());
        }
        ok(store::outbox::ack(conn_of(from), stamps));
        ok(to.eng->apply_reaching(conn_of(to), fields_time(at_ms), ops, std::nullopt, std::nullopt));
        return true;
    }
    void settle(std::int64_t at_ms) {
        for (int round = 0; round < 6; ++round) {
            const bool moved_a = deliver(a_, b_, at_ms);
            const bool moved_b = deliver(b_, a_, at_ms);
            if (!moved_a && !moved_b) return;
        }
        ADD_FAILURE() << "ops still travelling after six rounds";
    }
    Entry row(FieldDevice& d) {
        auto found = repository::fetch(conn_of(d), rid(1).uuid());
        if (!found || !*found) throw std::runtime_error("the note is missing");
        return **found;
    }
    // The person's change, laid on the row as stored now, saved at `at_ms`.
    void change(FieldDevice& d, std::int64_t at_ms, const std::function<void(Entry&, Timestamp)>& edit) {
        Entry entry = row(d);
        edit(entry, fields_time(at_ms));
        ok(d.eng->mutate(conn_of(d), fields_time(at_ms), [&](engine::Mutation& m) { return m.save_entry(entry); }));
    }
    void start(Start how) {
        Entry note = Entry::make(rid(1).uuid(), "first words", fields_time(-7'200'000));
        note.kind = EntryKind::Todo;
        auto& e = *a_.eng;
        if (how == Start::Whole) {
            ok(e.mutate(conn(), fields_time(0), [&](engine::Mutation& m) { return m.save_entry(note); }));
        } else {
            engine::TaggedValues registers = {{0, RegisterValue::integer(2)},
                                              {1, RegisterValue::text("first words")},
                                              {2, RegisterValue::opt_uuid(std::nullopt)}};
            if (how == Start::DoneUntimed) registers.emplace_back(4, RegisterValue::completion({true, std::nullopt}));
            ok(e.mutate(conn(), fields_time(0), [&](engine::Mutation& m) {
                return m.upsert_with(DocType::note(), rid(1), registers, engine::UpsertMode::save());
            }));
        }
        settle(10);
    }
    FieldDevice a_;
    FieldDevice b_;
};

using Edit = std::function<void(Entry&, Timestamp)>;
using Check = std::function<void(const Entry&)>;

const Edit kPin = [](Entry& e, Timestamp) { e.isPinned = true; };
const Edit kLock = [](Entry& e, Timestamp) { e.isLocked = true; };
const Edit kNewText = [](Entry& e, Timestamp at) {
    e.text = "second words";
    e.updatedAt = at;
};
const Edit kDone = [](Entry& e, Timestamp at) {
    e.done = true;
    e.completedAt = at;
    e.updatedAt = at;
};
const Edit kUndone = [](Entry& e, Timestamp at) {
    e.done = false;
    e.completedAt.reset();
    e.updatedAt = at;
};
const Edit kCategory = [](Entry& e, Timestamp at) {
    e.categoryID = rid(50).uuid();
    e.updatedAt = at;
};
const Edit kDue = [](Entry& e, Timestamp at) {
    e.dueDate = fields_time(86'400'000);
    e.hasTime = true;
    e.updatedAt = at;
};
const Edit kAlarm = [](Entry& e, Timestamp at) {
    e.alarmEnabled = true;
    e.alarmDate = fields_time(3'600'000);
    e.updatedAt = at;
};
const Edit kReminder = [](Entry& e, Timestamp at) {
    e.kind = EntryKind::Reminder;
    e.completedAt.reset();
    e.updatedAt = at;
};

const Check kPinned = [](const Entry& e) { EXPECT_TRUE(e.isPinned); };
const Check kLocked = [](const Entry& e) { EXPECT_TRUE(e.isLocked); };
const Check kSecondWords = [](const Entry& e) { EXPECT_EQ(e.text, "second words"); };
const Check kIsDone = [](const Entry& e) { EXPECT_TRUE(e.done); };
const Check kIsUndone = [](const Entry& e) {
    EXPECT_FALSE(e.done);
    EXPECT_FALSE(e.completedAt);
};
const Check kInCategory = [](const Entry& e) { EXPECT_EQ(e.categoryID, rid(50).uuid()); };
const Check kHasDue = [](const Entry& e) {
    EXPECT_EQ(e.dueDate, fields_time(86'400'000));
    EXPECT_TRUE(e.hasTime);
};
const Check kHasAlarm = [](const Entry& e) {
    EXPECT_TRUE(e.alarmEnabled);
    EXPECT_EQ(e.alarmDate, fields_time(3'600'000));
};
const Check kIsReminder = [](const Entry& e) { EXPECT_EQ(e.kind, EntryKind::Reminder); };

TEST_F(ConcurrentFields, both_changes_stand_on_both_devices_whichever_was_stamped_later) {
    struct Case {
        const char* what;
        Start start;
        Edit a_edit;
        Check a_check;
        Edit b_edit;
        Check b_check;
    };
    const Case cases[] = {
        {"A pins while B edits the text", Start::KindAndText, kPin, kPinned, kNewText, kSecondWords},
        {"A marks done while B changes the category", Start::KindAndText, kDone, kIsDone, kCategory, kInCategory},
        {"A marks undone while B changes the category", Start::DoneUntimed, kUndone, kIsUndone, kCategory, kInCategory},
        {"A marks undone while B edits the text", Start::DoneUntimed, kUndone, kIsUndone, kNewText, kSecondWords},
        {"A sets a due date while B pins", Start::KindAndText, kDue, kHasDue, kPin, kPinned},
        {"A sets an alarm while B edits the text", Start::KindAndText, kAlarm, kHasAlarm, kNewText, kSecondWords},
        {"A locks while B sets a due date", Start::KindAndText, kLock, kLocked, kDue, kHasDue},
        {"A makes it a reminder while B pins", Start::KindAndText, kReminder, kIsReminder, kPin, kPinned},
        {"A marks done while B edits the text", Start::Whole, kDone, kIsDone, kNewText, kSecondWords},
        {"A pins while B changes the category", Start::Whole, kPin, kPinned, kCategory, kInCategory},
    };
    for (const Case& c : cases) {
        for (const bool a_later : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (a_later ? ", A stamped later" : ", B stamped later"));
            TearDown();
            SetUp();
            start(c.start);
            change(a_, a_later ? 2'000 : 1'000, c.a_edit);
            change(b_, a_later ? 1'000 : 2'000, c.b_edit);
            settle(3'000);
            for (FieldDevice* d : {&a_, &b_}) {
                SCOPED_TRACE(d == &a_ ? "on A" : "on B");
                const Entry seen = row(*d);
                c.a_check(seen);
                c.b_check(seen);
            }
        }
    }
}

// Both devices change the text of a dated, pinned to-do with an alarm: the
// losing text becomes a copy note that keeps every field of the note, on
// both devices, so deleting the original as invited loses nothing.
TEST_F(ConcurrentFields, a_text_lost_to_another_device_is_kept_with_the_notes_fields) {
    start(Start::Whole);
    change(a_, 500, [](Entry& e, Timestamp at) {
        kDue(e, at);
        kAlarm(e, at);
        kPin(e, at);
        kCategory(e, at);
    });
    settle(600);
    change(a_, 1'000, [](Entry& e, Timestamp at) {
        e.text = "words from A";
        e.updatedAt = at;
    });
    change(b_, 2'000, [](Entry& e, Timestamp at) {
        e.text = "words from B";
        e.updatedAt = at;
    });
    settle(3'000);
    for (FieldDevice* d : {&a_, &b_}) {
        SCOPED_TRACE(d == &a_ ? "on A" : "on B");
        EXPECT_EQ(row(*d).text, "words from B");
        auto all = repository::all(conn_of(*d));
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), 2u);
        const Entry& copy = (*all)[0].id == rid(1).uuid() ? (*all)[1] : (*all)[0];
        EXPECT_EQ(copy.text, "words from A");
        EXPECT_EQ(copy.kind, EntryKind::Todo);
        kHasDue(copy);
        kHasAlarm(copy);
        kPinned(copy);
        kInCategory(copy);
    }
}

// A's page saves a text typed over a version it never showed: B's saved text
// arrived underneath. The stored text is kept as the copy every device's
// merge derives, once on each device, with its conflict mark on both; the
// same save made again, or A's next save, makes no second one.
TEST_F(ConcurrentFields, a_text_saved_over_one_never_shown_keeps_it_as_the_same_copy_everywhere) {
    start(Start::Whole);
    change(b_, 1'000, [](Entry& e, Timestamp at) {
        e.text = "B's saved words";
        e.updatedAt = at;
    });
    settle(1'500);
    Entry typed = row(a_);
    typed.text = "A's typed words";
    typed.updatedAt = fields_time(2'000);
    const auto copy_id = ok(a_.eng->mutate(conn(), fields_time(2'000),
                                           [&](engine::Mutation& m) { return m.save_entry_displacing(typed); }));
    ASSERT_TRUE(copy_id);
    // Again, as a retried save: the text is A's already.
    EXPECT_FALSE(ok(a_.eng->mutate(conn(), fields_time(2'100),
                                   [&](engine::Mutation& m) { return m.save_entry_displacing(typed); })));
    settle(3'000);
    for (FieldDevice* d : {&a_, &b_}) {
        SCOPED_TRACE(d == &a_ ? "on A" : "on B");
        EXPECT_EQ(row(*d).text, "A's typed words");
        auto all = repository::all(conn_of(*d));
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), 2u);
        auto copy = repository::fetch(conn_of(*d), copy_id->uuid());
        ASSERT_TRUE(copy && *copy);
        EXPECT_EQ((*copy)->text, "B's saved words");
        EXPECT_EQ((*copy)->kind, EntryKind::Todo);
        const auto marks = ok(engine::conflicts(conn_of(*d)));
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].copy, copy_id->uuid());
        EXPECT_EQ(marks[0].original, rid(1).uuid());
    }
    // B then edits the text it now shows: an ordinary overwrite.
    change(b_, 4'000, [](Entry& e, Timestamp at) {
        e.text = "B's later words";
        e.updatedAt = at;
    });
    settle(5'000);
    for (FieldDevice* d : {&a_, &b_}) {
        auto all = repository::all(conn_of(*d));
        ASSERT_TRUE(all);
        EXPECT_EQ(all->size(), 2u) << "an ordinary overwrite makes no copy";
        EXPECT_EQ(row(*d).text, "B's later words");
    }
}

// A save that changes nothing sends nothing, also over a note whose
// registers were never all written and a done to-do whose time the row fills.
TEST_F(ConcurrentFields, a_save_of_the_row_as_read_sends_nothing) {
    for (const Start how : {Start::Whole, Start::KindAndText, Start::DoneUntimed}) {
        SCOPED_TRACE(static_cast<int>(how));
        TearDown();
        SetUp();
        start(how);
        const auto before = ok(store::outbox::len(*b_.conn));
        change(b_, 1'000, [](Entry&, Timestamp) {});
        EXPECT_EQ(ok(store::outbox::len(*b_.conn)), before);
    }
}

}  // namespace
}  // namespace quorvane_sync::testing
