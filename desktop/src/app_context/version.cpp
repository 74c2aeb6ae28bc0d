/*
 * Parses semantic versions strictly and writes them back as text. parse_version cuts the build
 * metadata off the end, then the pre-release, and what remains must be exactly three numbers. Each
 * piece is checked as it is cut, and the first failure returns with a message.
 */
#include "app_context/version.hpp"

#include <charconv>
#include <limits>

#include "quorvane_support/debug_quoted.hpp"

namespace quorvane::app_context {
namespace {

using quorvane_support::fail;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The digit check comes before the conversion, so a sign or a space is reported as a non-digit and
// only overflow is left for from_chars to find.
quorvane_support::Result<std::uint64_t, std::string> number(std::string_view part,
                                                            std::string_view what) {
    if (part.empty()) return fail("empty " + std::string(what) + " number");
    for (char c : part)
        if (!is_digit(c)) return fail("non-digit in " + std::string(what) + " number");
    // A lone "0" is valid, "01" is not.
    if (part.size() > 1 && part[0] == '0')
        return fail("leading zero in " + std::string(what) + " number");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size())
        return fail(std::string(what) + " number is too large");
    return value;
}

// Dot-separated identifiers; numeric pre-release identifiers may not carry a
// leading zero (build metadata may).
quorvane_support::Result<void, std::string> identifiers(std::string_view part, bool pre_release) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = part.find('.', start);
        // In "rc..1" the second search starts at the second dot and yields an empty identifier,
        // which is refused. A trailing dot ends the same way.
        std::string_view id =
            part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return fail(std::string("empty identifier"));
        bool numeric = true;
        for (char c : id) {
            if (!is_ident_char(c)) return fail(std::string("invalid character in identifier"));
            // One letter or dash makes the identifier non-numeric, so "0a" may begin with a zero.
            numeric = numeric && is_digit(c);
        }
        if (pre_release && numeric && id.size() > 1 && id[0] == '0')
            return fail(std::string("leading zero in pre-release identifier"));
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

std::string Version::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // Empty means absent: the parser refuses a bare "-" or "+" with nothing after it.
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

quorvane_support::Result<Version, std::string> parse_version(std::string_view text) {
    Version v;
    std::string_view rest = text;
    // The plus must be handled first because build metadata may contain dashes: in "1.0.0+a-b" the
    // dash does not start a pre-release. A second plus lands in the metadata and is refused there.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        QV_TRY_VOID(identifiers(v.build, false));
        rest = rest.substr(0, plus);
    }
    // Only the first dash splits, so "1.0.0-alpha-1" has the pre-release "alpha-1".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(rest.substr(dash + 1));
        QV_TRY_VOID(identifiers(v.pre_release, true));
        rest = rest.substr(0, dash);
    }
    std::size_t first = rest.find('.');
    // Without a first dot the second search is skipped, since adding one to npos would wrap to
    // zero.
    std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos)
        return fail("expected MAJOR.MINOR.PATCH in " + quorvane_support::debug_quoted(text));
    // For "10.20.30" the dots are at 2 and 5, so the minor part starts at 3 and is 5 - 2 - 1 = 2
    // characters long.
    v.major = QV_TRY(number(rest.substr(0, first), "major"));
    v.minor = QV_TRY(number(rest.substr(first + 1, second - first - 1), "minor"));
    v.patch = QV_TRY(number(rest.substr(second + 1), "patch"));
    return v;
}

}  // namespace quorvane::app_context
