#include "quorvane_storage/event_label.hpp"

#include "notebook_fixture.hpp"

namespace quorvane_storage::testing {
namespace {

class EventLabel : public Notebook {};

TEST_F(EventLabel, the_table_is_made_on_first_write_and_keeps_one_row) {
    EXPECT_FALSE(event_label::get(conn()));  // no table yet
    ok(event_label::set(conn(), "Linux Debian 12"));
    ok(event_label::set(conn(), "Ana's laptop \xe2\x80\x94 work"));
    EXPECT_EQ(ok(event_label::get(conn())), "Ana's laptop \xe2\x80\x94 work");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"backup_event_label\""), 1);
    // The single row is enforced by the table itself.
    EXPECT_FALSE(conn().execute_batch("INSERT INTO \"backup_event_label\" VALUES (1, 'other')"));
}

}  // namespace
}  // namespace quorvane_storage::testing
