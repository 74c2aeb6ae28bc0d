/*
 * Checks how a take's language and model are picked from the installed variants, when a model is
 * offered for download, how a device locale shrinks to a language code, and how catalogue keys are
 * looked up. The table test feeds the answer of take_language into choose_model, so a row pins
 * both steps and their order. Variants are filled from the live catalogue, so a change to its
 * languages, ranks or detection flags can move these expectations.
 */
#include "quorvane_stt/policy.hpp"

#include <gtest/gtest.h>

#include "quorvane_stt/catalogue.hpp"

namespace {

using namespace quorvane_stt::policy;
using quorvane_stt::catalogue::kCatalogue;
using quorvane_stt::catalogue::model_for;

// The installed variant of a catalogue model; "!" before the key: installed
// but too large for this machine.
InstalledVariant variant(std::string_view entry) {
    // An entry must be non-empty, since front() needs a character, and must name a catalogue key
    // once the mark is cut off: the lookup compares bytes, and the fields below are read through
    // its result.
    const bool fits = entry.front() != '!';
    if (!fits) entry.remove_prefix(1);
    const auto* model = model_for(entry);
    EXPECT_NE(model, nullptr) << entry;
    InstalledVariant v;
    v.key = std::string(model->key);
    v.languages.assign(model->languages.begin(), model->languages.end());
    v.automatic_languages.assign(model->automatic_languages.begin(),
                                 model->automatic_languages.end());
    v.rank = model->rank;
    v.auto_detects_language = model->auto_detects_language;
    v.fits = fits;
    return v;
}

using Opt = std::optional<std::string_view>;
using Heard = std::optional<std::string>;

// An empty language or preferred means the user set none. The expected heard can hold a value even
// when the choice is a refusal: the row with the too large parakeet-v3 expects Unavailable
// together with "en".
struct Case {
    const char* name;
    std::vector<std::string_view> installed;
    Opt language;
    Opt preferred;
    std::vector<std::string> device;
    ModelChoice choice;  // of choose_model over the heard language
    Heard heard;
};

// A preferred model that cannot serve the language gives way to a whisper model. With parakeet-v3
// as the other installed model, the German row expects NothingInstalled rather than a substitute.
TEST(Policy, chooses_the_model_and_the_language_of_a_take) {
    const Case cases[] = {
        {"nothing installed", {}, {}, {}, {}, choice::NothingInstalled{}, {}},
        {"whisper-base alone serves French by best_whisper",
         {"whisper-base"},
         "fr",
         {},
         {},
         choice::Use{"whisper-base"},
         "fr"},
        {"parakeet-v2 alone with a French device listens for English",
         {"parakeet-v2"},
         {},
         {},
         {"fr-FR"},
         choice::Use{"parakeet-v2"},
         "en"},
        {"preferred parakeet-v2 for German falls to whisper-small",
         {"whisper-small", "parakeet-v2"},
         "de",
         "parakeet-v2",
         {},
         choice::Substituted{"whisper-small", "parakeet-v2", "de"},
         "de"},
        {"preferred parakeet-v2 for German with no whisper",
         {"parakeet-v3", "parakeet-v2"},
         "de",
         "parakeet-v2",
         {},
         choice::NothingInstalled{"de"},
         "de"},
        {"preferred model not installed",
         {"whisper-small"},
         {},
         "whisper-turbo",
         {},
         choice::Unavailable{"whisper-turbo", false},
         {}},
        {"preferred key outside the catalogue",
         {"whisper-small"},
         {},
         "tiny",
         {},
         choice::Unavailable{"tiny", false},
         {}},
        {"preferred model installed but too large",
         {"!parakeet-v3", "whisper-base"},
         {},
         "parakeet-v3",
         {},
         choice::Unavailable{"parakeet-v3", true},
         "en"},
        {"AUTO is a model key",
         {"whisper-small"},
         {},
         "AUTO",
         {},
         choice::Unavailable{"AUTO", false},
         {}},
        {"auto is no preference",
         {"whisper-small"},
         {},
         " auto ",
         {},
         choice::Use{"whisper-small"},
         {}},
        {"FR is lower-cased", {"whisper-small"}, "FR", {}, {}, choice::Use{"whisper-small"}, "fr"},
        {"the automatic choice prefers the higher rank",
         {"whisper-small", "whisper-turbo", "parakeet-v3"},
         "es",
         {},
         {},
         choice::Use{"parakeet-v3"},
         "es"},
        {"no language: the best detecting model",
         {"whisper-small", "whisper-turbo", "parakeet-v2"},
         {},
         {},
         {},
         choice::Use{"whisper-turbo"},
         {}},
        {"a model that does not fit is passed over",
         {"!whisper-turbo", "whisper-small"},
         {},
         {},
         {},
         choice::Use{"whisper-small"},
         {}},
        {"parakeet-v3 with a Spanish device",
         {"parakeet-v3", "parakeet-v2"},
         {},
         {},
         {"es_ES"},
         choice::Use{"parakeet-v3"},
         "es"},
        {"an empty first device language counts as none",
         {"parakeet-v3"},
         {},
         {},
         {"", "de-DE"},
         choice::Use{"parakeet-v3"},
         "en"},
    };
    for (const auto& c : cases) {
        std::vector<InstalledVariant> installed;
        for (auto entry : c.installed) installed.push_back(variant(entry));
        const auto heard = take_language(c.language, c.preferred, installed, c.device);
        EXPECT_EQ(heard, c.heard) << c.name;
        // The view points into heard, which therefore has to outlive the choose_model call. For
        // parakeet-v2 with an "fr-FR" device, heard is "en", and the model is then chosen for
        // "en".
        const Opt heard_view = heard ? Opt(*heard) : Opt();
        EXPECT_EQ(choose_model(heard_view, c.preferred, installed), c.choice) << c.name;
    }
}

TEST(Policy, choose_model_lower_cases_and_treats_blank_as_none) {
    const std::vector<InstalledVariant> installed = {variant("whisper-small")};
    EXPECT_EQ(choose_model("  FR ", {}, installed), ModelChoice(choice::Use{"whisper-small"}));
    EXPECT_EQ(choose_model("   ", "  ", installed), ModelChoice(choice::Use{"whisper-small"}));
    // A language the installed model does not serve is reported back in the choice, which sets
    // this result apart from the NothingInstalled without a language in the table above.
    EXPECT_EQ(choose_model("it", {}, installed), ModelChoice(choice::NothingInstalled{"it"}));
}

// The copy shares every field but the key, so rank cannot decide. The variant expected to win
// stands second in the list, which shows that the key decides and not the installation order.
TEST(Policy, equal_ranks_go_to_the_key_that_sorts_first) {
    auto b = variant("whisper-small");
    auto a = b;
    a.key = "whisper-a";
    const std::vector<InstalledVariant> installed = {b, a};
    EXPECT_EQ(best_whisper(std::nullopt, installed), "whisper-a");
}

TEST(Policy, fit_is_at_most_half_the_memory) {
    const std::uint64_t peak = model_for("whisper-base")->peak_bytes();
    EXPECT_EQ(peak, 240'123'904u);
    EXPECT_EQ(offered(true, {}, peak, 2 * peak, 1, UINT64_MAX), Fit(fit::Fits{}));
    // Half of an odd memory size rounds down: (2 * peak + 1) / 2 is peak, so a need of peak + 1 is
    // one byte too many. The refusal carries the need first and the limit second.
    EXPECT_EQ(offered(true, {}, peak + 1, 2 * peak + 1, 1, UINT64_MAX),
              Fit(fit::TooMuchMemory{peak + 1, peak}));
    EXPECT_EQ(offered(true, {}, peak, 0, 1, UINT64_MAX), Fit(fit::TooMuchMemory{peak, 0}));
    // Several refusals apply at once here, as memory is 0 and a download of 1 exceeds the limit of
    // 0. The platform is reported first, and the next line shows the allowlist coming before both
    // sizes.
    EXPECT_EQ(offered(false, "m1", peak, 0, 1, 0), Fit(fit::NotOnThisPlatform{}));
    EXPECT_EQ(offered(true, "m1", peak, 0, 1, 0), Fit(fit::NotAllowlisted{"m1"}));
    EXPECT_EQ(offered(true, {}, 1, 4, 10, 9), Fit(fit::TooLargeToDownload{10, 9}));
}

// The code is what stands before the first "-", "_" or ".", trimmed and lower-cased, so " DE.UTF-8
// " gives "de". Nothing is left of "-x", which gives none, and an empty first entry is not skipped
// in favour of "fr".
TEST(Policy, device_language_reduces_to_its_base_code) {
    struct {
        std::vector<std::string> device;
        std::optional<std::string> first;
    } cases[] = {
        {{"en-US"}, "en"},      {{"zh-Hant_TW"}, "zh"}, {{"pt_BR"}, "pt"},
        {{" DE.UTF-8 "}, "de"}, {{}, std::nullopt},     {{"", "fr"}, std::nullopt},
        {{"-x"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_language(c.device), c.first) << ::testing::PrintToString(c.device);
    const std::vector<std::string> french = {"fr-CA"};
    // The indices rely on the catalogue's order: entry 3 must list French and entry 4 must not, so
    // that the second falls back to "en".
    EXPECT_EQ(default_language(kCatalogue[3].languages, french), "fr");
    EXPECT_EQ(default_language(kCatalogue[4].languages, french), "en");
}

TEST(Catalogue, keys_match_byte_for_byte_and_peaks_use_the_override) {
    EXPECT_EQ(model_for("WHISPER-BASE"), nullptr);
    EXPECT_EQ(model_for(" whisper-base"), nullptr);
    // ASSERT ends the test here on a null result, before the next line reads through the pointer.
    ASSERT_NE(model_for("parakeet-v2"), nullptr);
    EXPECT_EQ(model_for("parakeet-v2")->peak_bytes(), 1'370'488'832u);
    EXPECT_EQ(model_for("whisper-turbo")->peak_bytes(), 878'706'688u);
    // A SHA-256 digest is 32 bytes, so 64 characters in hex; the length alone is checked.
    for (const auto& model : kCatalogue) EXPECT_EQ(model.sha256.size(), 64u) << model.key;
}

}  // namespace
