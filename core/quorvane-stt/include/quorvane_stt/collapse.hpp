// Runaway repetition, which decoders fall into on silence or noise ("ha ha
// ha …" for a minute), folded back to one copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_stt {

struct Collapsed {
    std::string text;
    std::size_t removed = 0;     // characters dropped
    std::size_t first_unit = 0;  // length of the first folded unit, 0 when none
    friend bool operator==(const Collapsed&, const Collapsed&) = default;
};

// Works on characters (Unicode scalars): wherever a unit of 1 to 32
// characters repeats 12 or more times back to back, keeps one copy. The
// shortest such unit wins at each position. Eleven copies are left alone.
Collapsed collapse(std::string_view text);

}  // namespace quorvane_stt
