/*
 * Pins the strings and JSON that BridgeError gives out, and the variant each conversion picks. The
 * first tests build errors through the factory functions and compare kind, display text, wire
 * object and debug form. The Conversions tests then feed in source failures and check the same
 * outputs. Two tables drive most of the checks, so a new case is usually one more row. The
 * expected strings are literals, and a change of wording in the error code must be made here too.
 */
#include "error/bridge_error.hpp"
#include "error/conversions.hpp"

#include <gtest/gtest.h>

namespace quorvane::error {
namespace {

// One table row: the error, and the strings expected both from its accessors and in its JSON.
struct WireCase {
    BridgeError error;
    const char* kind;
    const char* message;
};

TEST(BridgeError, every_variant_has_its_kind_and_display_text) {
    // A kind does not identify a variant: sync and retired_identity share "sync", pairing and
    // pairing_at_limit share "pairing", and stt and voice_refused share "stt". Rows also differ in
    // whether the text has a prefix, as in "storage: disk I/O error" against plain "expired".
    const WireCase cases[] = {
        {BridgeError::invalid_argument("id", "x"), "invalidArgument", "invalid id: x"},
        {BridgeError::storage("disk I/O error"), "storage", "storage: disk I/O error"},
        {BridgeError::path("gone"), "path", "path: gone"},
        {BridgeError::range_not_on_char_boundary(5), "rangeNotOnCharBoundary",
         "token range byte 5 is not a char boundary of `raw`"},
        {BridgeError::audio("a"), "audio", "audio: a"},
        {BridgeError::stt("s"), "stt", "speech: s"},
        {BridgeError::ask("q"), "ask", "ask: q"},
        {BridgeError::ask_ended(), "askEnded", "ask: cancelled"},
        {BridgeError::network("n"), "network", "network: n"},
        {BridgeError::busy("the notebook is being emptied"), "busy",
         "busy: the notebook is being emptied"},
        {BridgeError::panicked(), "panicked", "that request stopped unexpectedly"},
        {BridgeError::auth("a"), "auth", "auth: a"},
        {BridgeError::sync("s"), "sync", "sync: s"},
        {BridgeError::retired_identity("r"), "sync", "sync: r"},
        {BridgeError::sync_gated("sign in to sync"), "syncGated", "syncGated: sign in to sync"},
        {BridgeError::pairing("expired"), "pairing", "expired"},
        {BridgeError::pairing_at_limit(3), "pairing", "deviceLimit"},
        {BridgeError::lock("cancelled"), "lock", "cancelled"},
        {BridgeError::sync_closed(), "syncClosed", "syncClosed"},
        {BridgeError::voice_consent("c"), "voiceConsent", "voiceConsent: c"},
        {BridgeError::voice_busy("b"), "voiceBusy", "voiceBusy: b"},
        {BridgeError::voice_too_long("l"), "voiceTooLong", "voiceTooLong: l"},
        {BridgeError::voice_kept("setAside"), "voiceKept", "setAside"},
        {BridgeError::voice_dropped("silent"), "voiceDropped", "silent"},
        {BridgeError::voice_needs_model("get a model"), "voiceNeedsModel", "get a model"},
        {BridgeError::voice_mic_off(), "voiceMicOff", "voiceMicOff"},
        {BridgeError::voice_no_transcriber(), "voiceNoTranscriber", "voiceNoTranscriber"},
        {BridgeError::mic_in_use("dictation"), "micInUse",
         "Dictation is using the microphone. Finish it, then try again."},
        {BridgeError::mic_in_use("voiceNote"), "micInUse",
         "A voice note is recording. Finish it, then try again."},
        {BridgeError::no_local_model("downloading"), "noLocalModel", "noLocalModel: downloading"},
        {BridgeError::voice_no_storage("f"), "voiceNoStorage", "voiceNoStorage: f"},
        {BridgeError::voice_refused(400, true, "bad audio"), "stt", "speech: bad audio"},
        {BridgeError::unsupported("u"), "unsupported", "unsupported: u"},
        {BridgeError::cpu_unsupported({{"avx2", "fma"}}), "cpuUnsupported",
         "this processor is missing avx2, fma, which the speech engine needs"},
        {BridgeError::cpu_unsupported({{"avx2"}}), "cpuUnsupported",
         "this processor is missing avx2, which the speech engine needs"},
        {BridgeError::offline("could not reach the server"), "offline", "could not reach the server"},
        {BridgeError::session_not_renewed("later"), "sessionNotRenewed", "later"},
        {BridgeError::category_name_in_use(), "categoryNameInUse",
         "You already have a category with this name."},
    };
    for (const auto& c : cases) {
        // Adds the error's debug form to a failure message, which otherwise would not say which
        // row failed.
        SCOPED_TRACE(c.error.debug());
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.display(), c.message);
        // The JSON is checked apart from the accessors, so the two cannot drift from each other
        // unnoticed.
        nlohmann::json wire = c.error.serialize();
        EXPECT_EQ(wire["kind"], c.kind);
        EXPECT_EQ(wire["message"], c.message);
        // Only the device-limit refusal carries a third key.
        EXPECT_EQ(wire.size(), c.error.is(BridgeError::Variant::PairingAtLimit) ? 3u : 2u);
    }
}

// The table above checks only how many keys there are. Comparing the whole object also fixes the
// third key's name and value.
TEST(BridgeError, pairing_at_limit_sends_its_limit) {
    EXPECT_EQ(BridgeError::pairing_at_limit(3).serialize(),
              nlohmann::json::parse(R"({"kind":"pairing","message":"deviceLimit","limit":3})"));
}

TEST(BridgeError, invalid_puts_what_before_the_colon_even_when_empty) {
    // An empty first part still leaves its space, hence the blank before the colon.
    EXPECT_EQ(BridgeError::invalid("", "x").display(), "invalid : x");
    EXPECT_EQ(BridgeError::invalid("id", std::string("not a uuid")).display(), "invalid id: not a uuid");
    // A JSON detail is written compactly, with no spaces after the colon or comma.
    EXPECT_EQ(BridgeError::invalid("entry", nlohmann::json{{"a", 1}}).display(), "invalid entry: {\"a\":1}");
    // The words after the colon are the system's message for this error code, as Linux gives it.
    EXPECT_EQ(BridgeError::invalid("file", std::make_error_code(std::errc::no_such_file_or_directory))
                  .display(),
              "invalid file: No such file or directory");
}

// Covers the forms in turn: a bare name for a variant without data, parentheses for a single text,
// and braces with field names for the others.
TEST(BridgeError, debug_form_names_the_variant_and_its_fields) {
    EXPECT_EQ(BridgeError::ask_ended().debug(), "AskEnded");
    // Without the C++ escapes the expected text is Busy("say \"hi\""): the inner quotes stay
    // escaped in the output.
    EXPECT_EQ(BridgeError::busy("say \"hi\"").debug(), "Busy(\"say \\\"hi\\\"\")");
    EXPECT_EQ(BridgeError::invalid("id", "x").debug(), "InvalidArgument { what: \"id\", detail: \"x\" }");
    EXPECT_EQ(BridgeError::range_not_on_char_boundary(7).debug(), "RangeNotOnCharBoundary { byte: 7 }");
    EXPECT_EQ(BridgeError::voice_refused(413, false, "m").debug(),
              "VoiceRefused { status: 413, bad_audio: false, message: \"m\" }");
    EXPECT_EQ(BridgeError::pairing("expired").debug(), "Pairing(\"expired\")");
}

TEST(BridgeError, a_message_that_cannot_be_written_becomes_the_writers_description) {
    // The byte 0xFF occurs nowhere in valid UTF-8, so the JSON writer cannot write this message.
    // The space after it matters: it ends the hex escape, which would otherwise take in the "b" of
    // "byte" as a further digit.
    std::string reply = to_invoke_error(BridgeError::storage(std::string("bad \xff byte")));
    auto parsed = nlohmann::json::parse(reply);
    // ASSERT stops the test here, because get<std::string>() on a value that is not a string would
    // throw.
    ASSERT_TRUE(parsed.is_string());
    EXPECT_NE(parsed.get<std::string>().find("UTF-8"), std::string::npos);
}

TEST(Conversions, relay_failures_map_to_their_kinds) {
    // The source is filled in member order: layer, relay failure, text. Relay rows put their words
    // in the second member and the others in the third.
    struct Case {
        DriveLayerFailure source;
        const char* kind;
        const char* message;
    };
    // "401" and "closed" are missing from the expected messages because those two cases answer
    // with fixed words. "timeout" comes through, behind both the "sync: " and the "relay: "
    // prefix.
    const Case cases[] = {
        {{DriveLayerFailure::Layer::Relay, {RelayFailure::Case::Unauthorized, "401"}, ""}, "syncGated",
         "syncGated: sign in to sync"},
        {{DriveLayerFailure::Layer::Relay, {RelayFailure::Case::SyncClosed, "closed"}, ""}, "syncClosed",
         "syncClosed"},
        {{DriveLayerFailure::Layer::Relay, {RelayFailure::Case::Other, "timeout"}, ""}, "sync",
         "sync: relay: timeout"},
        {{DriveLayerFailure::Layer::Crypto, {}, "bad tag"}, "sync", "sync: crypto: bad tag"},
        {{DriveLayerFailure::Layer::Snapshot, {}, "torn"}, "sync", "sync: snapshot: torn"},
        {{DriveLayerFailure::Layer::Local, {}, "db"}, "sync", "sync: local: db"},
    };
    for (const auto& c : cases) {
        // from_drive takes its argument by value, so the const row is copied and only the copy is
        // moved from.
        BridgeError e = from_drive(c.source);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.display(), c.message);
    }
}

TEST(Conversions, account_sync_and_pairing_errors) {
    // Both sync variants have the kind "sync" and the same display prefix, so only is() can show
    // that the flag was honoured.
    EXPECT_TRUE(from_sync({true, "retired"}).is(BridgeError::Variant::RetiredIdentity));
    EXPECT_EQ(from_sync({true, "retired"}).display(), "sync: retired");
    EXPECT_TRUE(from_sync({false, "x"}).is(BridgeError::Variant::Sync));
    // Reads the message as the page receives it: the pairing word alone, without a prefix.
    EXPECT_EQ(from_pair_failure(PairFailure::NotThisAccountsBackup).serialize()["message"],
              "notThisAccountsBackup");
    // Code 5 is SQLITE_BUSY; the empty message makes the conversion use SQLite's own text.
    EXPECT_EQ(from_sqlite(5, "").display(), "storage: database is locked");
}

}  // namespace
}  // namespace quorvane::error
