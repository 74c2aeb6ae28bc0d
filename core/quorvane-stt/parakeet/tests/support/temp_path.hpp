// A file name under the test temp folder that no other test process uses:
// the plain and the sanitized runs of one test can run at the same time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace parakeet_testing {

inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + std::to_string(::getpid()) + "-" + name;
}

}  // namespace parakeet_testing
