/*
 * Turns key activity into the pill's events. A hot key's edge comes in through dictate_edge_now
 * and a listener batch through emit_reports; both end in dictate_edge, which asks the shell
 * whether the edge counts before it emits. Every time stamp goes through ms_at, whose start
 * instant is shared by the whole process.
 */
#include "dictation/trigger/edges.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/windows/labels.hpp"

namespace quorvane::dictation::trigger {

using single_key::KeyReport;

std::uint64_t ms_at(single_key::Instant at) {
    static std::once_flag fixed;
    static single_key::Instant start;
    // Taking the earlier of the two keeps a first `at` that lies ahead of now from becoming the
    // start. With the start at 10.000 s, an `at` of 10.250 s gives 250.
    std::call_once(fixed, [&] { start = std::min(at, std::chrono::steady_clock::now()); });
    if (at <= start) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void dictate_edge(shell::Platform& platform, shell::ShellState& shell, shell::Edge edge,
                  std::uint64_t at_ms, bool tap) {
    const auto event = shell.dictate_edge_event(edge);
    if (!event) return;
    nlohmann::ordered_json payload;
    payload["atMs"] = at_ms;
    payload["tap"] = tap;
    (void)platform.emit(*event, shell::Target::window(std::string(shell::kDictation)),
                        payload.dump());
}

void dictate_edge_now(shell::Platform& platform, shell::ShellState& shell, shell::Edge edge) {
    dictate_edge(platform, shell, edge, ms_at(std::chrono::steady_clock::now()), false);
}

void emit_reports(shell::Platform& platform, shell::ShellState& shell,
                  const single_key::Reports& reports) {
    // Only a batch of exactly press then release is a tap. The flag travels on the press, and the
    // release goes out with false.
    const bool tap = reports.size() == 2 && reports[0].kind == KeyReport::Kind::Press &&
                     reports[1].kind == KeyReport::Kind::Release;
    for (const KeyReport& report : reports) {
        switch (report.kind) {
            case KeyReport::Kind::Press:
                dictate_edge(platform, shell, shell::Edge::Press, ms_at(report.at), tap);
                break;
            case KeyReport::Kind::Release:
                dictate_edge(platform, shell, shell::Edge::Release, ms_at(report.at), false);
                break;
            case KeyReport::Kind::Chord:
                dictate_edge_now(platform, shell, shell::Edge::Chord);
                break;
        }
    }
}

}  // namespace quorvane::dictation::trigger
