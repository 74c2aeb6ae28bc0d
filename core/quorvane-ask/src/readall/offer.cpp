/*
 * Finds how many notes a read-all can cover within the call limit, and fills in the texts that
 * offer it. Pricing tries all the notes first, then searches for the largest smaller take that
 * still fits, previewing the real request for each size it tries. The texts come in two sets,
 * chosen by whether fewer notes are shown than the scope holds, the same comparison that goes into
 * the price.
 */
#include "readall/offer.hpp"

#include <set>

#include "localization/render.hpp"
#include "quorvane_ask/localization/lines.hpp"
#include "readall/counts.hpp"
#include "readall/request.hpp"

namespace quorvane_ask::readall::offer {

namespace {

namespace picks = localization::picks;

struct Size {
    std::uint32_t calls = 1;
    std::uint32_t shown = 0;
};

bool answers_directly(plan::ReadAllMeasure m) {
    return m == plan::ReadAllMeasure::Summary || m == plan::ReadAllMeasure::State;
}

// A direct answer may hold fewer notes than it was given: it then reads
// only those.
Size size_of(const plan::ReadAllPlan& plan, std::string_view question,
             const std::vector<ChatMessage>& history, const std::vector<lines::LeanNote>& notes,
             std::uint32_t call_tokens, std::uint32_t shown) {
    const auto p = request::preview(plan, question, notes, history, call_tokens);
    if (answers_directly(plan.measure) && p.answer_notes.size() < notes.size())
        shown = counts::capped_u32(p.answer_notes.size());
    return {p.calls, shown};
}

std::optional<ReadAllPrice> priced(const Size& s, std::uint32_t total) {
    if (s.shown == 0) return std::nullopt;
    return ReadAllPrice{s.shown, s.calls, s.shown < total};
}

localization::Counts counts_of(std::uint32_t shown, std::uint32_t total, std::uint32_t calls) {
    return {{"m", shown}, {"n", total}, {"k", calls}};
}

}  // namespace

// An id in the take with no loaded note is passed over, so the result can be shorter than the
// take.
std::vector<lines::LeanNote> sent(const std::vector<lines::LeanNote>& notes,
                                  const scope::TakeN& take) {
    std::set<std::string> wanted;
    for (const auto& id : take.ordered) wanted.insert(id.text());
    std::vector<lines::LeanNote> out;
    for (const auto& n : notes)
        if (wanted.contains(n.id)) out.push_back(n);
    return out;
}

std::optional<ReadAllPrice> price(const plan::ReadAllPlan& plan, std::string_view question,
                                  const std::vector<ChatMessage>& history,
                                  const scope::Scope& scope, const scope::Loaded& loaded,
                                  const scope::Limits& limits) {
    if (loaded.notes.empty()) return std::nullopt;
    const std::uint32_t total = scope.total;
    // Missing notes count as covered, so 8 loaded and 2 missing out of 10 still allow the full
    // price. The sum is made in 64 bits so that it cannot wrap before it is capped.
    const std::uint32_t covered = counts::capped_u32(
        static_cast<std::uint64_t>(counts::capped_u32(loaded.notes.size())) + loaded.missing);
    auto cost = [&](std::uint32_t m) {
        return size_of(plan, question, history, sent(loaded.notes, scope.take_n(m)),
                       limits.call_tokens, m);
    };

    if (covered >= total) {
        const auto whole =
            size_of(plan, question, history, loaded.notes, limits.call_tokens, total);
        if (whole.calls <= limits.max_calls) return priced(whole, total);
    }
    // The full total has either been refused above or is not covered, so the search stops below
    // it. The zero test keeps total - 1 from wrapping.
    std::uint32_t hi = std::min(total == 0 ? 0u : total - 1, covered);
    if (hi == 0) return std::nullopt;
    // Establishes what the search relies on: `lo` is always a size that fits. The search also
    // takes it that more notes never need fewer calls.
    if (cost(1).calls > limits.max_calls) return std::nullopt;
    std::uint32_t lo = 1;
    while (lo < hi) {
        // Rounds up, because with lo 4 and hi 5 rounding down would give 4 again and the loop
        // would not end. If 5 of at most 9 notes fit, it tries 5, 7 and 6, then stops at 5.
        const std::uint32_t mid = lo + (hi - lo) / 2 + (hi - lo) % 2;
        if (cost(mid).calls <= limits.max_calls) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // Priced again for its `shown`, which for a direct answer can be lower than `lo`.
    return priced(cost(lo), total);
}

std::string offer_newest_line(std::uint32_t shown, std::uint32_t total, std::uint32_t pinned,
                              std::uint32_t calls, AskLanguage language) {
    const auto counts = counts_of(shown, total, calls);
    // The number of pinned notes only chooses the wording; it is not among the counts passed to
    // the line.
    if (shown < total) {
        return localization::read_all_line(
            pinned != 0 ? picks::read_all_offer_newest_pinned : picks::read_all_offer_newest,
            language, counts, {});
    }
    return localization::read_all_line(picks::read_all_offer, language, counts, {});
}

ReadAllOfferCopy render(std::uint32_t shown, std::uint32_t total, std::uint32_t pinned,
                        std::uint32_t calls, std::string_view topic, AskLanguage language) {
    const auto& t = localization::pack().templates;
    const auto counts = counts_of(shown, total, calls);
    const localization::Slots slots = {{"topic", std::string(topic)}};
    auto line = [&](localization::Pick pick) {
        return localization::read_all_line(pick, language, counts, slots);
    };

    ReadAllOfferCopy copy;
    copy.quick = t.read_all_choice_quick.get(language);
    copy.quick_instead = t.read_all_short_quick.get(language);
    copy.stop = t.read_all_stop.get(language);
    if (shown < total) {
        copy.title = line(picks::read_all_choice_title_newest);
        copy.offer = offer_newest_line(shown, total, pinned, calls, language);
        // In the shorter reading the button text repeats the offer; the full reading has a line of
        // its own.
        copy.read = copy.offer;
        copy.live = line(picks::read_all_live_newest);
        copy.progress = line(picks::read_all_progress_newest);
    } else {
        copy.title = line(picks::read_all_choice_title);
        copy.offer = line(picks::read_all_offer);
        copy.read = line(picks::read_all_choice_read);
        copy.live = line(picks::read_all_live);
        copy.progress = line(picks::read_all_progress);
    }
    return copy;
}

}  // namespace quorvane_ask::readall::offer
