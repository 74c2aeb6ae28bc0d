/*
 * Checks the path from a configured key and a signature document to a verdict on a package, then
 * the reading of version texts and manifests that decides whether an update is offered. Documents
 * come from TestKey and are damaged one place at a time, and the refusal's wording is compared to
 * show which check caught the damage. The signed trusted comment ties the two halves together,
 * since the version it names is read from it after the signature holds. One test runs the minisign
 * program itself, so that the fixtures are not the sole judge of the format.
 */
#include "updates/signature.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app_context/updater_config.hpp"
#include "test_support/temp_folder.hpp"
#include "updates/release.hpp"
#include "updates/tests/update_fixtures.hpp"

namespace quorvane::updates {
namespace {

namespace fs = std::filesystem;
using testing::TestKey;

// The lines of a document, and back.
std::vector<std::string> lines_of(const std::string& text) {
    // A final newline adds no empty line, so "a\nb\n" and "a\nb" both give two lines. Passing the
    // result to joined() restores the exact text only when it ended in a newline, as TestKey's
    // documents do.
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(UpdateSignature, both_forms_of_a_good_signature_verify_and_answer_the_trusted_comment) {
    TestKey key;
    auto read = read_public_key(key.configured());
    ASSERT_TRUE(read) << read.error();
    const std::string package = "package bytes \x01\x02";
    // The two forms differ in what is signed, the package's digest or the package itself, and in
    // the algorithm letters "ED" or "Ed". The verifier has to pick the form from those letters,
    // since the caller does not tell it.
    for (bool prehashed : {true, false}) {
        auto comment = verify_signature(
            *read, key.signature_document(package, "version:1.4.0", prehashed), package);
        ASSERT_TRUE(comment) << comment.error();
        EXPECT_EQ(*comment, "version:1.4.0");
    }
}

TEST(UpdateSignature, the_configured_key_reads) {
    auto key = read_public_key(app_context::kUpdater.pubkey);
    ASSERT_TRUE(key) << key.error();
    // The length of the configured text, not of the key's bytes. A new key with a longer comment
    // line may need another number here.
    EXPECT_EQ(app_context::kUpdater.pubkey.size(), 152u);
}

TEST(UpdateSignature, every_damaged_signature_is_refused) {
    // "other" plays a second signer: it lends its id to one case and a whole valid signature to
    // another.
    TestKey key, other;
    const auto public_key = *read_public_key(key.configured());
    const std::string package(4096, 'p');
    const std::string good = key.signature_document(package, "version:1.4.0");
    // Works on a fresh copy of the good document each time, so the damage from one case never
    // reaches the next.
    auto edited = [&](auto change) {
        auto lines = lines_of(good);
        change(lines);
        return joined(lines);
    };
    // Decodes the line, flips the lowest bit of one byte and encodes it again. The base64 and the
    // length stay valid, so the document still parses and the refusal has to come from the
    // signature check.
    auto flip_in_line = [&](std::size_t line, std::size_t at) {
        return edited([&](std::vector<std::string>& l) {
            auto raw = *base64_decode(l[line]);
            raw[at] = static_cast<char>(raw[at] ^ 0x01);
            l[line] = base64_encode(raw);
        });
    };
    std::string other_id = good;
    {
        // The same signature, but naming another key id.
        auto lines = lines_of(good);
        auto raw = *base64_decode(lines[1]);
        // The decoded line holds two algorithm letters, eight id bytes and 64 signature bytes, 74
        // in all. The id is therefore at offsets 2 to 9, and the signature itself is left
        // untouched.
        for (int i = 0; i < 8; ++i) raw[2 + i] = static_cast<char>(other.id()[i]);
        lines[1] = base64_encode(raw);
        other_id = joined(lines);
    }
    std::string flipped_package = package;
    flipped_package[100] ^= 0x20;
    const struct {
        const char* what;
        std::string signature;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a flipped package byte", good, flipped_package,
         "the update's signature does not match it"},
        {"another key id", other_id, package, "the update was signed with another key"},
        {"signed by another key", other.signature_document(package, "version:1.4.0"), package,
         "the update was signed with another key"},
        {"a flipped signature byte", flip_in_line(1, 40), package,
         "the update's signature does not match it"},
        {"a truncated signature",
         edited([](auto& l) { l[1] = base64_encode(base64_decode(l[1])->substr(0, 73)); }), package,
         "the update's signature is malformed"},
        {"the last two lines gone", edited([](auto& l) { l.resize(2); }), package,
         "the update's signature is malformed"},
        {"the untrusted comment's prefix tampered",
         edited([](auto& l) { l[0] = "trusted comment: " + l[0].substr(19); }), package,
         "the update's signature is malformed"},
        {"the trusted comment tampered",
         edited([](auto& l) { l[2] = "trusted comment: version:9.9.9"; }), package,
         "the update's trusted comment does not match its signature"},
        {"a wrong trusted comment signature", flip_in_line(3, 7), package,
         "the update's trusted comment does not match its signature"},
        {"an unknown algorithm", edited([](auto& l) {
             auto raw = *base64_decode(l[1]);
             // "EX" is neither of the two known forms, so the document counts as malformed even
             // though its length is right.
             raw[1] = 'X';
             l[1] = base64_encode(raw);
         }),
         package, "the update's signature is malformed"},
        {"bad base64", edited([](auto& l) { l[1][5] = '*'; }), package,
         "the update's signature is malformed"},
        {"an empty document", "", package, "the update's signature is malformed"},
    };
    for (const auto& c : cases) {
        auto verified = verify_signature(public_key, c.signature, c.bytes);
        ASSERT_FALSE(verified) << c.what;
        // Comparing the reason matters as much as the refusal: a document broken by mistake in the
        // test would also be refused, but with another text.
        EXPECT_EQ(verified.error(), c.reason) << c.what;
    }
}

TEST(UpdateSignature, the_untrusted_comment_is_not_signed) {
    TestKey key;
    const std::string package = "bytes";
    auto lines = lines_of(key.signature_document(package, "version:1.0.3"));
    // Neither signature covers this line, so its text is free. Its prefix is not: a document
    // without "untrusted comment: " is refused as malformed in the test above.
    lines[0] = "untrusted comment: anything at all";
    EXPECT_TRUE(verify_signature(*read_public_key(key.configured()), joined(lines), package));
}

TEST(UpdateSignature, keys_that_do_not_read_are_refused) {
    TestKey key;
    const std::string doc = key.key_document();
    // A key line decodes to 42 bytes: two letters, eight of id and 32 of key. "Ed" with 39 more
    // makes 41, one too few; "EX" with 40 has the right length but an unknown algorithm. The last
    // case has a good key line under a wrong comment prefix.
    const std::string cases[] = {
        "",
        "not base64!",
        base64_encode("just one line\n"),
        base64_encode("untrusted comment: x\n" + base64_encode("Ed" + std::string(39, 'k')) + "\n"),
        base64_encode("untrusted comment: x\n" + base64_encode("EX" + std::string(40, 'k')) + "\n"),
        base64_encode("comment: x\n" + lines_of(doc)[1] + "\n"),
    };
    for (const auto& c : cases) EXPECT_FALSE(read_public_key(c)) << c;
}

TEST(UpdateSignature, the_trusted_comment_names_one_version) {
    // Fields may be separated by tabs or spaces, and "version:" has to begin a field, so
    // "myversion:" does not count. Two versions give no answer at all, since choosing one would be
    // a guess.
    const struct {
        const char* comment;
        std::optional<std::string> version;
    } cases[] = {
        {"version:1.2.3", "1.2.3"},
        {"timestamp:1700000000\tfile:quorvane.tar.gz\tversion:1.2.3-beta.1", "1.2.3-beta.1"},
        {"timestamp:1700000000 file:quorvane.tar.gz", std::nullopt},
        {"version:", std::nullopt},
        {"version:1.2.3 version:1.2.4", std::nullopt},
        {"myversion:1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

TEST(UpdateSignature, base64_is_read_strictly) {
    EXPECT_EQ(base64_decode("aGk="), "hi");
    EXPECT_EQ(base64_decode("aGk"), std::nullopt);
    // "l" stands for 37, binary 100101. Two bytes use just the upper four bits of the third
    // character, so the lower two, 01, are left over. With "k", 36 or 100100, they are zero, which
    // leaves one accepted spelling for "hi".
    EXPECT_EQ(base64_decode("aGl="), std::nullopt);  // bits after the last byte
    EXPECT_EQ(base64_decode("aG k"), std::nullopt);
    EXPECT_EQ(base64_decode(""), std::nullopt);
}

// The minisign program's own key and signature verify here.
TEST(UpdateSignature, a_signature_made_by_minisign_verifies) {
    // The program is optional on a build machine, so its absence skips the test instead of failing
    // it.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minisign is not installed";
    quorvane::testing::TempFolder dir;
    const fs::path pk = dir.path() / "key.pub", sk = dir.path() / "key.sec",
                   file = dir.path() / "package.tar.gz";
    quorvane::testing::write_file(file, "the package's bytes");
    // -W makes a key without a password; otherwise the program would ask for one and the test
    // could not run unattended.
    const std::string generate =
        "minisign -G -W -p '" + pk.string() + "' -s '" + sk.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    const std::string sign = "minisign -S -s '" + sk.string() + "' -m '" + file.string() +
                             "' -t 'timestamp:1 version:1.0.3' >/dev/null 2>&1";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The program writes the plain two-line document, while read_public_key() takes the configured
    // form, which is base64 around that whole document.
    auto key = read_public_key(base64_encode(slurp(pk)));
    ASSERT_TRUE(key) << key.error();
    auto comment =
        verify_signature(*key, slurp(fs::path(file.string() + ".minisig")), "the package's bytes");
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(signed_version(*comment), "1.0.3");
    // One byte more must break the signature, which shows that the success above depended on the
    // package's bytes.
    EXPECT_FALSE(verify_signature(*key, slurp(fs::path(file.string() + ".minisig")),
                                  "the package's bytes!"));
}

TEST(UpdateManifest, versions_order_by_semantic_precedence) {
    // Numeric parts compare as numbers, so beta.2 comes before beta.11 and 1.0.2 before 1.0.10,
    // the reverse of their order as text. A prerelease comes before its release.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.2",
                               "1.0.10",      "1.2.0",         "10.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = *app_context::parse_version(ascending[i]);
        auto b = *app_context::parse_version(ascending[i + 1]);
        EXPECT_LT(compare_versions(a, b), 0) << ascending[i] << " < " << ascending[i + 1];
        // The swapped call catches a comparison that answers "less" whichever way round it is
        // asked.
        EXPECT_GT(compare_versions(b, a), 0);
    }
    // Text after "+" has no part in the order, so two builds of one version are equal and neither
    // is an update to the other.
    EXPECT_EQ(compare_versions(*app_context::parse_version("1.0.3+a"),
                               *app_context::parse_version("1.0.3+b")),
              0);
}

TEST(UpdateManifest, the_entry_comes_from_the_platform_or_the_top_level) {
    const auto running = *app_context::parse_version("1.0.2");
    // Every manifest here is valid, and "no update" is a success with an empty value, not an
    // error. With 1.0.2 running, 1.0.2, 1.0.1 and 1.0.2+build.9 all offer nothing. Where there is
    // a platform list, the linux-x86_64 entry is the one taken.
    const struct {
        const char* manifest;
        std::optional<std::string> url;  // none: no update
    } offers[] = {
        {R"({"version":"1.0.3","url":"https://h/top.tar.gz","signature":"s"})",
         "https://h/top.tar.gz"},
        {R"({"version":"1.1.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"s"},"linux-x86_64":{"url":"https://h/linux","signature":"s"}}})",
         "https://h/linux"},
        {R"({"version":"1.0.2","url":"https://h/p","signature":"s"})", std::nullopt},
        {R"({"version":"1.0.1","url":"https://h/p","signature":"s"})", std::nullopt},
        {R"({"version":"1.0.2+build.9","url":"https://h/p","signature":"s"})", std::nullopt},
    };
    for (const auto& c : offers) {
        auto read = read_manifest(c.manifest, running);
        ASSERT_TRUE(read) << c.manifest << ": " << read.error();
        if (!c.url) {
            EXPECT_FALSE(read->has_value()) << c.manifest;
        } else {
            ASSERT_TRUE(read->has_value()) << c.manifest;
            EXPECT_EQ((*read)->url, *c.url);
        }
    }
    // A newer version does not help when the rest is unusable. A platform list without
    // linux-x86_64 is an error, not "no update", and so are a repeated "version" key and notes
    // that are not text.
    const char* refused[] = {
        "not json",
        "[]",
        R"({"url":"https://h/p","signature":"s"})",
        R"({"version":"one","url":"https://h/p","signature":"s"})",
        R"({"version":"1.0.3","signature":"s"})",
        R"({"version":"1.0.3","platforms":{"darwin-aarch64":{"url":"https://h/p","signature":"s"}}})",
        R"({"version":"1.0.3","version":"1.0.4","url":"https://h/p","signature":"s"})",
        R"({"version":"1.0.3","url":"https://h/p","signature":"s","notes":5})",
    };
    for (const char* manifest : refused) {
        auto read = read_manifest(manifest, running);
        ASSERT_FALSE(read) << manifest;
        // Just the beginning is fixed, which leaves room for a detail after it.
        EXPECT_TRUE(read.error().starts_with(kNoValidManifest)) << read.error();
    }
}

}  // namespace
}  // namespace quorvane::updates
