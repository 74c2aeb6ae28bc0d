/*
 * Feeds sequences of dictation edges through a ShellState and compares the event names that come
 * out, in order; an edge that yields no name leaves no entry.
 */
#include <gtest/gtest.h>

#include "shell/windows/shell_state.hpp"

namespace quorvane::shell {
namespace {

TEST(DictateEdges, repeated_and_unpaired_edges_are_swallowed) {
    struct Case {
        std::vector<Edge> edges;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {{Edge::Press, Edge::Press, Edge::Release}, {"dictation:press", "dictation:release"}},
        {{Edge::Release}, {}},
        {{Edge::Press, Edge::Chord, Edge::Release}, {"dictation:press", "dictation:chord"}},
        {{Edge::Chord}, {}},
        {{Edge::Press, Edge::Release, Edge::Press}, {"dictation:press", "dictation:release", "dictation:press"}},
    };
    for (const auto& c : cases) {
        // A new state per case, since a press left open, as the last case ends, would colour the
        // next one's first edge.
        ShellState state;
        std::vector<std::string> events;
        for (Edge e : c.edges)
            if (auto name = state.dictate_edge_event(e)) events.push_back(*name);
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
}  // namespace quorvane::shell
