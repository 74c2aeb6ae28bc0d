// The words the grammar readers look for first at a position, apart from
// the keys of the CLDR tables: shared by the readers and by the sieve that
// decides where each reader is asked, so that the two cannot drift apart.
#pragma once

#include <array>
#include <string_view>

#include "cldr.hpp"

namespace quorvane_parser::grammar::entry {

using namespace std::string_view_literals;

struct DayWord {
    std::string_view word;
    int days;
};
// Relative days the tables lack.
inline constexpr std::array kOwnRelativeDays{DayWord{"大前天", -3}, DayWord{"大後天", 3}, DayWord{"大后天", 3},
                                             DayWord{"後天", 2},    DayWord{"tmr", 1},    DayWord{"tmrw", 1},
                                             DayWord{"tmw", 1}};

struct WeekPrefix {
    std::string_view text;
    int weeks;
};
// 再下周一, 下下周一, 上上周五: a lead before a CJK week phrase.
inline constexpr std::array kWeekLeads{WeekPrefix{"再", 1}, WeekPrefix{"下", 1}, WeekPrefix{"上", -1}};
// 下周三, 上星期天.
inline constexpr std::array kChineseWeeks{WeekPrefix{"下星期", 1},  WeekPrefix{"下周", 1},  WeekPrefix{"下週", 1},
                                          WeekPrefix{"上星期", -1}, WeekPrefix{"上周", -1}, WeekPrefix{"上週", -1}};
// 来週(の)水曜(日), 先週金曜日.
inline constexpr std::array kJapaneseWeeks{WeekPrefix{"来週", 1}, WeekPrefix{"先週", -1}};
// 다음 주 월요일, 지난주 금요일.
inline constexpr std::array kKoreanWeeks{WeekPrefix{"다음", 1}, WeekPrefix{"지난", -1}};

struct WeekdayWord {
    std::string_view text;
    unsigned weekday;
};
// Inflected and colloquial weekday names the tables lack.
inline constexpr std::array<WeekdayWord, 12> kOtherWeekdays{{{"пятницу", 5}, {"субботу", 6}, {"среду", 3},
                                                             {"星期天", 7}, {"礼拜一", 1}, {"礼拜二", 2},
                                                             {"礼拜三", 3}, {"礼拜四", 4}, {"礼拜五", 5},
                                                             {"礼拜六", 6}, {"礼拜日", 7}, {"礼拜天", 7}}};

inline constexpr std::array kPortugueseNext{"próxima"sv, "proxima"sv};
inline constexpr std::array kPortugueseWeekdays{WeekdayWord{"segunda", 1}, WeekdayWord{"terça", 2},
                                                WeekdayWord{"quarta", 3}, WeekdayWord{"quinta", 4},
                                                WeekdayWord{"sexta", 5}};

// Chinese numerals of a day of the month (十五日).
inline constexpr std::u32string_view kDayNumerals = U"一二三四五六七八九十";

// Words that make a day period alone say a time ("this evening").
inline constexpr std::array kTimeLeads{"this"sv, "esta"sv,  "este"sv,   "ce"sv,
                                       "cet"sv,  "cette"sv, "diesen"sv, "heute"sv};

struct EarlyPeriod {
    std::string_view word;
    cldr::DayPeriod period;
    bool alone;
    bool needs_night;
};
// Day periods read before the table's, which has them otherwise or not at all.
inline constexpr std::array kEarlyPeriods{EarlyPeriod{"tonight", cldr::DayPeriod::Night1, true, false},
                                          EarlyPeriod{"夜", cldr::DayPeriod::Night1, false, true},
                                          EarlyPeriod{"tarde", cldr::DayPeriod::Afternoon1, false, false}};

}  // namespace quorvane_parser::grammar::entry
