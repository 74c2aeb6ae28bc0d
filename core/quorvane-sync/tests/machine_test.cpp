/*
 * Checks how an installed notebook is tied to the place it was installed in: the text of the
 * machine id file and the inode of the database file, plus the device number under the earlier
 * rule. The fixture points the id lookup at a file in the test folder, so a test can change the
 * id, copy the database or edit the stored fingerprint. It then reads the outcome three ways: the
 * standing from probe, the match from compare, and whether a resume is accepted. The last two
 * tests call the fingerprint and match functions directly and need no notebook.
 */
#include "quorvane_sync/store/machine.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "crypto_fixtures.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace machine = quorvane_sync::store::machine;
using store::cursor::Probe;

class NotebookPlace : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        machine_id_ = folder() / "machine-id";
        write_machine_id("0123456789abcdef0123456789abcdef\n");
        // The lookup path is set through a free function, not on the connection, so it outlasts
        // the fixture. TearDown has to put the system path back.
        machine::use_machine_id_file(machine_id_);
        ok(store::schema::create(conn()));
        session_ = std::make_shared<backup::SessionCell>();
    }
    void TearDown() override {
        machine::use_machine_id_file("/etc/machine-id");
        NotebookFile::TearDown();
    }

    // Replaces the whole file, newline included, since the fingerprint covers the raw text: "id"
    // and "id\n" give different prints. The stream closes on return, so the next probe reads the
    // full text.
    void write_machine_id(const std::string& text) {
        std::ofstream out(machine_id_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    void install() { ok(engine::Engine::install_with(conn(), device(1).text(), session_)); }

    // The notebook file copied, whole, to another path: a new inode.
    quorvane_storage::Connection copy_of_notebook() {
        // In WAL mode recent commits may still sit in the -wal file, which is not copied. The
        // checkpoint moves them into the main file first; without it the copy could lack the
        // install.
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const auto copy = folder() / "copied.db";
        std::filesystem::copy_file(folder() / "quorvane.db", copy);
        auto opened = quorvane_storage::setup::open(copy.string(), quorvane_storage::setup::Role::Writer);
        // ASSERT macros need a void function, so a failed open throws, and the test framework
        // reports that as a failure.
        if (!opened) throw std::runtime_error(opened.error().to_string());
        return std::move(*opened);
    }

    // The text of a damaged standing; "" for any other.
    static std::string damaged_text(quorvane_storage::Connection& conn) {
        const auto probed = ok(store::cursor::probe(conn));
        // The pointer aims into probed, which therefore has to stay alive until the error text has
        // been taken.
        const auto* damaged = probed.get_if<Probe::Unreadable>();
        return damaged ? corrupt_text(damaged->error) : "";
    }

    std::filesystem::path machine_id_;
    std::shared_ptr<backup::SessionCell> session_;
};

TEST_F(NotebookPlace, a_copy_of_an_installed_notebook_is_damaged_and_refuses_to_resume) {
    install();
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());
    // The original resumes before the copy is made, so the refusal below comes down to the new
    // inode and nothing else.
    ok(engine::Engine::resume_with(conn(), session_));

    auto copy = copy_of_notebook();
    EXPECT_EQ(damaged_text(copy), machine::kCopiedText);
    const auto refused = engine::Engine::resume_with(copy, session_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(corrupt_text(refused.error()), machine::kCopiedText);
    // A refused resume must leave nothing queued in the copy.
    EXPECT_EQ(ok(store::outbox::len(copy)), 0u);
    // The original stays where it was issued.
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());
}

TEST_F(NotebookPlace, another_machine_id_is_another_machine_and_an_unreadable_one_counts_as_empty) {
    install();
    write_machine_id("fedcba9876543210fedcba9876543210\n");
    // The file and its inode are unchanged here; the new id text alone is enough to be reported as
    // a copy.
    EXPECT_EQ(damaged_text(conn()), machine::kCopiedText);
    EXPECT_FALSE(engine::Engine::resume_with(conn(), session_));

    // Installed where the id cannot be read: the same holds while it cannot.
    machine::use_machine_id_file(folder() / "no-such-file");
    // Records this place again with the id unreadable. An empty id file then matches that record,
    // while a single byte, "x", no longer does.
    ok(machine::record(conn()));
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());
    write_machine_id("");
    machine::use_machine_id_file(machine_id_);
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());
    write_machine_id("x");
    EXPECT_EQ(damaged_text(conn()), machine::kCopiedText);
}

TEST_F(NotebookPlace, a_store_without_a_fingerprint_records_one_at_its_first_resume) {
    install();
    // Without the table there is nothing to compare: compare answers Unrecorded and probe still
    // says Installed.
    exec("DROP TABLE \"sync_machine\"");
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());
    EXPECT_EQ(ok(machine::compare(conn())), machine::Match::Unrecorded);

    // A copy made before the first resume has nothing to tell it apart.
    auto early_copy = copy_of_notebook();
    EXPECT_TRUE(ok(store::cursor::probe(early_copy)).is<Probe::Installed>());

    // This resume writes the missing fingerprint. The changed id after it is reported as Moved,
    // which needs a stored print to compare with.
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_EQ(ok(machine::compare(conn())), machine::Match::Same);
    write_machine_id("another machine\n");
    EXPECT_EQ(ok(machine::compare(conn())), machine::Match::Moved);
}

