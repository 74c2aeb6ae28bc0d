// The service fake reads a push in the client's own form without a JSON
// tree: whatever that read takes, the strict reader takes with the same
// texts, and everything else is left to the strict reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "push_as_sent.hpp"
#include "quorvane_support/strict_json.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/wire_bodies.hpp"

namespace quorvane::sync_client::relay::testing {
namespace {

namespace wire = quorvane_sync::relay;
using quorvane::testing::read_push_as_sent;

// Holds the quick push reader against the strict JSON reader. One test serialises requests with
// push_body, and expect_read_as_the_tree_reads parses each body twice, with read_push_as_sent and
// with parse_strict, and compares the texts and the member counts. The other test hands over
// bodies that each depart from the client's form and expects an empty result. sealed_op_of
// supplies ops whose body repeats one byte and whose idem repeats that byte plus one, so a reader
// that swapped the two fields would be noticed.
wire::SealedOp sealed_op_of(std::uint8_t n, std::size_t size) {
    wire::SealedOp op;
    op.body.assign(size, n);
    op.idem.fill(static_cast<std::uint8_t>(n + 1));
    return op;
}

// The quick read's texts equal the strict tree's, member for member.
void expect_read_as_the_tree_reads(const std::string& body) {
    const auto quick = read_push_as_sent(body);
    // A failed ASSERT returns from this helper alone, before quick is dereferenced; the calling
    // test then goes on to its next body.
    ASSERT_TRUE(quick) << body;
    const auto tree = quorvane_support::json::parse_strict(body);
    ASSERT_TRUE(tree) << body;
    ASSERT_TRUE(tree->is_object());
    // The quick result has no place for a further member, so the count is checked on the tree: a
    // fourth member would otherwise pass unnoticed while the three texts agree.
    EXPECT_EQ(tree->size(), 3u);
    EXPECT_EQ(tree->at("cursor").get<std::string>(), quick->cursor);
    EXPECT_EQ(tree->at("device").get<std::string>(), quick->device);
    const auto& ops = tree->at("ops");
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(ops.size(), quick->ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].size(), 2u);
        EXPECT_EQ(ops[i].at("body").get<std::string>(), quick->ops[i].body);
        EXPECT_EQ(ops[i].at("idem").get<std::string>(), quick->ops[i].idem);
    }
}

TEST(PushAsSent, the_clients_own_bodies_read_as_the_strict_tree_reads_them) {
    const wire::RelayDeviceId device{"3f2a9c1e-77b0-4d1a-9e55-0c6a1b2d3e4f"};
    // Sizes 1, 2 and 3 leave each remainder a base64 group can have, so the texts end in two, one
    // and no padding signs. The other requests cover an empty list of ops, and an empty device
    // with an empty op body.
    const std::vector<wire::PushRequest> requests = {
        {device, {}, wire::Cursor{0, 0}},
        {device, {sealed_op_of(1, 1)}, wire::Cursor{0, 0}},
        {device, {sealed_op_of(2, 2), sealed_op_of(3, 3), sealed_op_of(4, 300)}, wire::Cursor{7, 123'456}},
        {wire::RelayDeviceId{""}, {sealed_op_of(0, 0)}, wire::Cursor{1, 2}},
    };
    for (const auto& request : requests) expect_read_as_the_tree_reads(push_body(request));
    // Texts of any printable ASCII but the quote and the backslash.
    expect_read_as_the_tree_reads(R"({"cursor":"a b/c:{}[],","device":"~!@#$%^&*()'","ops":[{"body":"","idem":"x"}]})");
}

TEST(PushAsSent, any_other_form_is_left_to_the_strict_reader) {
    // A well-formed ops member, shared by the cases whose departure lies in the text around it.
    const std::string ops = R"("ops":[{"body":"AQE=","idem":"AQ=="}])";
    const std::vector<std::string> others = {
        "",
        "{}",
        R"( {"cursor":"0:0","device":"d",)" + ops + "}",
        R"({"cursor":"0:0","device":"d",)" + ops + "} ",
        R"({"cursor":"0:0","device":"d",)" + ops + "}x",
        R"({"cursor":"0:0","device":"d",)" + ops,
        R"({"cursor": "0:0","device":"d",)" + ops + "}",
        R"({"device":"d","cursor":"0:0",)" + ops + "}",
        R"({"cursor":"0:0","cursor":"0:0","device":"d",)" + ops + "}",
        R"({"cursor":"0:0","device":"d",)" + ops + R"(,"more":1})",
        R"({"cursor":0,"device":"d",)" + ops + "}",
        R"({"cursor":"0:0","device":"d\/e",)" + ops + "}",
        R"({"cursor":"0:0","device":"\u0064",)" + ops + "}",
        R"({"cursor":"0:0","device":"d\"",)" + ops + "}",
        "{\"cursor\":\"0:0\",\"device\":\"d\te\"," + ops + "}",
        "{\"cursor\":\"0:0\",\"device\":\"d\x7F\"," + ops + "}",
        "{\"cursor\":\"0:0\",\"device\":\"\xC3\xA9\"," + ops + "}",
        R"({"cursor":"0:0","device":"d","ops":[{"idem":"AQ==","body":"AQE="}]})",
        R"({"cursor":"0:0","device":"d","ops":[{"body":"AQE=","idem":"AQ==","x":""}]})",
        R"({"cursor":"0:0","device":"d","ops":[{"body":"AQE=","idem":"AQ=="},]})",
        R"({"cursor":"0:0","device":"d","ops":[,]})",
        R"({"cursor":"0:0","device":"d","ops":[{"body":"AQE=","idem":"AQ=="}{"body":"","idem":""}]})",
        R"({"cursor":"0:0","device":"d","ops":[{"body":"AQE=","idem":"AQ=="}})",
        R"({"cursor":"0:0","device":"d","ops":[{"body":"AQE=","idem":AQ==}]})",
        R"({"cursor":"0:0","device":"d","ops":[{"body":"AQE=","idem":"AQ==})",
    };
    // EXPECT keeps the loop going, so one run names each body that was wrongly taken.
    for (const auto& body : others) EXPECT_FALSE(read_push_as_sent(body)) << body;
}

}  // namespace
}  // namespace quorvane::sync_client::relay::testing
