// The sync library's own errors reach the command layer with the answers
// the small relay and drive types give.
#include "sync/drive_errors.hpp"

#include <gtest/gtest.h>

namespace quorvane::sync {
namespace {

using error::BridgeError;
using error::RelayFailure;

using quorvane_sync::crypto::CryptoError;
using LibraryDrive = quorvane_sync::relay::DriveError;
using LibraryRelay = quorvane_sync::relay::RelayError;

// Each library error is turned into a BridgeError by two routes: straight through `from_drive`,
// and by way of `drive_case` and `error::from_drive`. Both must display the same text, so a
// wording changed on one route alone fails here.
TEST(SyncDriveErrors, library_errors_answer_as_the_stand_ins_do) {
    struct Case {
        LibraryDrive source;
        const char* kind;
        const char* message;
    };
    // A null message marks rows whose wording belongs to the library: the expectation is then
    // built from the error's own message, so a rewording there doesn't break this test, while the
    // "sync: " prefix is still checked.
    const Case cases[] = {
        {LibraryRelay::of(LibraryRelay::Kind::Unauthorized), "syncGated",
         "syncGated: sign in to sync"},
        {LibraryRelay::of(LibraryRelay::Kind::SyncClosed), "syncClosed", "syncClosed"},
        {LibraryRelay::device_limit(5), "sync", "sync: relay: this account already has 5 devices"},
        {LibraryRelay::rate_limited(30), "sync", "sync: relay: rate limited; retry after 30s"},
        {CryptoError::keyset("short buffer"), "sync", "sync: crypto: keyset blob: short buffer"},
        {quorvane_sync::snapshot::SnapshotError::of(quorvane_sync::snapshot::SnapshotError::Kind::Truncated), "sync",
         nullptr},
        {quorvane_sync::SyncError(quorvane_sync::SyncError::NotInstalled{}), "sync", nullptr},
    };
    for (const auto& c : cases) {
        const BridgeError direct = from_drive(c.source);
        const BridgeError through_stand_in = error::from_drive(drive_case(c.source));
        // The debug text names the failing row, since most rows share the kind "sync".
        EXPECT_EQ(direct.kind(), c.kind) << c.source.debug();
        EXPECT_EQ(direct.display(), through_stand_in.display());
        if (c.message != nullptr) {
            EXPECT_EQ(direct.display(), c.message);
        } else {
            EXPECT_EQ(direct.display(), "sync: " + c.source.message());
        }
    }
    EXPECT_EQ(from_crypto(CryptoError::truncated(16, 15)).display(),
              "sync: crypto: sealed blob truncated: need 16 bytes, found 15");
}

TEST(SyncDriveErrors, only_two_relay_cases_are_told_apart) {
    using K = LibraryRelay::Kind;
    // These kinds fold into Other, so the text is the only thing left that tells them apart; it
    // must be the library's message unchanged.
    for (K kind : {K::UnknownDevice, K::CursorGone, K::PairSessionGone, K::Unavailable,
                   K::Unsupported}) {
        const RelayFailure stand_in = relay_case(LibraryRelay::of(kind));
        EXPECT_EQ(stand_in.which, RelayFailure::Case::Other);
        EXPECT_EQ(stand_in.text, LibraryRelay::of(kind).message());
    }
    // The two kinds with a case of their own are the ones the table above shows as "syncGated" and
    // "syncClosed"; folding either into Other would lose that distinct answer.
    EXPECT_EQ(relay_case(LibraryRelay::of(K::Unauthorized)).which, RelayFailure::Case::Unauthorized);
    EXPECT_EQ(relay_case(LibraryRelay::of(K::SyncClosed)).which, RelayFailure::Case::SyncClosed);
}

}  // namespace
}  // namespace quorvane::sync
