// The record reader on small records of its own: presence, duplicates,
// strictness, number kinds, nesting, trailing text and the array form.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/record.hpp"

namespace rec_test {

// Two and StrictTwo have the same fields and differ in their shape alone, so a different outcome
// for an extra key comes from the strictness.
struct Two {
    std::string a;
    std::string b;
};
struct StrictTwo {
    std::string a;
    std::string b;
};
// One field per number kind: unsigned 64-bit, real and signed 32-bit. All start at zero, which is
// what a summary shows for a key that was left out.
struct Numbers {
    std::uint64_t count = 0;
    double real = 0;
    std::int32_t signed_value = 0;
};
// Covers the three kinds of presence: next must be there, unit may be absent or null, and limit
// keeps its initial 7 when no value is given.
struct Markers {
    std::vector<std::string> next;
    std::optional<std::string> unit;
    std::uint32_t limit = 7;
};
// The containers treat repeats differently: the map keeps the later value for a key, the set
// merges equal texts, and the pairs stay as read.
struct Holder {
    std::map<std::string, std::uint64_t> map;
    std::set<std::string> set;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};
struct Nest {
    Two inner;
};

}  // namespace rec_test

// The order of the entries carries meaning. It decides which missing key is named first, how the
// expected keys are listed in a fault, and which field each position of the array form fills. R
// stands for the record type, and the quoted key may differ from the member's name, as "signed"
// does for signed_value.
QV_RECORD_SHAPE(rec_test::Two, "Two", Lenient, required("a", &R::a), required("b", &R::b))
QV_RECORD_SHAPE(rec_test::StrictTwo, "StrictTwo", Strict, required("a", &R::a), required("b", &R::b))
QV_RECORD_SHAPE(rec_test::Numbers, "Numbers", Lenient, defaulted("count", &R::count), defaulted("real", &R::real),
                defaulted("signed", &R::signed_value))
QV_RECORD_SHAPE(rec_test::Markers, "Markers", Lenient, required("next", &R::next), optional("unit", &R::unit),
                defaulted("limit", &R::limit))
QV_RECORD_SHAPE(rec_test::Holder, "Holder", Lenient, defaulted("map", &R::map), defaulted("set", &R::set),
                defaulted("pairs", &R::pairs))
QV_RECORD_SHAPE(rec_test::Nest, "Nest", Lenient, required("inner", &R::inner))

