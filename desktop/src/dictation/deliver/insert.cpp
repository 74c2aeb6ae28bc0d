/*
 * Sets text in an element and judges from readings before and after whether it arrived. `inserted`
 * takes the baseline, sets the text and lets `took` compare, at most twice with a pause between.
 */
#include "dictation/deliver/insert.hpp"

namespace quorvane::dictation::deliver {

std::int64_t utf16_length(std::string_view utf8) {
    std::int64_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        // An "a", a two-byte letter and a four-byte emoji give 1 + 1 + 2 = 4 units from 7 bytes.
        units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences lie outside the BMP
    }
    return units;
}

Took took(const ReadBack& before, const ReadBack& after, std::string_view text) {
    const bool both_selections = before.selection && after.selection;
    // With the selection starting at 5 and a text of 3 units, the caret must stand at 8 with
    // nothing selected.
    const bool caret_right = both_selections &&
                             after.selection->location - before.selection->location == utf16_length(text) &&
                             after.selection->length == 0;
    // Replacing a selection with text of equal length leaves the count unchanged, so the caret is
    // consulted as well.
    if (before.characters && after.characters)
        return caret_right || *before.characters != *after.characters ? Took::Yes : Took::No;
    if (caret_right) return Took::Yes;
    if (!both_selections) return Took::Unknown;
    return *after.selection == *before.selection ? Took::No : Took::Unknown;
}

Insertion inserted(Desk& desk, const Element& element, std::string_view text) {
    const ReadBack baseline = desk.read_back(element);
    const SetAnswer answer = desk.set_selected_text(element, text);
    if (answer == SetAnswer::Refused) return Insertion::NotInserted;
    const Took first = took(baseline, desk.read_back(element), text);
    if (first == Took::Yes) return Insertion::Inserted;
    // An element that cannot be read back will not confirm later either.
    if (answer == SetAnswer::Set && first == Took::Unknown) return Insertion::NotInserted;
    // Reached after a No, or after an Unknown when the desk did not answer Set.
    desk.wait(kSecondReading);
    if (took(baseline, desk.read_back(element), text) == Took::Yes) return Insertion::Inserted;
    return answer == SetAnswer::CannotComplete ? Insertion::Unsure : Insertion::NotInserted;
}

}  // namespace quorvane::dictation::deliver
