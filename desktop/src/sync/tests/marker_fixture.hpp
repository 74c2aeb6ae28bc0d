// A notebook folder of its own, the test program's one diagnostic log, and
// crash points armed to fail the n-th write from now.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync::testing {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

class MarkerTest : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    fs::path data = dir.path();
    fs::path notebook = data / "quorvane.db";

    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        diag::installed()->forget_counts_for_tests();
        log_start_ = log().size();
    }
    void TearDown() override { quorvane_support::faults::disarm(); }

    // The n-th crash point from now fails with `err`.
    void fail_point(std::uint64_t n, int err = EIO) {
        quorvane_support::faults::Plan plan;
        plan.fail_at = n;
        plan.fail_errno = err;
        quorvane_support::faults::arm(plan);
    }
    // What this test logged.
    std::string logged() const { return log().substr(log_start_); }
    static unsigned mode_of(const fs::path& p) {
        struct stat info {};
        return ::stat(p.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0u;
    }

private:
    static std::string log() { return read_file(diag::installed()->folder() / "diagnostic.log"); }
    std::size_t log_start_ = 0;
};

}  // namespace quorvane::sync::testing
