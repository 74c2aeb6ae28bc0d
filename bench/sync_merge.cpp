// Register merging and the op codec over a deterministic trace: 3 devices,
// 100,000 register writes over 10,000 notes of 8 fields, with concurrent
// writes, texts with and without bases, deletes and revivals. The trace is
// merged by merge_into from five random arrival orders (one batch each), and
// every op is encoded and decoded. Prints writes merged per second and ops
// encoded and decoded per second.
//
// In the same run, the trace and the arrival orders are written to a file
// that bench/sync_merge_automerge.mjs replays into @automerge/automerge
// documents (one per note, its registers the fields of its root map, a
// note's text one register): each device's ops become changes on its own
// copies, and the changes of all three are applied to fresh documents in
// each arrival order, after one untimed pass. Its writes per second and
// the ratio of the two times are printed beside ours, or a skip line when
// Node or the package is missing (bench/automerge/install.sh installs it).
// Takes no arguments; QUORVANE_AUTOMERGE_SCRIPT names another replay script.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <sys/wait.h>

#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/op.hpp"

namespace {

using namespace quorvane_sync;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kNotes = 10'000;
constexpr std::size_t kWrites = 100'000;

RecordId note_id(std::size_t i) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zu", i);
    return *RecordId::parse(text);
}

std::vector<Op> trace() {
    std::mt19937_64 rng(20'261'217);
    std::vector<DeviceId> devices;
    for (std::uint8_t d = 1; d <= 3; ++d) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = d;
        devices.push_back(DeviceId::from_bytes(bytes));
    }
    std::vector<RecordId> ids;
    for (std::size_t i = 0; i < kNotes; ++i) ids.push_back(note_id(i));
    std::vector<Hlc> last_text(kNotes, 0);
    std::vector<Op> ops;
    Hlc clock = Hlc{1'700'000'000'000} << 16;
    std::size_t writes = 0;
    const auto schema = schema_of(DocType::note());
    while (writes < kWrites) {
        const std::size_t note = rng() % kNotes;
        const auto& device = devices[rng() % 3];
        // Every fourth op shares its clock value with the previous one:
        // concurrent writes from another device.
        if (rng() % 4 != 0) clock += 1 + rng() % 3;
        if (rng() % 40 == 0) {
            ops.push_back(Op{clock, device, ids[note], DocType::note(), true, {}});
            continue;
        }
        Op op{clock, device, ids[note], DocType::note(), false, {}};
        const std::size_t fields = 1 + rng() % 3;
        const std::size_t first = rng() % schema.size();
        for (std::size_t f = 0; f < fields && writes < kWrites; ++f) {
            const auto& spec = schema[(first + f) % schema.size()];
            std::optional<Hlc> base;
            RegisterValue value = RegisterValue::boolean(rng() % 2 == 0);
            switch (spec.kind) {
                case ValueKind::Int: value = RegisterValue::integer(static_cast<std::int64_t>(rng() % 3)); break;
                case ValueKind::Text:
                    value = RegisterValue::text("note " + std::to_string(note) + " v" + std::to_string(rng() % 1000));
                    if (rng() % 2 == 0 && last_text[note] != 0) base = last_text[note];
                    last_text[note] = clock;
                    break;
                case ValueKind::OptUuid: value = RegisterValue::opt_uuid(std::nullopt); break;
                case ValueKind::Due: value = RegisterValue::due({std::nullopt, rng() % 2 == 0}); break;
                case ValueKind::Completion: value = RegisterValue::completion({rng() % 2 == 0, std::nullopt}); break;
                case ValueKind::Alarm: value = RegisterValue::alarm({false, std::nullopt}); break;
                case ValueKind::Bool: break;
            }
            op.writes.push_back({spec.tag, base, std::move(value)});
            ++writes;
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using Order = std::vector<std::size_t>;

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A register value as the replay stores it: numbers, booleans and null as
// themselves, every other kind as a text (one register either way).
std::string json_value(const RegisterValue& value) {
    struct Visit {
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const std::string& v) const { return json_text(v); }
        std::string operator()(const std::optional<quorvane_storage::domain::Uuid>& v) const {
            return v ? json_text(v->text()) : "null";
        }
        std::string operator()(const DueValue& v) const {
            return json_text(std::string("due ") + (v.has_time ? "1 " : "0 ") + (v.date ? "set" : "none"));
        }
        std::string operator()(const CompletionValue& v) const {
            return json_text(std::string("completion ") + (v.done ? "1 " : "0 ") +
                             (v.completed_at ? "set" : "none"));
        }
        std::string operator()(const AlarmValue& v) const {
            return json_text(std::string("alarm ") + (v.enabled ? "1 " : "0 ") + (v.date ? "set" : "none"));
        }
    };
    return std::visit(Visit{}, value.value);
}

// One header line, one line per op in trace order ([device, note, delete,
// [[tag, value], ...]]), then one line per arrival order (op indices).
void write_trace(const std::filesystem::path& path, const std::vector<Op>& ops,
                 const std::vector<Order>& orders) {
    std::ofstream out(path);
    out << "{\"notes\":" << kNotes << ",\"writes\":" << kWrites << ",\"ops\":" << ops.size()
        << ",\"orders\":" << orders.size() << "}\n";
    for (const auto& op : ops) {
        out << "[" << static_cast<unsigned>(op.device.bytes()[0] - 1) << ","
            << std::stoul(std::string(op.record.text().substr(24))) << "," << (op.is_delete ? 1 : 0) << ",[";
        for (std::size_t w = 0; w < op.writes.size(); ++w) {
            out << (w ? "," : "") << "[" << static_cast<unsigned>(op.writes[w].tag) << ","
                << json_value(op.writes[w].value) << "]";
        }
        out << "]]\n";
    }
    for (const auto& order : orders) {
        out << "[";
        for (std::size_t i = 0; i < order.size(); ++i) out << (i ? "," : "") << order[i];
        out << "]\n";
    }
}

struct Comparison {
    double writes_per_s = 0;
    double best_ms = 0;
    std::string skipped;  // why there is no figure, when there is none
};

Comparison automerge_replay(const std::vector<Op>& ops, const std::vector<Order>& orders) {
    const char* script_env = std::getenv("QUORVANE_AUTOMERGE_SCRIPT");
    const std::filesystem::path script =
        script_env ? script_env : std::filesystem::path(QUORVANE_BENCH_DIR) / "sync_merge_automerge.mjs";
    if (std::system("node --version > /dev/null 2>&1") != 0) return {0, 0, "node is not installed"};
    const auto dir = std::filesystem::temp_directory_path();
    const auto input = dir / "quorvane_bench_sync_trace.jsonl";
    const auto output = dir / "quorvane_bench_sync_automerge.txt";
    write_trace(input, ops, orders);
    const std::string command = "node '" + script.string() + "' '" + input.string() + "' > '" +
                                output.string() + "'";
    const int status = std::system(command.c_str());
    Comparison result;
    std::ifstream in(output);
    if (status != 0) {
        const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 3;
        result.skipped = missing ? "@automerge/automerge is not installed; run bench/automerge/install.sh"
                                 : "the replay failed (status " + std::to_string(status) + ")";
    } else if (!(in >> result.writes_per_s >> result.best_ms)) {
        result.skipped = "the replay printed no figure";
    }
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return result;
}

}  // namespace

