// Recording ops read tells, beside each op, whether a record of it was there
// before: an op recorded by an earlier call was, one new to the table was not
// even when the call gives it twice, and either way the op ends recorded at
// the position it was last given at, as the plain record leaves it.
#include "quorvane_storage/sync/read_op_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

namespace rows = sync_read_op_rows;

Bytes stamp_of(char name) { return Bytes(24, static_cast<std::uint8_t>(name)); }

std::vector<rows::ReadAt> read_at(const std::string& names, std::int64_t first) {
    std::vector<rows::ReadAt> out;
    for (std::size_t i = 0; i < names.size(); ++i) out.push_back({stamp_of(names[i]), first + static_cast<std::int64_t>(i)});
    return out;
}

// "name:position" of every op recorded, in stamp order.
std::string recorded(Connection& conn) {
    auto stmt = Statement::prepare(conn, "SELECT opID, position FROM sync_read_op ORDER BY opID");
    EXPECT_TRUE(stmt);
    std::string out;
    while (stmt && stmt->step().value_or(false)) {
        const auto id = stmt->row().optional_bytes(0);
        const auto position = stmt->row().integer(1);
        if (!id || !*id || (*id)->empty() || !position) return "unreadable";
        out += std::string(1, static_cast<char>((**id)[0])) + ":" + std::to_string(*position) + " ";
    }
    return out;
}

TEST(ReadOpRows, recording_tells_the_ops_read_before_and_leaves_each_at_its_last_position) {
    struct Case {
        const char* name;
        const char* before;  // recorded first, from position 1
        const char* page;    // then recorded telling, from `first`
        std::int64_t first;
        std::vector<bool> read_before;
        const char* recorded;
    };
    const Case cases[] = {
        {"all new", "", "abc", 10, {false, false, false}, "a:10 b:11 c:12 "},
        {"some read before", "ab", "bcd", 10, {true, false, false}, "a:1 b:10 c:11 d:12 "},
        {"a new op given twice", "", "aba", 10, {false, false, false}, "a:12 b:11 "},
        {"an op read before given twice", "a", "aba", 10, {true, false, true}, "a:12 b:11 "},
        {"read before at the same positions", "abc", "abc", 1, {true, true, true}, "a:1 b:2 c:3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn = testing::memory_notebook();
        if (*c.before) {
            ASSERT_TRUE(rows::record(conn, read_at(c.before, 1)));
        }
        auto told = rows::record_telling_read(conn, read_at(c.page, c.first));
        ASSERT_TRUE(told) << told.error().to_string();
        EXPECT_EQ(*told, c.read_before);
        EXPECT_EQ(recorded(conn), c.recorded);
    }
}

}  // namespace
}  // namespace quorvane_storage
