// Test keys, signatures and packages made at test time: an Ed25519 key pair
// from OpenSSL, signatures written in the minisign text format, and gzip
// tars written with libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updates/phase.hpp"
#include "updates/signature.hpp"

namespace quorvane::updates {
// Phases print as the page receives them.
inline void PrintTo(const Phase& phase, std::ostream* out) {
    *out << phase.to_json().dump();
}
}  // namespace quorvane::updates

namespace quorvane::updates::testing {

// A file with its folders; executable when asked.
inline void put_file(const std::filesystem::path& path, const std::string& text,
                     bool executable = false) {
    // parent_path() must not be empty here, so callers pass a path with at least one folder in it.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before its mode is changed. An existing file is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Replaces the whole mode with 0700 instead of adding an execute bit.
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// An install root under `parent` holding `version` as current.
inline std::filesystem::path make_install_root(const std::filesystem::path& parent,
                                               const std::string& version) {
    // The folder's name is fixed, so a parent can hold one such root. A second call with the same
    // parent throws at create_symlink, because "current" is already there.
    const std::filesystem::path root = parent / "quorvane";
    put_file(root / "versions" / version / "bin" / "quorvane", "#!/bin/sh\n", true);
    put_file(root / "versions" / version / "VERSION", version + "\n");
    // A relative target, the same form the tests expect after an install, so that they can compare
    // the link before and after.
    std::filesystem::create_symlink(std::filesystem::path("versions") / version, root / "current");
    return root;
}

// A signer for one test: a fresh key pair with a random id, and the documents that minisign would
// write with it. The pair is made anew for each object, so nothing signed by one verifies under
// another.
class TestKey {
public:
    TestKey() : pkey_(nullptr, &EVP_PKEY_free) {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and does not
        // compile in a constructor.
        EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &made), 1);
        // From here the key belongs to pkey_, which frees it with the object.
        pkey_.reset(made);
        // The id is random and not derived from the key, so a document can carry one signer's id
        // over another's signature.
        RAND_bytes(id_.data(), static_cast<int>(id_.size()));
    }

    std::array<std::uint8_t, 8>& id() { return id_; }

    std::string raw_public() const {
        std::string out(32, '\0');
        std::size_t length = out.size();
        EVP_PKEY_get_raw_public_key(pkey_.get(), reinterpret_cast<unsigned char*>(out.data()),
                                    &length);
        return out;
    }

    std::string sign_raw(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message
        // in a single EVP_DigestSign call.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey_.get());
        std::string out(64, '\0');
        std::size_t length = out.size();
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return out;
    }

    // The two-line public key document and the configured form of it.
    std::string key_document() const {
        // The encoded part is 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters without
        // padding.
        return "untrusted comment: minisign public key test\n" +
               base64_encode("Ed" + id_text() + raw_public()) + "\n";
    }
    // The key line is already base64, so the key's bytes end up encoded twice.
    std::string configured() const { return base64_encode(key_document()); }

    // The four-line signature document over `bytes`.
    std::string signature_document(std::string_view bytes, const std::string& trusted_comment,
                                   bool prehashed = true) const {
        // Holds what is really signed: the bytes themselves, or their 64-byte BLAKE2b-512 digest
        // when prehashed.
        std::string message(bytes);
        if (prehashed) {
            unsigned char digest[64];
            unsigned int length = 0;
            EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_blake2b512(), nullptr);
            message.assign(reinterpret_cast<const char*>(digest), length);
        }
        const std::string sig = sign_raw(message);
        // The second signature covers the raw first signature followed by the comment's text
        // without its "trusted comment: " prefix. That binds the comment to this package, so it
        // cannot be moved to another one.
        const std::string global = sign_raw(sig + trusted_comment);
        return "untrusted comment: signature from the test key\n" +
               base64_encode(std::string(prehashed ? "ED" : "Ed") + id_text() + sig) +
               "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
    }
    // As a manifest carries it.
    std::string manifest_signature(std::string_view bytes, const std::string& version) const {
        // One more layer of base64 puts the four lines into a single JSON string without line
        // breaks. A tab separates the fields of the comment.
        return base64_encode(signature_document(bytes, "timestamp:1700000000\tversion:" + version));
    }

