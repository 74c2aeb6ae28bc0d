/*
 * Checks that a file's digest is computed once and reused for as long as its size and modification
 * time stay the same. Each test works on a file or pipe in its own temporary folder and compares
 * the memo's answer with a digest taken straight from the bytes. The count of files hashed tells a
 * remembered answer from a fresh read, since both can return the same text.
 */
#include "models/hash_memo.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "models/digest.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::models {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

class Memo : public ::testing::Test {
protected:
    TempFolder temp;
    HashMemo memo;
    // Built from temp.path(), so it must stay declared after temp: members are initialized in
    // declaration order.
    fs::path file = temp.path() / "model.bin";

    static std::string digest_of(const std::string& bytes) {
        Sha256 sha;
        sha.update(bytes.data(), bytes.size());
        return sha.hex_final();
    }
    void set_mtime(long seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
};

TEST_F(Memo, the_empty_file_and_a_large_one_have_their_known_digests) {
    write_file(file, "");
    EXPECT_EQ(*sha256_of(file), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string large(3 * 256 * 1024 + 17, 'a');  // several reads and a short last one
    write_file(file, large);
    EXPECT_EQ(*memo.sha256(file), digest_of(large));
    EXPECT_EQ(sha256_of(temp.path() / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST_F(Memo, concurrent_reads_hash_a_file_once) {
    const std::string bytes(8 * 1024 * 1024, 'q');
    write_file(file, bytes);
    std::vector<std::future<std::string>> readers;
    // std::launch::async puts each reader on its own thread. A reader that arrives after the hash
    // has finished is answered from the memo, so the count is 1 however the threads interleave.
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, [&] { return *memo.sha256(file); }));
    for (auto& reader : readers) EXPECT_EQ(reader.get(), digest_of(bytes));
    EXPECT_EQ(memo.files_hashed(), 1u);
}

TEST_F(Memo, a_new_size_or_time_or_a_forget_hashes_again_and_nothing_else_does) {
    write_file(file, "one");
    set_mtime(1'000);
    EXPECT_EQ(*memo.sha256(file), digest_of("one"));
    EXPECT_EQ(*memo.sha256(file), digest_of("one"));
    EXPECT_EQ(memo.files_hashed(), 1u);

    write_file(file, "two");  // same size, same time: taken for the same file
    // Writing moved the modification time to now. Setting it back makes size (3 bytes) and time
    // equal to the remembered ones, so the stale digest of "one" is expected.
    set_mtime(1'000);
    EXPECT_EQ(*memo.sha256(file), digest_of("one"));
    set_mtime(2'000);
    EXPECT_EQ(*memo.sha256(file), digest_of("two"));
    EXPECT_EQ(memo.files_hashed(), 2u);

    memo.forget(file);
    EXPECT_EQ(*memo.sha256(file), digest_of("two"));
    EXPECT_EQ(memo.files_hashed(), 3u);
}

// Writes `text` into the pipe once a reader has it open; gives up after a
// few seconds when nobody reads.
bool feed(const fs::path& pipe, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        // With O_NONBLOCK, opening a pipe for writing fails while no reader has it open, instead
        // of blocking. That lets the loop retry and keep its deadline. Closing the descriptor
        // after the write gives the reader its end of file.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool written =
                ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            return written;
        }
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(Memo, a_file_changed_while_it_is_hashed_is_answered_but_not_kept) {
    // A pipe's modification time moves when it is written to, which happens
    // while the memo reads it. Its time is then set back: a memo that kept
    // the first digest would answer it again without reading.
    const fs::path pipe = temp.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(::stat(pipe.c_str(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
    auto writer = std::async(std::launch::async, [&] { return feed(pipe, "streamed"); });
    EXPECT_EQ(*memo.sha256(pipe), digest_of("streamed"));
    EXPECT_TRUE(writer.get());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, pipe.c_str(), times, 0), 0);

    // Different text tells the two outcomes apart: a kept digest would answer for "streamed", and
    // with no reader this feed would time out and return false.
    auto again = std::async(std::launch::async, [&] { return feed(pipe, "again"); });
    EXPECT_EQ(*memo.sha256(pipe), digest_of("again"));
    EXPECT_TRUE(again.get());
    EXPECT_EQ(memo.files_hashed(), 2u);
}

TEST_F(Memo, a_file_without_metadata_is_answered_without_the_memo) {
    const auto missing = memo.sha256(temp.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    // A failed lookup is not counted as a hash.
    EXPECT_EQ(memo.files_hashed(), 0u);
}

}  // namespace
}  // namespace quorvane::models
