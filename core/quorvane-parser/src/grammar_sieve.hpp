// Where each grammar reader can possibly read something: a trie over the
// folded words every reader must find first, built once, walked from a
// position over the folded line. A reader whose bit is clear at a position
// reads nothing there, so the scanner asks it only where its bit is set.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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
    // `readers` may start at an ASCII digit.
    void add_digits(Readers readers) { digit_readers_ |= readers; }

    // The readers one of whose phrases begins `folded`, and the digit
    // readers when it begins with a digit.
    Readers at(std::string_view folded) const {
        if (folded.empty()) return 0;
        const unsigned char first = static_cast<unsigned char>(folded[0]);
        Readers found = (first >= '0' && first <= '9') ? digit_readers_ : 0;
        std::uint32_t node = root_[first];
        for (std::size_t i = 1; node != 0; ++i) {
            found |= nodes_[node].ends;
            if (i == folded.size()) break;
            node = child(node, static_cast<unsigned char>(folded[i]));
        }
        return found;
    }

private:
    struct Node {
        Readers ends = 0;  // readers with a phrase that ends here
        std::vector<std::pair<unsigned char, std::uint32_t>> children;
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        for (const auto& [b, next] : nodes_[node].children) {
            if (b == byte) return next;
        }
        return 0;
    }

    std::array<std::uint32_t, 256> root_{};  // 0: no phrase starts with the byte
    std::vector<Node> nodes_;                // nodes_[0] is unused
    Readers digit_readers_ = 0;
};

// The heads of the scanner's readers, built on first use.
const Heads& reader_heads();

}  // namespace quorvane_parser::grammar::sieve
