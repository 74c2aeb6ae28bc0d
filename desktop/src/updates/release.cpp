/*
 * Asks the update host for its manifest, decides whether it offers something newer, and fetches
 * and verifies the package. `check_for_release` gets the manifest and hands it to `read_manifest`,
 * which picks this system's entry and compares versions. The resulting `Release` is then given to
 * `download_release`, which collects the bytes in memory and passes them to `verify_release`
 * before answering them. Failures come back as text for a person to read, while "nothing newer" is
 * a success holding no release.
 */
#include "updates/release.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "net/exchange.hpp"
#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"
#include "updates/signature.hpp"

namespace quorvane::updates {

namespace {

using quorvane_support::fail;

// Splits at each dot and keeps empty parts: "rc.1" gives "rc" and "1", and an empty text gives one
// empty part. The parts are views, so the text passed in must outlive them.
std::vector<std::string_view> dotted_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders two pre-release identifiers. Numbers are compared as digit strings and never converted,
// so one of any length cannot overflow.
int compare_identifier(std::string_view a, std::string_view b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // No leading zeros in a parsed version: the longer number is larger.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        // With equal lengths, text order is numeric order: "10" against "12" is decided at the
        // second digit, while "9" against "10" was already settled by length.
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
    if (an != bn) return an ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool plain_address(const Source& source, std::string_view url) {
    if (url.starts_with("https://")) return true;
    return source.plain_http && url.starts_with("http://");
}

// The reason a person reads after "Couldn't update: ": an unreachable host is
// said once, whichever request met it.
std::string transport_reason(const net::Response& r, std::string_view what) {
    if (r.outcome == net::Outcome::TimedOut) return std::string(what) + " timed out";
    if (r.outcome == net::Outcome::Offline) return "the update host could not be reached";
    return std::string(what) + " failed: " + (r.summary.empty() ? r.detail : r.summary);
}

// A declared length: the header's digits, spaces and tabs around them allowed.
std::optional<std::uint64_t> declared_length(const net::Head& head) {
    auto value = head.header("content-length");
    if (!value) return std::nullopt;
    std::string_view v = *value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    std::uint64_t n = 0;
    const char* end = v.data() + v.size();
    // The whole value must be one number: "12a" stops short of `end`, "-1" has no digits an
    // unsigned read accepts, and a number above 64 bits sets `ec`. In each case the length counts
    // as not declared, which is not an error for the callers.
    if (auto [p, ec] = std::from_chars(v.data(), end, n);
        ec != std::errc() || p != end || v.empty())
        return std::nullopt;
    return n;
}

// The string member `key` of `object`, when it is text.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    // A missing member and one of another type give the same answer, so callers report both with
    // one message.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

int compare_versions(const app_context::Version& a, const app_context::Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // With equal numbers, a version without a pre-release ranks above one that has it: 1.2.0 is
    // newer than 1.2.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    const auto pa = dotted_parts(a.pre_release), pb = dotted_parts(b.pre_release);
    for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        // The first differing identifier decides, so rc.2 is above rc.1.9 whatever follows.
        if (int c = compare_identifier(pa[i], pb[i])) return c;
    }
    if (pa.size() == pb.size()) return 0;
    // When one list is the start of the other, the longer one is newer: rc.1 is above rc.
    return pa.size() < pb.size() ? -1 : 1;
}

// The manifest is checked in full before the versions are compared, so a missing url or signature
// is reported even when the offered version is not newer than the running one.
quorvane_support::Result<std::optional<Release>, std::string> read_manifest(
    std::string_view body, const app_context::Version& running) {
    const std::string bad(kNoValidManifest);
    if (!quorvane_support::utf8::is_valid(body)) return fail(bad + ": the manifest is not UTF-8");
    auto doc = quorvane_support::json::parse_strict(body, 16);
    if (!doc) return fail(bad + ": " + doc.error().message);
    if (!doc->is_object()) return fail(bad + ": the manifest is not an object");
    const auto version_text = text_member(*doc, "version");
    if (!version_text) return fail(bad + ": the manifest has no version");
    auto version = app_context::parse_version(*version_text);
    if (!version) return fail(bad + ": " + version.error());
    // This system's entry under "platforms", else the top level.
    const nlohmann::json* entry = &*doc;
    // Once "platforms" is present there is no falling back to the top level: a manifest without
    // this system's key is a fault, even if it also has a top-level "url". `entry` points into
    // `doc`, so it is usable only while `doc` lives.
    if (auto platforms = doc->find("platforms"); platforms != doc->end()) {
        if (!platforms->is_object()) return fail(bad + ": \"platforms\" is not an object");
        auto mine = platforms->find(std::string(kPlatformKey));
        if (mine == platforms->end() || !mine->is_object())
            return fail(bad + ": the manifest has no entry for " + std::string(kPlatformKey));
        entry = &*mine;
    }
    const auto url = text_member(*entry, "url");
    const auto signature = text_member(*entry, "signature");
    if (!url || !signature) return fail(bad + ": the manifest has no package url or signature");
    std::optional<std::string> notes;
    // Notes are read from the top level even when the url and signature came from a platform
    // entry. Null counts as absent; any other type than text refuses the manifest.
    if (auto it = doc->find("notes"); it != doc->end() && !it->is_null()) {
        if (!it->is_string()) return fail(bad + ": \"notes\" is not text");
        notes = it->get<std::string>();
    }
    // An equal version is no update. As build metadata does not count, 1.2.0+b2 is not offered to
    // a running 1.2.0+b1.
    if (compare_versions(*version, running) <= 0) return std::optional<Release>();
    return std::optional<Release>(Release{*version_text, std::move(notes), *url, *signature});
}

quorvane_support::Result<std::optional<Release>, std::string> check_for_release(
    const Source& source) {
    // The running version and the address are checked before the request is made, so a bad
    // configuration costs no network traffic.
    auto running = app_context::parse_version(source.running_version);
    if (!running) return fail("the running version does not read: " + running.error());
    if (!plain_address(source, source.endpoint))
        return fail(std::string("the update address is not https"));
    net::Request request;
    request.url = source.endpoint;
    request.headers = {"Accept: application/json"};
    request.limits.total = source.check_limit;
    request.body_cap = 1 << 20;
    const net::Response r = net::exchange(request);
    if (r.outcome != net::Outcome::Replied) return fail(transport_reason(r, "the update check"));
    // This must come before the range test: 204 lies within 200 to 299, and its empty body would
    // otherwise reach `read_manifest` and be reported as a bad manifest.
    if (r.head.status == 204) return std::optional<Release>();
    if (r.head.status < 200 || r.head.status >= 300 || !r.complete)
        return fail(std::string(kNoValidManifest));
    return read_manifest(r.body, *running);
}

quorvane_support::Result<void, std::string> verify_release(const Source& source,
                                                           const Release& release,
                                                           std::string_view bytes) {
    auto key = read_public_key(source.pubkey);
    if (!key) return fail(key.error());
    const auto document = base64_decode(release.signature);
    if (!document) return fail(std::string("the update's signature is malformed"));
    // The signature is checked before the comment is read for a version, because the comment's
    // text means nothing until it is known to be signed by the same key.
    auto comment = verify_signature(*key, *document, bytes);
    if (!comment) return fail(comment.error());
    // Ties the bytes to the offered version: without this, a correctly signed package of another
    // version would pass as this one. The texts must be identical, so "1.2.0" and "1.2.0+b1" do
    // not match although `compare_versions` ranks them equal.
    const auto named = signed_version(*comment);
    if (!named || *named != release.version)
        return fail("the update's signature is for another version than " + release.version);
    return {};
}

quorvane_support::Result<std::string, std::string> download_release(const Source& source,
                                                                    const Release& release,
                                                                    const ChunkSeen& on_chunk) {
    if (!plain_address(source, release.url))
        return fail(std::string("the update's package address is not https"));
    std::string bytes;
    bool too_large = false;
    net::Request request;
    request.url = release.url;
    request.headers = {"Accept: application/octet-stream"};
    request.limits.total = source.download_limit;
    request.follow_redirects = true;
    // Runs for each piece as it arrives and captures local variables by reference, so it must not
    // be called after this method returns. Pieces of an error reply are dropped but accepted,
    // which leaves the status to be reported below.
    request.sink = [&](const net::Head& head, std::string_view piece) {
        if (head.status < 200 || head.status >= 300) return true;  // an error page: not kept
        const std::optional<std::uint64_t> total = declared_length(head);
        // The cap counts the bytes that arrived, not the declared length, so it also holds when
        // the header is absent or wrong. With a cap of 100 and 90 bytes kept, a piece of 10 is
        // taken and one of 11 is refused.
        if (bytes.size() + piece.size() > source.package_cap) {
            too_large = true;
            return false;
        }
        // Comes after the cap test, so a refused piece is never reported as progress. The callback
        // may be empty.
        if (on_chunk) on_chunk(piece.size(), total);
        bytes.append(piece);
        return true;
    };
    const net::Response r = net::exchange(request);
    // Tested before the outcome, so that the size is given as the reason whatever the exchange
    // reports about being stopped by the sink.
    if (too_large)
        return fail(std::string("the update's package is larger than any this program accepts"));
    if (r.outcome != net::Outcome::Replied) return fail(transport_reason(r, "the update download"));
    if (r.head.status < 200 || r.head.status >= 300)
        return fail("Download request failed with status: " + std::to_string(r.head.status));
    if (!r.complete)
        return fail("the update download broke off: " + (r.summary.empty() ? r.detail : r.summary));
    // A second test for a cut-off body: a reply declaring 1000 bytes with 900 kept fails here.
    // Without a readable length the test is skipped and the signature has to catch the loss.
    if (auto length = declared_length(r.head); length && *length != bytes.size())
        return fail("the update download broke off after " + std::to_string(bytes.size()) + " of " +
                    std::to_string(*length) + " bytes");
    QV_TRY_VOID(verify_release(source, release, bytes));
    return bytes;
}

}  // namespace quorvane::updates
