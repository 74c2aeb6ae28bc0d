// Where each grammar reader can possibly read something: a trie over the
// folded words every reader must find first, built once, walked from a
// position over the window there. A reader whose bit is clear at a position
// reads nothing there, so the scanner asks it only where its bit is set.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "grammar.hpp"

namespace quorvane_parser::grammar::sieve {

using Readers = std::uint16_t;

inline constexpr Readers kRelativeDay = 1 << 0;
inline constexpr Readers kRelativeWeekday = 1 << 1;
inline constexpr Readers kWeekdayName = 1 << 2;
inline constexpr Readers kOtherWeekday = 1 << 3;
inline constexpr Readers kPortugueseWeekday = 1 << 4;
inline constexpr Readers kDayAndMonth = 1 << 5;
inline constexpr Readers kEnglishMonth = 1 << 6;
inline constexpr Readers kNumericDate = 1 << 7;
inline constexpr Readers kTime = 1 << 8;  // a time alone, read when no date is
inline constexpr Readers kAllReaders = (1 << 9) - 1;

class Heads {
public:
    Heads();
    // `readers` may start where the folded text begins with `phrase`.
    void add(std::string_view phrase, Readers readers);
    // `readers` may start where the window begins with `phrase` as whole
    // characters and the text goes on cleanly after it (ends_cleanly).
    void add_clean(std::string_view phrase, Readers readers);
    // `readers` may start at an ASCII digit.
    void add_digits(Readers readers) { digit_readers_ |= readers; }
    // Lays the trie out for look-ups, after the last phrase is added.
    void freeze();

    // The readers one of whose phrases begins `w` as added, and the digit
    // readers when it begins with a digit; all of them when a phrase may run
    // on past the end of a window the character limit cut short.
    Readers at(const Window& w) const;

private:
    struct Node {
        Readers ends = 0;        // readers with a phrase that ends here
        Readers clean_ends = 0;  // the same, when the phrase ends cleanly
        std::uint32_t first_edge = 0;
        std::uint32_t edge_count = 0;
    };

    // The node after `node` on `byte`, or 0, once frozen: each node's edges
    // lie together in the flat arrays.
    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const Node& n = nodes_[node];
        for (std::uint32_t e = n.first_edge; e < n.first_edge + n.edge_count; ++e) {
            if (edge_bytes_[e] == byte) return edge_targets_[e];
        }
        return 0;
    }
    Node& node_for(std::string_view phrase);

    std::array<std::uint32_t, 256> root_{};  // 0: no phrase starts with the byte
    std::vector<Node> nodes_;                // nodes_[0] is unused
    std::vector<unsigned char> edge_bytes_;
    std::vector<std::uint32_t> edge_targets_;
    // Each node's edges while phrases are added.
    std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> building_;
    Readers digit_readers_ = 0;
};

// The heads of the scanner's readers, built on first use.
const Heads& reader_heads();

}  // namespace quorvane_parser::grammar::sieve
