/*
 * Cuts long audio into pieces at quiet spots and joins the pieces' texts again. The split points
 * are end offsets, so piece i runs from the previous end to its own.
 */
#include "quorvane_stt/chunks.hpp"

#include <algorithm>
#include <limits>

#include "white_space.hpp"

namespace quorvane_stt {

namespace {

constexpr std::size_t search_window = 160'000;  // 10 s
constexpr std::size_t frame = 320;              // 20 ms

std::size_t quietest_frame_centre(std::span<const float> samples, std::size_t start,
                                  std::size_t end) {
    // Starting at least one frame after start guarantees that each cut moves forward.
    const std::size_t from = std::max(start + frame, end - search_window);
    std::size_t cut = end;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t f = from; f + frame <= end; f += frame) {
        double energy = 0.0;
        for (std::size_t i = f; i < f + frame; ++i) {
            const double x = samples[i];
            energy += x * x;
        }
        energy /= static_cast<double>(frame);
        // On a tie the later frame wins, which keeps the piece as long as possible.
        if (energy <= best) {
            best = energy;
            cut = f + frame / 2;
        }
    }
    return cut;
}

}  // namespace

std::vector<std::size_t> split_points(std::span<const float> samples) {
    const std::size_t n = samples.size();
    std::vector<std::size_t> ends;
    // start never passes n, so the unsigned subtraction cannot wrap.
    for (std::size_t start = 0; n - start > longest_one_piece;) {
        start = quietest_frame_centre(samples, start, start + longest_one_piece);
        ends.push_back(start);
    }
    ends.push_back(n);
    return ends;
}

std::string join_chunks(std::span<const std::string> texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        // White space on either side of the seam already separates the words.
        if (!joined.empty() && trailing_white_space(joined) == 0 && leading_white_space(text) == 0)
            joined += ' ';
        joined += text;
    }
    return joined;
}

}  // namespace quorvane_stt
