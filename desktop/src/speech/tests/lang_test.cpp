/*
 * Checks that Lang::of cuts, folds and rejects codes as its table of cases says, and that code()
 * and of() undo each other.
 */
#include "speech/lang.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::speech {
namespace {

TEST(DictationLang, CodesAreCutAtTheFirstSeparatorAndLowerCased) {
    struct Case {
        std::optional<std::string_view> code;
        std::optional<Lang> want;
    };
    // The refusals cover wrong lengths, an unlisted pair ("it"), a space that is no separator, and
    // an accented letter that makes "\xC3\xA9n" three bytes long.
    const Case cases[] = {
        {"en", Lang{Lang::en}},         {"en-US", Lang{Lang::en}},     {"EN", Lang{Lang::en}},
        {"pt_BR", Lang{Lang::pt}},      {"Zh-Hant-TW", Lang{Lang::zh}}, {"ko_KR-x", Lang{Lang::ko}},
        {"es", Lang{Lang::es}},         {"fr", Lang{Lang::fr}},         {"de", Lang{Lang::de}},
        {"ru", Lang{Lang::ru}},         {"ja", Lang{Lang::ja}},
        {std::nullopt, std::nullopt},   {"", std::nullopt},             {"-US", std::nullopt},
        {"eng", std::nullopt},          {"e", std::nullopt},            {"it", std::nullopt},
        {" en", std::nullopt},          {"en US", std::nullopt},        {"\xC3\xA9n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lang::of(c.code), c.want) << (c.code ? std::string(*c.code) : "(none)");
    }
}

TEST(DictationLang, EveryLanguageNamesItsOwnCode) {
    // Walking the ids by number catches a code table whose order has drifted from the enum.
    for (int i = 0; i < Lang::count; ++i) {
        const Lang lang{static_cast<Lang::Id>(i)};
        EXPECT_EQ(Lang::of(lang.code()), lang);
    }
    EXPECT_EQ(Lang::of(std::optional<std::string>("de-AT")), Lang{Lang::de});
}

}  // namespace
}  // namespace quorvane::speech
