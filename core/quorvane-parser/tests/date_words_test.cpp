#include "date_words.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "normalize.hpp"

namespace {

namespace words = quorvane_parser::words;
namespace normalize = quorvane_parser::normalize;

// The tables share one value type, so a bound kept per type rather than per
// table would be fixed by whichever table is asked first. The child process
// starts with none asked, so the month name really comes first.
TEST(DateWords, a_long_spelled_number_is_read_after_a_month_name_was_looked_up) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool month = words::is_month_name("mai");
            const bool read = normalize::normalize("am siebenundzwanzigsten Mai").text == "am 27 Mai";
            std::exit(month && read ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
