// Runs only inside run_on_private_keyring.sh: a gnome-keyring of its own on
// a private session bus, unlocked. The lock test locks that keyring for
// good (unlocking needs a prompt), so it is declared last.
#include "shell/services/secret_service.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace ss = quorvane::shell::secret_service;
using quorvane::shell::KeychainBytes;
using quorvane::shell::KeychainFailure;

// The tests share this service name and one keyring, so those that can still delete their items do
// so before they end.
const std::string kService = "app.quorvane.desktop.test";

TEST(SecretService, BytesWithZerosRoundTripAndAreReplaced) {
    KeychainBytes value(32);
    // Every third byte is zero: 0, 1, 2, 0, 4, 5 and so on. The first is zero already, so code
    // treating the value as a C string would store nothing.
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i);
    ASSERT_TRUE(ss::set(kService, "round-trip", value));
    auto read = ss::get(kService, "round-trip");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->has_value());
    // The outer layer tells success from failure and the inner one present from absent, hence the
    // two dereferences.
    EXPECT_EQ(**read, value);

    // Going from 32 bytes to 3 shows that the old value is replaced whole, with no tail left
    // behind.
    const KeychainBytes shorter = {0, 0, 7};
    ASSERT_TRUE(ss::set(kService, "round-trip", shorter));
    EXPECT_EQ(**ss::get(kService, "round-trip"), shorter);
    ASSERT_TRUE(ss::remove(kService, "round-trip"));
}

// Absence is a successful answer holding no value, both for a name never stored and for one
// removed. Removing is therefore repeatable.
TEST(SecretService, MissingItemIsAbsentAndDeletingItSucceeds) {
    auto read = ss::get(kService, "never-stored");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
    EXPECT_TRUE(ss::remove(kService, "never-stored"));

    ASSERT_TRUE(ss::set(kService, "short-lived", KeychainBytes{1}));
    ASSERT_TRUE(ss::remove(kService, "short-lived"));
    EXPECT_FALSE(ss::get(kService, "short-lived")->has_value());
}

// Both items have the same name, so the service alone separates them, for reading and for removal.
TEST(SecretService, ServicesStayApart) {
    const std::string other = kService + "@staging.example";
    ASSERT_TRUE(ss::set(kService, "shared-name", KeychainBytes{1}));
    ASSERT_TRUE(ss::set(other, "shared-name", KeychainBytes{2}));
    EXPECT_EQ(**ss::get(kService, "shared-name"), KeychainBytes{1});
    EXPECT_EQ(**ss::get(other, "shared-name"), KeychainBytes{2});
    ASSERT_TRUE(ss::remove(other, "shared-name"));
    EXPECT_EQ(**ss::get(kService, "shared-name"), KeychainBytes{1});
    ASSERT_TRUE(ss::remove(kService, "shared-name"));
}

// Goes to libsecret directly to lock the collection behind the default alias.
void lock_default_collection() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // A one-element list on the stack needs no freeing.
    GList objects{collection, nullptr, nullptr};
    // The result is the number of objects locked, so 0 fails the assertion below. The references
    // are dropped first, so that a failure there does not leak them.
    const int locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_TRUE(locked);
}

// A locked item must come back as an error with a text, for if it read as absent a caller could
// take the secret for lost and store another over it.
TEST(SecretService, LockedItemIsAFailureNeverAbsent) {
    ASSERT_TRUE(ss::set(kService, "behind-lock", KeychainBytes{9, 9}));
    lock_default_collection();

    auto read = ss::get(kService, "behind-lock");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().step, KeychainFailure::Step::Operation);
    EXPECT_FALSE(read.error().text.empty());

    // Removal fails as well, so this item stays in the keyring when the test ends.
    auto removed = ss::remove(kService, "behind-lock");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().step, KeychainFailure::Step::Operation);

    // The item is still there: a search that does not unlock finds it.
    EXPECT_FALSE(ss::get(kService, "behind-lock"));
    // A name with no item stays absent even while locked.
    auto missing = ss::get(kService, "never-stored");
    // Success with no value, in contrast to the failure for the locked item above.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

}  // namespace