int main() {
    const auto ops = trace();
    std::mt19937_64 rng(7);
    std::vector<Order> orders(5, Order(ops.size()));
    for (auto& order : orders) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::shuffle(order.begin(), order.end(), rng);
    }
    double best_merge = 1e30;
    std::size_t copies = 0;
    for (const auto& order : orders) {
        std::vector<Op> arrival;
        arrival.reserve(ops.size());
        for (const std::size_t i : order) arrival.push_back(ops[i]);
        State state;
        const auto start = Clock::now();
        merge_into(state, arrival);
        best_merge = std::min(best_merge, seconds_since(start));
        copies = state.conflicts.size();
    }

    std::vector<std::vector<std::uint8_t>> encoded(ops.size());
    auto start = Clock::now();
    for (std::size_t i = 0; i < ops.size(); ++i) encoded[i] = ops[i].encode();
    const double encode_s = seconds_since(start);
    start = Clock::now();
    std::size_t decoded = 0;
    for (const auto& bytes : encoded) decoded += Op::decode(bytes).has_value() ? 1 : 0;
    const double decode_s = seconds_since(start);

    std::printf("sync_merge: %zu ops, %zu register writes, %zu conflict copies\n", ops.size(), kWrites,
                copies);
    std::printf("ours: merge %.0f writes/s (best of 5 arrival orders, %.1f ms)\n",
                static_cast<double>(kWrites) / best_merge, best_merge * 1e3);
    std::printf("ours: encode %.0f ops/s, decode %.0f ops/s (%zu decoded)\n",
                static_cast<double>(ops.size()) / encode_s, static_cast<double>(ops.size()) / decode_s,
                decoded);
    const auto other = automerge_replay(ops, orders);
    if (!other.skipped.empty()) {
        std::printf("automerge: skipped (%s)\n", other.skipped.c_str());
    } else {
        std::printf("automerge: applyChanges %.0f writes/s (best of 5 arrival orders, %.1f ms)\n",
                    other.writes_per_s, other.best_ms);
        // Below 1: our merge of the trace takes less time than the library's.
        std::printf("ratio (our merge time / automerge's): %.3f\n", best_merge * 1e3 / other.best_ms);
    }
    return decoded == ops.size() ? 0 : 1;
}
