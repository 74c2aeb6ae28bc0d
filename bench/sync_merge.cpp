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
//
// The notebook column: the trace in its first arrival order applied by
// Engine::apply_reaching into a WAL notebook file in pages of 512 ops, so
// each page is one write transaction that merges, writes the entry rows and
// the record metadata; the log is copied back by a checkpointer's thread, as
// in the application (its passes, and any the writer ran, printed). Then the latency of one 1 KB save in notebooks of
// 10,000 and 50,000 synced notes: through the engine (one mutation: the op,
// the metadata, the row and the outbox) beside the direct road (the same
// entry written by the storage library's upsert inside one write), the two
// alternating on random notes of the same file. Prints p50 and p99 of each
// and whether the engine's p99 stays within 3 ms of the direct one.
// With `apply [rounds=3]` only the notebook column runs, `rounds` times as
// above and as many with each page's ops read recorded as a pass records
// them, beside one replay of the library: to set builds side by side.
// QUORVANE_AUTOMERGE_SCRIPT names another replay script.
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
#include <string_view>
#include <variant>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"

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

// A fresh notebook file with the sync tables and an installed engine, in its
// own temporary folder, removed when it goes.
class BenchNotebook {
public:
    BenchNotebook() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-sync-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        auto opened = quorvane_storage::setup::open((folder_ / "quorvane.db").string(),
                                                    quorvane_storage::setup::Role::Writer);
        if (!opened) {
            failure_ = opened.error().to_string();
            return;
        }
        conn_.emplace(std::move(*opened));
        // The log copied back off the writer, as the application does.
        auto checkpointer = quorvane_storage::Checkpointer::start(*conn_);
        if (!checkpointer) {
            failure_ = checkpointer.error().to_string();
            return;
        }
        checkpointer_ = std::move(*checkpointer);
        if (auto made = store::schema::create(*conn_); !made) {
            failure_ = made.error().debug();
            return;
        }
        auto installed = engine::Engine::install_with(*conn_, "09000000-0000-4000-8000-000000000009",
                                                      std::make_shared<backup::SessionCell>());
        if (!installed) {
            failure_ = installed.error().debug();
            return;
        }
        engine_.emplace(std::move(*installed));
    }
    ~BenchNotebook() {
        engine_.reset();
        checkpointer_.reset();
        conn_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    BenchNotebook(const BenchNotebook&) = delete;
    BenchNotebook& operator=(const BenchNotebook&) = delete;

    bool ready() const { return engine_.has_value(); }
    const std::string& failure() const { return failure_; }
    quorvane_storage::Connection& conn() { return *conn_; }
    engine::Engine& engine() { return *engine_; }
    quorvane_storage::CheckpointCounts checkpoints() const {
        return checkpointer_ ? checkpointer_->counts() : quorvane_storage::CheckpointCounts{};
    }

private:
    std::filesystem::path folder_;
    std::optional<quorvane_storage::Connection> conn_;
    std::unique_ptr<quorvane_storage::Checkpointer> checkpointer_;
    std::optional<engine::Engine> engine_;
    std::string failure_ = "no temporary folder";
};

quorvane_storage::domain::Timestamp wall_now() {
    return quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
}

// The calling thread's processor time so far (user and system).
double thread_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

struct NotebookApply {
    double seconds = 0;
    double cpu_seconds = 0;  // the writer's own processor time over the pages
    std::uint64_t records = 0;  // rows of record metadata at the end
    std::size_t pages = 0;
    std::string failure;
    quorvane_storage::CheckpointCounts checkpoints;
};

// With `record_read` each page is applied as a pass applies what it pulled:
// its ops read at the positions after the pages before it, so that the
// notebook records each op read and looks up what it read before.
NotebookApply notebook_apply(const std::vector<Op>& ops, const Order& order, bool record_read = false) {
    constexpr std::size_t kPage = 512;
    NotebookApply result;
    BenchNotebook notebook;
    if (!notebook.ready()) return {0, 0, 0, 0, notebook.failure(), {}};
    std::vector<Op> arrival;
    arrival.reserve(ops.size());
    for (const std::size_t i : order) arrival.push_back(ops[i]);
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (std::size_t first = 0; first < arrival.size(); first += kPage) {
        const std::size_t count = std::min(kPage, arrival.size() - first);
        std::optional<engine::PageRead> read;
        if (record_read) read = engine::PageRead{first, false};
        auto applied = notebook.engine().apply_reaching(notebook.conn(), wall_now(),
                                                        std::span<const Op>(arrival.data() + first, count),
                                                        std::nullopt, std::nullopt, read);
        if (!applied) return {0, 0, 0, 0, applied.error().debug(), {}};
        ++result.pages;
    }
    result.seconds = seconds_since(start);
    result.cpu_seconds = thread_cpu_seconds() - cpu_start;
    result.checkpoints = notebook.checkpoints();
    auto stmt = quorvane_storage::Statement::prepare(notebook.conn(), "SELECT count(*) FROM \"sync_record_meta\"");
    if (stmt && stmt->step().value_or(false)) result.records = static_cast<std::uint64_t>(stmt->row().integer(0).value_or(0));
    return result;
}

