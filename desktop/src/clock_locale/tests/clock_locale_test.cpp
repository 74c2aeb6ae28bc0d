#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "clock_locale/clock_locale.hpp"
#include "test_child.hpp"

namespace quorvane::clock_locale {
namespace {

TEST(ClockLocale, posix_locale_names_become_language_tags) {
    struct Case {
        const char* locale;
        HourCycle cycle;
        std::optional<std::string> tag;
    };
    const Case cases[] = {
        {"en_US.UTF-8", HourCycle::None, "en-US"},
        {"en_US", HourCycle::H23, "en-US-u-hc-h23"},
        {"fr_FR.UTF-8", HourCycle::H12, "fr-FR-u-hc-h12"},
        {"zh-Hans_CN", HourCycle::None, "zh-Hans-CN"},
        {"es_419", HourCycle::None, "es-419"},
        {"en_US_POSIX", HourCycle::None, "en-US-posix"},
        {"sr_RS@latin", HourCycle::None, "sr-RS-latin"},
        {"de_DE@euro", HourCycle::None, "de-DE"},
        {"C.UTF-8", HourCycle::H23, std::nullopt},
        {"POSIX", HourCycle::None, std::nullopt},
        {"e_US", HourCycle::None, std::nullopt},
        {"english", HourCycle::None, std::nullopt},
        {"en_US_ABCD", HourCycle::None, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_for(c.locale, c.cycle), c.tag) << c.locale;
}

// The one conversion every reader of the environment's locale uses: the
// case of each subtag is normalised whatever the variable held.
TEST(ClockLocale, language_tags_take_the_canonical_case_and_drop_what_is_not_a_subtag) {
    struct Case {
        const char* locale;
        std::optional<std::string> tag;
    };
    const Case cases[] = {
        {"EN_us", "en-US"},
        {"en_GB.UTF-8@euro", "en-GB"},
        {"pt_BR.utf8", "pt-BR"},
        {"DE", "de"},
        {"zh_hant_tw", "zh-Hant-TW"},
        {"ca_ES@valencia", "ca-ES-valencia"},
        {"", std::nullopt},
        {"C", std::nullopt},
        {".UTF-8", std::nullopt},
        {"en_US!", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language_tag(c.locale), c.tag) << c.locale;
}

TEST(ClockLocaleChild, warms_up_and_exits) {
    if (std::getenv("QUORVANE_CLOCK_CHILD") == nullptr) GTEST_SKIP() << "only runs as a child of the clock tests";
    warm_up();
    // An exit status of its own: a filter that selects no test (or a skip)
    // also ends the program with 0.
    std::exit(7);
}

// The warm-up's reading of the desktop settings loads modules; an exit that
// races it must still end cleanly.
TEST(ClockLocale, an_exit_right_after_the_warm_up_is_clean) {
    for (int run = 0; run < 20; ++run) {
        const int status =
            quorvane::testing::run_test_in_child("ClockLocaleChild.warms_up_and_exits", {"QUORVANE_CLOCK_CHILD=1"});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "run " << run << ", wait status " << status;
    }
}

}  // namespace
}  // namespace quorvane::clock_locale
