/*
 * Turns the pack's templates and word lists into finished lines. A template can pass through three
 * stages: choices resolved by count, number slots replaced one name at a time, and text slots
 * filled in a single pass; read_all_line runs them in that order. The count phrases are built by
 * language instead, and lead finishes by handing its line to push_overdue_tail. The one thing
 * shared between calls is the const pack behind pack().
 */
#include "localization/render.hpp"

#include <string>

namespace quorvane_ask::localization {

namespace {

std::string braced(std::string_view name) {
    std::string slot;
    slot.reserve(name.size() + 2);
    slot += '{';
    slot += name;
    slot += '}';
    return slot;
}

// The choice body after "{name|" at `body`: the byte of its closing brace and
// of its one depth-0 bar, or none when the choice is malformed (no closing
// brace, an empty body, or not exactly one bar at depth 0).
struct Choice {
    std::size_t bar;
    std::size_t close;
};

// Depth starts at 1 because the caller has already passed the opening brace. In "{n|note|notes}"
// the body starts at 3, the bar is found at 7 and the closing brace at 13.
std::optional<Choice> choice_at(std::string_view text, std::size_t body) {
    std::size_t depth = 1;
    std::optional<std::size_t> bar;
    std::size_t bars = 0;
    for (std::size_t i = body; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                if (i == body || bars != 1) return std::nullopt;
                return Choice{*bar, i};
            }
        } else if (c == '|' && depth == 1) {
            // Bars inside a nested choice sit at depth 2 or more and are not counted. Counting
            // goes on after the first bar so that a body with two of them is rejected at the
            // closing brace.
            ++bars;
            if (!bar) bar = i;
        }
    }
    return std::nullopt;
}

// Appends to out, so a recursive call continues the same string. Each recursion gets a branch
// strictly shorter than text, which ends the descent.
void resolve_into(std::string_view text, const Counts& counts, std::string& out) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            return;
        }
        out.append(text.substr(at, open - at));
        const std::string_view after = text.substr(open + 1);
        bool taken = false;
        for (const auto& [name, count] : counts) {
            // The byte after the name must be a bar, so a count named "n" does not match "{num|".
            // The size test comes first because it makes reading that byte valid.
            if (after.size() <= name.size() || after.substr(0, name.size()) != name ||
                after[name.size()] != '|') {
                continue;
            }
            const std::size_t body = open + 1 + name.size() + 1;
            const auto choice = choice_at(text, body);
            if (!choice) continue;
            const std::string_view branch =
                count == 1 ? text.substr(body, choice->bar - body)
                           : text.substr(choice->bar + 1, choice->close - choice->bar - 1);
            resolve_into(branch, counts, out);
            at = choice->close + 1;
            taken = true;
            break;
        }
        if (!taken) {
            // Only the brace is copied and scanning resumes right behind it, so a choice inside an
            // unmatched group still resolves: with n = 1, "{x {n|a|b}}" becomes "{x a}".
            out += '{';
            at = open + 1;
        }
    }
}

const Plural& items_word(AskLanguage language) {
    const Lead& l = pack().lead;
    const auto it = l.items_word.find(std::string(code(language)));
    return it == l.items_word.end() ? l.default_items_word : it->second;
}

}  // namespace

std::string render(std::string_view templ, const Slots& slots) {
    std::string text(templ);
    for (const auto& [name, value] : slots) {
        const std::string slot = braced(name);
        std::string next;
        std::size_t at = 0;
        for (std::size_t hit = text.find(slot); hit != std::string::npos;
             hit = text.find(slot, at)) {
            next.append(text, at, hit - at);
            next += value;
            // Continues behind the slot in the old text, so the value just inserted is not
            // searched in this round, even if it contains its own slot.
            at = hit + slot.size();
        }
        // A slot is at least two bytes long, so any hit moves at above 0; 0 means nothing was
        // found and text stays as it is.
        if (at == 0) continue;
        next.append(text, at, std::string::npos);
        text = std::move(next);
    }
    return text;
}

std::string date_slot_value(std::string_view templ, std::string_view date) {
    if (date.ends_with('.') && templ.find("{date}.") != std::string_view::npos)
        date.remove_suffix(1);
    return std::string(date);
}

std::string fill_verbatim(std::string_view templ, const Slots& slots) {
    std::string out;
    out.reserve(templ.size());
    std::size_t at = 0;
    while (at < templ.size()) {
        const std::size_t open = templ.find('{', at);
        if (open == std::string_view::npos) break;
        out.append(templ.substr(at, open - at));
        const std::string_view after = templ.substr(open + 1);
        const std::pair<std::string, std::string>* filled = nullptr;
        for (const auto& pair : slots) {
            const std::string& name = pair.first;
            if (after.size() > name.size() && after.substr(0, name.size()) == name &&
                after[name.size()] == '}') {
                filled = &pair;
                break;
            }
        }
        if (filled) {
            out += filled->second;
            // The 2 covers both braces: "{topic}" has a five-byte name and advances at by 7.
            at = open + filled->first.size() + 2;
        } else {
            out += '{';
            at = open + 1;
        }
    }
    if (at < templ.size()) out.append(templ.substr(at));
    return out;
}

