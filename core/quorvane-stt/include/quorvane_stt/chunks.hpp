// Long audio decoded in pieces: where to cut it, and how the pieces' texts
// are put back together.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorvane_stt {

// Audio up to this length is decoded in one run (60 s).
inline constexpr std::size_t longest_one_piece = 960'000;

// The end position of every chunk, ascending; the last is always the sample
// count. Each chunk is at most 60 s long; each cut lies at the centre of the
// quietest 20 ms frame of the last 10 s of its span (the later frame on a
// tie), so every cut falls 50 to 60 s after the previous one. No energy
// threshold: the quietest frame wins whatever its level.
std::vector<std::size_t> split_points(std::span<const float> samples);

// The texts in order, empty ones skipped, with one space between two texts
// only where neither side already has white space.
std::string join_chunks(std::span<const std::string> texts);

}  // namespace quorvane_stt
