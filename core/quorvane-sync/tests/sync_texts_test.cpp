// The display and debug texts of the relay, crypto and drive errors.
#include <gtest/gtest.h>

#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/wire/drive_error.hpp"

namespace {

using namespace quorvane_sync;
using quorvane_sync::crypto::CryptoError;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;

// Each row pairs an error built by its factory with the exact sentence message() must give. Kinds
// without data go through RelayError::of, while kinds that carry a number or a text have a factory
// of their own, so a new kind needs a row here and its wording is pinned from then on.
TEST(RelayErrorTexts, ReadAsTheUserSeesThem) {
    using K = RelayError::Kind;
    // The two quota numbers differ so that swapped arguments show: quota_exceeded(1000, 500) must
    // read "1000 of 500", use first and limit second. rate_limited appears twice because its wait
    // is optional, and without one the "retry after" part drops out entirely.
    const std::pair<RelayError, const char*> cases[] = {
        {RelayError::of(K::Unauthorized), "the relay rejected this session"},
        {RelayError::of(K::UnknownDevice), "the relay has no row for this device handle"},
        {RelayError::of(K::SyncClosed), "sync is not open on this server"},
        {RelayError::of(K::CursorGone), "this device's cursor has been truncated away"},
        {RelayError::generation_conflict(9), "generation conflict; the relay holds 9"},
        {RelayError::collect_floor(12), "the relay refused the collect floor; it accepts 12"},
        {RelayError::quota_exceeded(1000, 500), "over quota: 1000 of 500 bytes"},
        {RelayError::device_limit(5), "this account already has 5 devices"},
        {RelayError::too_large(4096), "the relay refused a body above its 4096-byte limit"},
        {RelayError::of(K::PairSessionGone), "no such pairing session"},
        {RelayError::of(K::PairSessionAnswered), "this pairing session was already answered"},
        {RelayError::of(K::PairNotConfirmed), "the joining device has not confirmed the digits"},
        {RelayError::of(K::PairRateLimited), "too many pairing attempts"},
        {RelayError::rate_limited(std::nullopt), "rate limited"},
        {RelayError::rate_limited(30), "rate limited; retry after 30s"},
        {RelayError::of(K::Unavailable), "the relay is temporarily unavailable"},
        {RelayError::transport("reset"), "transport: reset"},
        {RelayError::malformed("no cursor"), "the relay's answer was malformed: no cursor"},
        {RelayError::relay_behind("head 3"), "the relay is behind this device: head 3"},
        {RelayError::of(K::Unsupported), "the relay does not offer this route"},
    };
    // EXPECT rather than ASSERT, so one changed wording does not hide the rows after it.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
    // The debug form names the field with its unit and shows the optional as Some(30), where the
    // message prints "30s".
    EXPECT_EQ(RelayError::rate_limited(30).debug(), "RateLimited { retry_after_secs: Some(30) }");
}

TEST(CryptoErrorTexts, ReadAsTheUserSeesThem) {
    using K = CryptoError::Kind;
    // The argument order is not always the order of the printed text. truncated(16, 15) takes the
    // need and then the length found, and prints them that way round; label_too_long(64, 65) takes
    // the cap first but prints the actual length, 65, before it.
    const std::pair<CryptoError, const char*> cases[] = {
        {CryptoError::of(K::DegenerateEntropy), "entropy is degenerate"},
        {CryptoError::truncated(16, 15), "sealed blob truncated: need 16 bytes, found 15"},
        {CryptoError::of(K::NotAuthentic), "sealed blob did not authenticate"},
        {CryptoError::of(K::PaddingHeader), "padding header claims more than the buffer holds"},
        {CryptoError::of(K::PaddingNonZero), "padding is not zero"},
        {CryptoError::of(K::PaddingBucket), "padded length is not a canonical bucket"},
        {CryptoError::op_codec(CodecError::of(CodecError::Kind::UnknownVersion, 9)),
         "op did not decode: UnknownVersion(9)"},
        {CryptoError::of(K::IdemMismatch), "idem does not match the op id it carries"},
        {CryptoError::of(K::NoSuchWrap), "no wrap for that device"},
        {CryptoError::keyset("short buffer"), "keyset blob: short buffer"},
        {CryptoError::label_too_long(64, 65), "device label is 65 bytes, the cap is 64"},
        {CryptoError::label("unknown version"), "sealed device label: unknown version"},
        {CryptoError::pair("the response is not the fixed length"),
         "pairing response: the response is not the fixed length"},
        {CryptoError::snapshot("unknown snapshot seal version"),
         "sealed snapshot: unknown snapshot seal version"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
    // The two debug shapes: numbers come as named fields in braces, a carried text as one quoted
    // value in parentheses.
    EXPECT_EQ(CryptoError::truncated(16, 15).debug(), "Truncated { need: 16, found: 15 }");
    EXPECT_EQ(CryptoError::keyset("short buffer").debug(), "Keyset(\"short buffer\")");
}

// A DriveError adds only the name of its layer and leaves the inner wording alone, so a reader can
// tell which part of a sync pass failed.
TEST(DriveErrorTexts, PrefixTheLayerToTheCarriedText) {
    EXPECT_EQ(DriveError(CryptoError::truncated(16, 15)).message(),
              "crypto: sealed blob truncated: need 16 bytes, found 15");
    EXPECT_EQ(DriveError(CryptoError::keyset("short buffer")).message(),
              "crypto: keyset blob: short buffer");
    EXPECT_EQ(DriveError(RelayError::device_limit(5)).message(),
              "relay: this account already has 5 devices");
    // The expected text is built from the inner error's own message here and for the snapshot
    // below. Only the prefix is pinned, and rewording either inner message does not break this
    // test.
    const DriveError local(SyncError(SyncError::NotInstalled{}));
    EXPECT_EQ(local.message(), "local: " + SyncError(SyncError::NotInstalled{}).message());
    const DriveError snapshot(snapshot::SnapshotError::of(snapshot::SnapshotError::Kind::Truncated));
    EXPECT_EQ(snapshot.message(),
              "snapshot: " + snapshot::SnapshotError::of(snapshot::SnapshotError::Kind::Truncated).message());
    // Debug forms nest: the layer's name wraps the whole debug form of the inner error, braces
    // included.
    EXPECT_EQ(DriveError(RelayError::device_limit(5)).debug(), "Relay(DeviceLimit { limit: 5 })");
    EXPECT_EQ(DriveError(CryptoError::of(CryptoError::Kind::NotAuthentic)).debug(),
              "Crypto(NotAuthentic)");
}

// Every debug form that carries a text quotes it the one way: escaped
// quotes and controls, and at most 200 characters then an ellipsis.
TEST(DebugTexts, QuoteTheCarriedTextEscapedAndCapped) {
    const std::string long_text(250, 'x');
    // The ellipsis stands inside the closing quote and is not counted in the 200, so 250
    // characters come out as 200 plus the ellipsis.
    const std::string capped = "\"" + std::string(200, 'x') + "\u2026\"";
    const std::pair<std::string, std::string> cases[] = {
        {RelayError::transport("a \"b\"\n").debug(), "Transport(\"a \\\"b\\\"\\n\")"},
        {RelayError::malformed("tab\there").debug(), "Malformed(\"tab\\there\")"},
        {RelayError::relay_behind(long_text).debug(), "RelayBehind(" + capped + ")"},
        {CryptoError::pair(std::string("nul\0", 4)).debug(), "Pair(\"nul\\0\")"},
        {CryptoError::snapshot(long_text).debug(), "Snapshot(" + capped + ")"},
        {SyncError::corrupt("bell\a").debug(), "Corrupt(\"bell\\u{7}\")"},
        {RegisterValue::text("back\\slash").debug(), "Text(\"back\\\\slash\")"},
    };
    for (const auto& [debug, expected] : cases) EXPECT_EQ(debug, expected);
}

}  // namespace