TEST_F(NotebookPlace, an_install_replaces_the_fingerprint_and_a_damaged_one_reads_as_damage) {
    install();
    // Two bytes where 32 are expected. This reads as damage with its own text, not as a copied
    // notebook.
    exec("UPDATE \"sync_machine\" SET \"fingerprint\" = x'0011'");
    EXPECT_EQ(damaged_text(conn()), "sync_machine.fingerprint is not 32 bytes");
    EXPECT_FALSE(engine::Engine::resume_with(conn(), session_));

    // Starting over: the reset drops the table with the identity, and the
    // next install records this place afresh.
    exec("DELETE FROM \"sync_state\"");
    ok(machine::drop(conn()));
    EXPECT_EQ(ok(machine::compare(conn())), machine::Match::Unrecorded);
    // Leaves a row of the right length in the table, so the install has to replace it. The count
    // of one shows no second row was added.
    exec("CREATE TABLE \"sync_machine\" (\"id\" INTEGER PRIMARY KEY, \"fingerprint\" BLOB NOT NULL);"
         "INSERT INTO \"sync_machine\" VALUES (0, zeroblob(32))");
    ok(engine::Engine::install_with(conn(), device(2).text(), session_));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_machine\""), 1);
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());
}

TEST_F(NotebookPlace, a_fingerprint_of_the_earlier_rule_resumes_and_is_recorded_again_by_todays) {
    install();
    // What an install before today's rule left: the file's device number in it.
    struct stat status {};
    ASSERT_EQ(::stat((folder() / "quorvane.db").c_str(), &status), 0);
    // The id text must equal what SetUp wrote, newline included, or the print would match under
    // neither rule.
    const auto earlier = machine::fingerprint_of("0123456789abcdef0123456789abcdef\n",
                                                 static_cast<std::uint64_t>(status.st_dev),
                                                 static_cast<std::uint64_t>(status.st_ino));
    exec("UPDATE \"sync_machine\" SET \"fingerprint\" = x'" + to_hex(earlier) + "'");
    EXPECT_EQ(ok(machine::compare(conn())), machine::Match::SameByEarlierRule);
    EXPECT_TRUE(ok(store::cursor::probe(conn())).is<Probe::Installed>());

    // A match by the earlier rule is accepted, and the resume then stores today's print, so the
    // next compare answers Same.
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_EQ(ok(machine::compare(conn())), machine::Match::Same) << "recorded again by today's rule";
    auto copy = copy_of_notebook();
    EXPECT_EQ(damaged_text(copy), machine::kCopiedText) << "a copy is still found";
}

TEST(MachineFingerprint, a_device_number_changed_at_boot_is_the_same_place_and_a_copy_is_not) {
    using machine::Match;
    const std::string id = "0123456789abcdef0123456789abcdef\n";
    const std::string other = "fedcba9876543210fedcba9876543210\n";
    const std::uint64_t dev = makedev(0, 45);
    const std::uint64_t inode = 257;
    const auto today = machine::place_fingerprint_of(id, inode);
    const auto earlier = machine::fingerprint_of(id, dev, inode);
    struct Case {
        const char* what;
        machine::Fingerprint stored;
        // A reference, so the id strings above must outlive the table.
        const std::string& machine_id;
        std::uint64_t device;
        std::uint64_t inode;
        Match expected;
    };
    // Today's print ignores the device, so 0:45 becoming 0:46 or 8:2 is still Same, while inode
    // 257 becoming 258 is Moved. The accepted renumberings of an earlier print keep the major
    // number and change the minor one: 0:45 to 0:52, and 253:3 to 253:7.
    const Case cases[] = {
        {"today's print, the same file", today, id, dev, inode, Match::Same},
        {"today's print, the subvolume renumbered at boot", today, id, makedev(0, 46), inode, Match::Same},
        {"today's print, another file system's device", today, id, makedev(8, 2), inode, Match::Same},
        {"today's print, copied to another path", today, id, dev, 258, Match::Moved},
        {"today's print, another machine", today, other, dev, inode, Match::Moved},
        {"the earlier print, nothing changed", earlier, id, dev, inode, Match::SameByEarlierRule},
        {"the earlier print, the subvolume renumbered at boot", earlier, id, makedev(0, 52), inode,
         Match::SameByEarlierRule},
        {"the earlier print, a volume renumbered by its manager", machine::fingerprint_of(id, makedev(253, 3), inode), id,
         makedev(253, 7), inode, Match::SameByEarlierRule},
        {"the earlier print, copied to another path", earlier, id, makedev(0, 46), 999, Match::Moved},
        {"the earlier print, another machine", earlier, other, dev, inode, Match::Moved},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(machine::match_of(c.stored, c.machine_id, c.device, c.inode), c.expected) << c.what;
    }
}

// Equal input must give an equal print first; then one argument changes at a time. An empty id
// still yields a print of its own.
TEST(MachineFingerprint, every_part_counts) {
    const auto base = machine::fingerprint_of("id", 1, 2);
    EXPECT_EQ(base, machine::fingerprint_of("id", 1, 2));
    EXPECT_NE(base, machine::fingerprint_of("id\n", 1, 2));
    EXPECT_NE(base, machine::fingerprint_of("id", 2, 2));
    EXPECT_NE(base, machine::fingerprint_of("id", 1, 3));
    EXPECT_NE(base, machine::fingerprint_of("", 1, 2));
    const auto place = machine::place_fingerprint_of("id", 2);
    EXPECT_NE(place, machine::place_fingerprint_of("id\n", 2));
    EXPECT_NE(place, machine::place_fingerprint_of("id", 3));
    EXPECT_NE(place, machine::place_fingerprint_of("", 2));
}

}  // namespace
}  // namespace quorvane_sync::testing