// About 1 KB of words, different for every `n`.
std::string kilobyte_text(std::size_t n) {
    static const char* const kWords[] = {"meeting", "notes", "about", "the", "garden", "invoice", "call",
                                         "tomorrow", "ideas", "for", "a", "trip", "list", "milk", "book"};
    std::string text = "save " + std::to_string(n);
    std::size_t i = n;
    while (text.size() < 1'024) {
        text += ' ';
        text += kWords[i % 15];
        i = i * 2'654'435'761u + 1;
    }
    text.resize(1'024);
    return text;
}

struct Latency {
    double p50_ms = 0;
    double p99_ms = 0;
};

Latency latency_of(std::vector<double> samples_ms) {
    std::sort(samples_ms.begin(), samples_ms.end());
    const auto at = [&](double q) {
        const auto index = static_cast<std::size_t>(q * static_cast<double>(samples_ms.size() - 1) + 0.5);
        return samples_ms[index];
    };
    return {at(0.50), at(0.99)};
}

struct SaveLatency {
    Latency engine;
    Latency direct;
    std::string failure;
};

// Fills a notebook with `notes` synced notes (their ops taken by the relay),
// then times alternating 1 KB saves through the engine and the direct road.
SaveLatency save_latency(std::size_t notes, std::size_t saves) {
    namespace repository = quorvane_storage::repository;
    BenchNotebook notebook;
    if (!notebook.ready()) return {{}, {}, notebook.failure()};
    const auto created = wall_now() - std::chrono::hours(48);
    constexpr std::size_t kChunk = 5'000;
    for (std::size_t first = 0; first < notes; first += kChunk) {
        auto filled = notebook.engine().mutate(notebook.conn(), wall_now(), [&](engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
            for (std::size_t i = first; i < std::min(notes, first + kChunk); ++i) {
                QV_TRY(m.save_entry(repository::Entry::make(note_id(i).uuid(), kilobyte_text(i), created)));
            }
            return {};
        });
        if (!filled) return {{}, {}, filled.error().debug()};
        auto taken = quorvane_storage::write(notebook.conn(), [&](quorvane_storage::Connection& c) -> quorvane_sync::SyncResult<void> {
            auto waiting = QV_TRY(store::outbox::pending(c, std::numeric_limits<std::uint64_t>::max()));
            std::vector<Stamp> stamps;
            for (const auto& pending : waiting) stamps.push_back(pending.op.stamp());
            QV_TRY(store::outbox::ack(c, stamps));
            return {};
        });
        if (!taken) return {{}, {}, taken.error().debug()};
    }
    std::mt19937_64 rng(notes);
    std::vector<double> through_engine, direct;
    constexpr std::size_t kWarmUp = 20;
    for (std::size_t n = 0; n < saves + kWarmUp; ++n) {
        for (int road = 0; road < 2; ++road) {
            const std::size_t note = rng() % notes;
            auto found = repository::fetch(notebook.conn(), note_id(note).uuid());
            if (!found || !*found) return {{}, {}, "a seeded note is missing"};
            repository::Entry entry = **found;
            entry.text = kilobyte_text(notes + 2 * n + static_cast<std::size_t>(road));
            entry.updatedAt = wall_now();
            const auto start = Clock::now();
            if (road == 0) {
                auto saved = notebook.engine().mutate(notebook.conn(), entry.updatedAt,
                                                      [&](engine::Mutation& m) { return m.save_entry(entry); });
                if (!saved) return {{}, {}, saved.error().debug()};
            } else {
                auto saved = quorvane_storage::write(notebook.conn(), [&](quorvane_storage::Connection& c) {
                    return repository::upsert(c, entry);
                });
                if (!saved) return {{}, {}, saved.error().to_string()};
            }
            const double ms = seconds_since(start) * 1e3;
            if (n >= kWarmUp) (road == 0 ? through_engine : direct).push_back(ms);
        }
    }
    return {latency_of(std::move(through_engine)), latency_of(std::move(direct)), ""};
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return {};
    return {values.front(), values[values.size() / 2], values.back()};
}

// The notebook column alone, `rounds` times each way in turn (as the full run
// applies it, then with the ops read recorded as a pass records them), then
// the library's replay once; each round's time and its ratio to the
// library's, and min / median / max of each way.
int apply_rounds(const std::vector<Op>& ops, const std::vector<Order>& orders, int rounds) {
    std::vector<double> plain, recorded;
    for (int round = 1; round <= rounds; ++round) {
        for (const bool record_read : {false, true}) {
            const auto applied = notebook_apply(ops, orders[0], record_read);
            if (!applied.failure.empty()) {
                std::printf("notebook: failed (%s)\n", applied.failure.c_str());
                return 1;
            }
            std::printf("notebook%s, round %d: apply_reaching %.1f ms (writer cpu %.1f ms); checkpoints %llu in the background "
                        "(%llu complete, %llu file syncs), %llu on the writer\n",
                        record_read ? " (ops read recorded)" : "", round, applied.seconds * 1e3, applied.cpu_seconds * 1e3,
                        static_cast<unsigned long long>(applied.checkpoints.passes),
                        static_cast<unsigned long long>(applied.checkpoints.complete),
                        static_cast<unsigned long long>(applied.checkpoints.file_syncs),
                        static_cast<unsigned long long>(applied.checkpoints.by_writer));
            (record_read ? recorded : plain).push_back(applied.seconds * 1e3);
        }
    }
    const auto other = automerge_replay(ops, orders);
    const Spread p = spread_of(plain), r = spread_of(recorded);
    std::printf("notebook: %.1f / %.1f / %.1f ms; ops read recorded %.1f / %.1f / %.1f ms (min / median / max)\n",
                p.min, p.median, p.max, r.min, r.median, r.max);
    if (!other.skipped.empty()) {
        std::printf("automerge: skipped (%s)\n", other.skipped.c_str());
        return 0;
    }
    std::printf("automerge: applyChanges %.1f ms (best of 5 arrival orders)\n", other.best_ms);
    std::printf("ratio (notebook apply time / automerge's): %.3f / %.3f / %.3f; ops read recorded %.3f / %.3f / %.3f\n",
                p.min / other.best_ms, p.median / other.best_ms, p.max / other.best_ms, r.min / other.best_ms,
                r.median / other.best_ms, r.max / other.best_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto ops = trace();
    std::mt19937_64 rng(7);
    std::vector<Order> orders(5, Order(ops.size()));
    for (auto& order : orders) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::shuffle(order.begin(), order.end(), rng);
    }
    if (argc > 1 && std::string_view(argv[1]) == "apply") {
        return apply_rounds(ops, orders, argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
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
    bool failed = false;
    const auto applied = notebook_apply(ops, orders[0]);
    if (!applied.failure.empty()) {
        std::printf("notebook: failed (%s)\n", applied.failure.c_str());
        failed = true;
    } else {
        std::printf("notebook: apply_reaching %.0f writes/s (first arrival order, %zu pages of 512, %.1f ms, "
                    "%llu records)\n",
                    static_cast<double>(kWrites) / applied.seconds, applied.pages, applied.seconds * 1e3,
                    static_cast<unsigned long long>(applied.records));
        std::printf("notebook: checkpoints %llu in the background (%llu complete), %llu on the writer\n",
                    static_cast<unsigned long long>(applied.checkpoints.passes),
                    static_cast<unsigned long long>(applied.checkpoints.complete),
                    static_cast<unsigned long long>(applied.checkpoints.by_writer));
        std::printf("ratio (notebook apply time / merge_into's): %.1f\n", applied.seconds / best_merge);
    }
    for (const std::size_t notes : {std::size_t{10'000}, std::size_t{50'000}}) {
        const auto saves = save_latency(notes, 1'000);
        if (!saves.failure.empty()) {
            std::printf("saves, %zu notes: failed (%s)\n", notes, saves.failure.c_str());
            failed = true;
            continue;
        }
        std::printf("saves, %zu notes, 1 KB: engine p50 %.3f ms p99 %.3f ms; direct road p50 %.3f ms p99 %.3f ms\n",
                    notes, saves.engine.p50_ms, saves.engine.p99_ms, saves.direct.p50_ms, saves.direct.p99_ms);
        const double gap = saves.engine.p99_ms - saves.direct.p99_ms;
        std::printf("target: p99 of a 1 KB save through the engine within 3 ms of the direct road at %zu notes "
                    "(%+.3f ms): %s\n",
                    notes, gap, gap <= 3.0 ? "met" : "MISSED");
    }
    const auto other = automerge_replay(ops, orders);
    if (!other.skipped.empty()) {
        std::printf("automerge: skipped (%s)\n", other.skipped.c_str());
    } else {
        std::printf("automerge: applyChanges %.0f writes/s (best of 5 arrival orders, %.1f ms)\n",
                    other.writes_per_s, other.best_ms);
        // Below 1: our merge of the trace takes less time than the library's.
        std::printf("ratio (our merge time / automerge's): %.3f\n", best_merge * 1e3 / other.best_ms);
        // The notebook applies one order into a file; the library merges in memory.
        if (applied.failure.empty()) {
            std::printf("ratio (notebook apply time / automerge's): %.2f\n", applied.seconds * 1e3 / other.best_ms);
        }
    }
    return decoded == ops.size() && !failed ? 0 : 1;
}
