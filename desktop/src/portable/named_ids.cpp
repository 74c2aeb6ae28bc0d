/*
 * Keeps a sorted list of packed ids beside a list of flags, where one index means the same id in
 * both. The constructor packs and sorts, mark finds an id by binary search and sets its flag, and
 * unnamed turns the unflagged ids back into text. All of it rests on packed bytes sorting as the
 * text does.
 */
#include "portable/named_ids.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace quorvane::portable {
namespace {

using quorvane_storage::domain::Uuid;

// Where the dashes of an id's text stand.
constexpr bool dash_at(std::size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }

// Holds only for 0 to 9 and upper-case A to F: 'A' gives 10 and 'F' gives 15, while a lower-case
// digit would give a wrong value.
std::uint8_t nibble_of(char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

// An id's text is 32 upper-case hex digits and four dashes, so its packed
// bytes compare as its text does.
std::array<std::uint8_t, 16> pack(const Uuid& id) {
    std::array<std::uint8_t, 16> out{};
    std::size_t digit = 0;
    const std::string& text = id.text();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (dash_at(at)) continue;
        const std::uint8_t value = nibble_of(text[at]);
        // The first digit of a pair fills the high half: "3F" stores 0x30, then 0x3F. The reverse
        // would break the sort order.
        out[digit / 2] = static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : out[digit / 2] | value);
        ++digit;
    }
    return out;
}

Uuid unpack(const std::array<std::uint8_t, 16>& packed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t digit = 0; digit < 32; ++digit) {
        // The length of the text so far tells where a dash is due, at 8, 13, 18 and 23.
        if (dash_at(text.size())) text += '-';
        const std::uint8_t byte = packed[digit / 2];
        text += kDigits[digit % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
    // The text is canonical by construction.
    return *Uuid::parse(text);
}

}  // namespace

NamedIds::NamedIds(std::vector<Uuid>&& ids) {
    ids_.reserve(ids.size());
    for (const Uuid& id : ids) ids_.push_back(pack(id));
    // Swapping with an empty vector frees the memory, where clear would keep the capacity.
    std::vector<Uuid>().swap(ids);
    if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
    named_.assign(ids_.size(), false);
}

void NamedIds::mark(const Uuid& id) {
    const Packed packed = pack(id);
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), packed);
    // The search gives the first id not below the wanted one, which may be a different id, so
    // equality is tested too.
    if (at != ids_.end() && *at == packed) named_[static_cast<std::size_t>(at - ids_.begin())] = true;
}

std::vector<Uuid> NamedIds::unnamed() const {
    std::vector<Uuid> out;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (!named_[i]) out.push_back(unpack(ids_[i]));
    }
    return out;
}

}  // namespace quorvane::portable