private:
    std::string id_text() const {
        // The size is passed because a random id can contain a zero byte, which would cut a plain
        // C string short.
        return std::string(reinterpret_cast<const char*>(id_.data()), id_.size());
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey_;
    std::array<std::uint8_t, 8> id_{};
};

// One entry of a test tarball.
struct TarEntry {
    // The defaults make {path, content} an ordinary file with mode 0644, so a test spells out just
    // what is unusual in its entry.
    TarEntry(std::string path_, std::string content_ = {}, mode_t type_ = AE_IFREG,
             int perm_ = 0644, std::string link_ = {}, bool hard_ = false)
        : path(std::move(path_)),
          content(std::move(content_)),
          type(type_),
          perm(perm_),
          link(std::move(link_)),
          hard(hard_) {}
    std::string path;
    std::string content;
    mode_t type;
    int perm;
    std::string link;  // a symlink's target, or a hard link's path
    bool hard;
};

// Packs the entries in the order given and answers the gzip bytes. Paths and link targets go in as
// they are, with ".." or a leading slash, which the refusal tests rely on.
inline std::string tarball(const std::vector<TarEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              &archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    // No time in the gzip header: the same entries make the same bytes.
    archive_write_set_options(a.get(), "gzip:!timestamp");
    // The compressed result has to fit in these 64 MiB. The big test files get by with far less,
    // since they repeat one letter.
    std::vector<char> buffer(64u << 20);
    size_t used = 0;
    archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_filetype(entry.get(), e.type);
        archive_entry_set_perm(entry.get(), e.perm);
        // A hard link keeps the type of a regular file, so it is tested first, and the conditions
        // below have to exclude it by name.
        if (e.hard)
            archive_entry_set_hardlink(entry.get(), e.link.c_str());
        else if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry.get(), e.link.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry.get(), makedev(1, 3));
        // The size in the header must agree with the data that follows. Links, folders and devices
        // have none, so theirs is 0.
        archive_entry_set_size(entry.get(), e.type == AE_IFREG && !e.hard
                                                ? static_cast<la_int64_t>(e.content.size())
                                                : 0);
        archive_write_header(a.get(), entry.get());
        if (e.type == AE_IFREG && !e.hard)
            archive_write_data(a.get(), e.content.data(), e.content.size());
    }
    // Closing writes out what gzip still holds and the end of the archive, so "used" has its final
    // value only after this.
    archive_write_close(a.get());
    return std::string(buffer.data(), used);
}

// A well-formed package of `version` under the top folder the release
// names, with `extra` entries after its own.
inline std::string package_of(const std::string& version, std::vector<TarEntry> extra = {},
                              std::optional<std::string> version_file = std::nullopt) {
    const std::string top = "quorvane-" + version + "-linux-x86_64";
    // Folders come before the files in them. Without extras this makes six entries, a number the
    // cap test counts on.
    std::vector<TarEntry> entries = {
        {top, "", AE_IFDIR, 0755},
        {top + "/bin", "", AE_IFDIR, 0755},
        {top + "/bin/quorvane", "#!/bin/sh\necho " + version + "\n", AE_IFREG, 0755},
        {top + "/VERSION", version_file.value_or(version + "\n"), AE_IFREG, 0644},
        {top + "/share", "", AE_IFDIR, 0755},
        {top + "/share/readme.txt", "notes for " + version, AE_IFREG, 0644},
    };
    for (auto& e : extra) {
        // Extra paths always land under the top folder, so "../../x" becomes top + "/../../x". A
        // test that needs an entry outside it calls tarball() directly.
        e.path = top + "/" + e.path;
        entries.push_back(std::move(e));
    }
    return tarball(entries);
}

}  // namespace quorvane::updates::testing
