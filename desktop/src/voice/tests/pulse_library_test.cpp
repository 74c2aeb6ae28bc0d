/*
 * Checks that the PulseAudio client libraries load with a working function table, and that a
 * failed load names the library at fault.
 */
#include "voice/pulse_library.hpp"

#include <gtest/gtest.h>

namespace quorvane::voice {
namespace {

TEST(PulseLibrary, the_systems_libraries_have_every_function_the_source_calls) {
    std::string why;
    const PulseLibrary* pulse = pulse_library(&why);
    ASSERT_NE(pulse, nullptr) << why;
    EXPECT_STREQ(pulse->strerror(PA_ERR_NOENTITY), "No such entity");
}

TEST(PulseLibrary, a_missing_library_is_refused_with_its_name) {
    struct Case {
        const char* simple;
        const char* pulse;
        const char* named;
    };
    // Each pair joins one real library name with one invented name, in either position, so the
    // message has to name the library that failed and not simply the first.
    for (const Case& c : {Case{"libquorvane-no-simple.so.0", "libpulse.so.0", "libquorvane-no-simple.so.0"},
                          Case{"libpulse-simple.so.0", "libquorvane-no-pulse.so.0", "libquorvane-no-pulse.so.0"}}) {
        std::string why;
        EXPECT_FALSE(open_pulse_library(c.simple, c.pulse, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace quorvane::voice
