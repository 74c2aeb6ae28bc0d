// Over every test of this program that stands the in-memory relay in for the
// service: no op id reaches it twice with different bodies. An op id names
// one op's sealed bytes, so a second body means the sync code sealed one op
// twice differently or reused an id; the test that did it is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_relay.hpp"

namespace {

using quorvane::testing::FakeRelay;

std::vector<std::string>& tests_offering_second_bodies() {
    static std::vector<std::string> names;
    return names;
}

class SecondBodyWatch : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { before_ = FakeRelay::second_bodies_in_process(); }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (FakeRelay::second_bodies_in_process() != before_) {
            tests_offering_second_bodies().push_back(std::string(test.test_suite_name()) + "." + test.name());
        }
    }
    std::uint64_t before_ = 0;
};

class NoSecondBodies : public ::testing::Environment {
    void TearDown() override {
        std::string names;
        for (const auto& name : tests_offering_second_bodies()) names += " " + name;
        EXPECT_TRUE(tests_offering_second_bodies().empty()) << "op ids offered with a second body in:" << names;
    }
};

const bool second_body_watch_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SecondBodyWatch);
    ::testing::AddGlobalTestEnvironment(new NoSecondBodies);
    return true;
}();

}  // namespace