std::string resolve_counts(std::string_view templ, const Counts& counts) {
    std::string out;
    out.reserve(templ.size());
    resolve_into(templ, counts, out);
    return out;
}

// With n = 3, "{n} {n|note|notes} on {topic}" becomes "{n} notes on {topic}", then "3 notes on
// {topic}". The text slots must come last, or their values would be scanned for choices and count
// slots.
std::string read_all_line(Pick pick, AskLanguage language, const Counts& counts,
                          const Slots& slots) {
    const std::string resolved = resolve_counts(pick(pack().templates).get(language), counts);
    Slots numbers;
    numbers.reserve(counts.size());
    for (const auto& [name, count] : counts) numbers.emplace_back(name, std::to_string(count));
    return fill_verbatim(render(resolved, numbers), slots);
}

std::string item_count(std::int64_t n, AskLanguage language) {
    const std::string number = std::to_string(n);
    switch (language) {
        case AskLanguage::Zh:
            return number + " 项";
        case AskLanguage::Ja:
            return number + "件";
        case AskLanguage::Ko:
            return number + "개";
        case AskLanguage::Ru: {
            const RuItems& forms = pack().lead.ru_items;
            // In C++ the remainder takes the sign of n, so adding 100 and reducing again brings it
            // into 0 to 99: -1 gives 99.
            const std::int64_t r100 = ((n % 100) + 100) % 100;
            const std::int64_t r10 = ((n % 10) + 10) % 10;
            // The range 11 to 14 is tested before the last digit, since it overrides it: 21 takes
            // one and 22 takes few, but 11, 12 and 111 take many.
            const Text& word = (r100 >= 11 && r100 <= 14) ? forms.many
                               : r10 == 1                 ? forms.one
                               : (r10 >= 2 && r10 <= 4)   ? forms.few
                                                          : forms.many;
            return number + " " + word;
        }
        default: {
            const Plural& word = items_word(language);
            return number + " " + (n == 1 ? word.one : word.other);
        }
    }
}

std::string lead(std::int64_t count, const std::optional<std::string>& scope, std::int64_t overdue,
                 AskLanguage language) {
    const bool scoped = scope && !scope->empty();
    const std::string number = std::to_string(count);
    std::string line;
    switch (language) {
        // English keeps the items word and puts the scope after it. The other languages put the
        // scope first, followed by a colon and the count.
        case AskLanguage::En: {
            const Plural& word = items_word(language);
            line = number + " " + (count == 1 ? word.one : word.other);
            if (scoped) line += " " + *scope;
            break;
        }
        case AskLanguage::Fr:
            // The escape is a narrow no-break space, which keeps the colon on the same line as the
            // scope.
            line = scoped ? *scope + "\u202F: " + number : item_count(count, language);
            break;
        case AskLanguage::Zh:
            line = scoped ? *scope + "\uFF1A" + number + " 项" : number + " 项";
            break;
        case AskLanguage::Ja:
            line = scoped ? *scope + "\uFF1A" + number + "件" : number + "件";
            break;
        case AskLanguage::Ko:
            line = scoped ? *scope + ": " + number + "개" : number + "개";
            break;
        default:  // es, pt, de, ru
            line = scoped ? *scope + ": " + number : item_count(count, language);
            break;
    }
    push_overdue_tail(line, overdue, language);
    return line;
}

void push_overdue_tail(std::string& text, std::int64_t overdue, AskLanguage language) {
    if (overdue <= 0) return;
    const std::string number = std::to_string(overdue);
    text += " \u2014 ";
    switch (language) {
        case AskLanguage::Zh:
            text += number + " 项逾期";
            return;
        case AskLanguage::Ja:
            text += "期限切れ" + number + "件";
            return;
        case AskLanguage::Ko:
            text += "기한 지남 " + number + "개";
            return;
        default:
            break;
    }
    const Lead& l = pack().lead;
    const auto it = l.overdue_tally.find(std::string(code(language)));
    // Points into the pack instead of copying. A plain text serves every count, while a plural
    // pair is chosen by whether overdue is exactly 1.
    const Text* tally = &l.default_overdue_tally;
    if (it != l.overdue_tally.end()) {
        if (const auto* plain = std::get_if<Text>(&it->second.value)) {
            tally = plain;
        } else {
            const Plural& plural = std::get<Plural>(it->second.value);
            tally = overdue == 1 ? &plural.one : &plural.other;
        }
    }
    text += render(*tally, {{"k", number}});
}

}  // namespace quorvane_ask::localization