namespace {

using namespace rec_test;
using quorvane_ask::document::read_document;

// "ok: <summary>" or the fault with its position.
template <class R>
std::string outcome(std::string_view text, std::function<std::string(const R&)> summary) {
    auto read = read_document<R>(text);
    // The summary runs on a successful read alone; a fault returns its text, including line and
    // column, so messages and positions are both pinned by the cases.
    if (!read) return read.error().text();
    return "ok: " + summary(*read);
}

std::string two(const Two& t) { return t.a + "," + t.b; }
std::string strict_two(const StrictTwo& t) { return t.a + "," + t.b; }
std::string numbers(const Numbers& n) {
    // std::to_string prints a double with six decimals, which is why a real field holding 1
    // appears as 1.000000.
    return std::to_string(n.count) + " " + std::to_string(n.real) + " " + std::to_string(n.signed_value);
}
std::string markers(const Markers& m) {
    // A missing unit and a null one both print as a dash, as they leave the same empty optional.
    return std::to_string(m.next.size()) + " " + m.unit.value_or("-") + " " + std::to_string(m.limit);
}
std::string holder(const Holder& h) {
    // Each item is followed by a space, so expected texts end in one too. Map and set come out
    // sorted by key, the pairs in document order.
    std::string out;
    for (const auto& [k, v] : h.map) out += k + "=" + std::to_string(v) + " ";
    for (const auto& s : h.set) out += s + " ";
    for (const auto& [a, b] : h.pairs) out += std::to_string(a) + "-" + std::to_string(b) + " ";
    return out;
}

// Gives a value nested as deeply as asked. The record around it adds a level: 127 arrays reach the
// 128 that are allowed, and 128 go past them. Before the arrays stand 24 characters, so the
// bracket that is too deep, the 128th, sits at column 24 + 128 = 152. The depth counts even though
// the value belongs to a key that is skipped.
std::string nested_arrays(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

// The read is wrapped in a function so that it happens inside the loop, where a mismatch is
// reported with the behaviour it belongs to.
struct ReaderCase {
    const char* behaviour;
    std::function<std::string()> run;
    std::string expected;
};

// Positions count from 1 and follow the kind of fault. A wrong value is reported where it starts:
// in {"count":2.0} that is column 10. A repeated or unknown key is reported at the key, a missing
// one at the closing brace, and an array of the wrong length at its opening bracket. Input that
// ends too early is reported one past its last character, so eight characters give column 9.
TEST(RecordReader, follows_the_reading_rules) {
    // Number kinds go by how the number is written: 2.0 and 1e2 are whole in value but count as
    // floating point, so an unsigned field refuses them, while a real field accepts 1. The array
    // form may stop early if just optional or defaulted fields remain, so [["n"]] leaves unit
    // empty and limit at 7. The set sorts é last because its UTF-8 bytes are higher than those of
    // the ASCII letters. Two surrogate escapes join into one character.
    const ReaderCase cases[] = {
        {"a record lacking two keys names the first in declaration order",
         [] { return outcome<Two>("{}", two); }, "missing field `a` at line 1 column 2"},
        {"the missing second key is named when the first is there",
         [] { return outcome<Two>("{\n  \"a\": \"x\"\n}", two); }, "missing field `b` at line 3 column 1"},
        {"a key given twice fails a record",
         [] { return outcome<Two>(R"({"a":"1","a":"1","b":"2"})", two); }, "duplicate field `a` at line 1 column 10"},
        {"a key given twice in a map keeps the later value",
         [] { return outcome<Holder>(R"({"map":{"a":1,"a":2}})", holder); }, "ok: a=2 "},
        {"a note fails a strict record, listing its keys",
         [] { return outcome<StrictTwo>(R"({"a":"x","note":"n","b":"y"})", strict_two); },
         "unknown field `note`, expected one of `a`, `b` at line 1 column 10"},
        {"a note is skipped by a lenient record, whatever its value",
         [] { return outcome<Two>(R"({"a":"x","note":{"deep":[1,{"x":null}]},"b":"y"})", two); }, "ok: x,y"},
        {"2.0 fails an unsigned field",
         [] { return outcome<Numbers>(R"({"count":2.0})", numbers); },
         "invalid type: floating point `2.0`, expected u64 at line 1 column 10"},
        {"a negative number fails an unsigned field",
         [] { return outcome<Numbers>(R"({"count":-1})", numbers); },
         "invalid value: integer `-1`, expected u64 at line 1 column 10"},
        {"an exponent fails an unsigned field",
         [] { return outcome<Numbers>(R"({"count":1e2})", numbers); },
         "invalid type: floating point `1e2`, expected u64 at line 1 column 10"},
        {"a text fails an unsigned field",
         [] { return outcome<Numbers>(R"({"count":"2"})", numbers); },
         "invalid type: string \"2\", expected u64 at line 1 column 10"},
        {"1 reads as 1.0 in a real field", [] { return outcome<Numbers>(R"({"real":1})", numbers); },
         "ok: 0 1.000000 0"},
        {"a signed 32-bit field refuses a value beyond its range",
         [] { return outcome<Numbers>(R"({"signed":2147483648})", numbers); },
         "invalid value: integer `2147483648`, expected i32 at line 1 column 11"},
        {"a signed 32-bit field takes a negative value",
         [] { return outcome<Numbers>(R"({"signed":-8})", numbers); }, "ok: 0 0.000000 -8"},
        {"128 levels of nesting read",
         [] { return outcome<Two>(R"({"a":"x","b":"y","skip":)" + nested_arrays(127) + "}", two); }, "ok: x,y"},
        {"129 levels of nesting fail",
         [] { return outcome<Two>(R"({"a":"x","b":"y","skip":)" + nested_arrays(128) + "}", two); },
         "recursion limit exceeded at line 1 column 152"},
        {"text after the closing brace fails",
         [] { return outcome<Two>(R"({"a":"x","b":"y"} {})", two); }, "trailing characters at line 1 column 19"},
        {"white space after the closing brace is fine",
         [] { return outcome<Two>("{\"a\":\"x\",\"b\":\"y\"}\n\t \n", two); }, "ok: x,y"},
        {"the array form of a record reads", [] { return outcome<Two>(R"(["x","y"])", two); }, "ok: x,y"},
        {"an array of the wrong length fails",
         [] { return outcome<Two>(R"(["x"])", two); },
         "invalid length 1, expected struct Two with 2 elements at line 1 column 1"},
        {"an array longer than the record fails",
         [] { return outcome<Two>(R"(["x","y","z"])", two); },
         "invalid length 3, expected struct Two with 2 elements at line 1 column 1"},
        {"the array form may leave out trailing optional fields",
         [] { return outcome<Markers>(R"([["n"]])", markers); }, "ok: 1 - 7"},
        {"an optional field may be null", [] { return outcome<Markers>(R"({"next":[],"unit":null})", markers); },
         "ok: 0 - 7"},
        {"an optional and a defaulted field read when present",
         [] { return outcome<Markers>(R"({"next":[],"unit":"month","limit":3})", markers); }, "ok: 0 month 3"},
        {"a text where a record is expected names the record",
         [] { return outcome<Nest>(R"({"inner":"x"})", [](const Nest&) { return std::string(); }); },
         "invalid type: string \"x\", expected struct Two at line 1 column 10"},
        {"a text where a list is expected names a sequence",
         [] { return outcome<Markers>(R"({"next":"x"})", markers); },
         "invalid type: string \"x\", expected a sequence at line 1 column 9"},
        {"a list where a map is expected names a map",
         [] { return outcome<Holder>(R"({"map":[]})", holder); },
         "invalid type: sequence, expected a map at line 1 column 8"},
        {"a set is byte-sorted with repeats merged",
         [] { return outcome<Holder>(R"({"set":["b","\u00e9","a","b"]})", holder); }, "ok: a b é "},
        {"a pair reads from an array of two", [] { return outcome<Holder>(R"({"pairs":[[1,2],[4,3]]})", holder); },
         "ok: 1-2 4-3 "},
        {"a pair of three fails",
         [] { return outcome<Holder>(R"({"pairs":[[1,2,3]]})", holder); },
         "invalid length 3, expected a tuple of size 2 at line 1 column 11"},
        {"a pair refuses a value beyond 32 bits",
         [] { return outcome<Holder>(R"({"pairs":[[1,4294967296]]})", holder); },
         "invalid value: integer `4294967296`, expected u32 at line 1 column 14"},
        {"a fault deep in a document carries its line and column",
         [] { return outcome<Nest>("{\n  \"inner\": {\n    \"a\": 5\n  }\n}", [](const Nest&) { return std::string(); }); },
         "invalid type: integer `5`, expected a string at line 3 column 10"},
        {"a document that is not JSON fails",
         [] { return outcome<Two>(R"({"a":"x",})", two); }, "trailing comma at line 1 column 10"},
        {"an unterminated document fails", [] { return outcome<Two>(R"({"a":"x")", two); },
         "EOF while parsing an object at line 1 column 9"},
        {"escapes decode", [] { return outcome<Two>(R"({"a":"\\d\u202f","b":"\ud83d\ude00"})", two); },
         "ok: \\d\u202f,\U0001F600"},
    };
    for (const ReaderCase& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.behaviour;
    }
}

}  // namespace
