// Key-up to text delivered: 5, 15 and 60 s spoken takes, each handed to the
// dictation pipeline at its stop and timed to its "done": the speech
// worker, the rules, the headless desk and the history on the way. Prints
// each take's time and the per-stage milliseconds of its "timings" record,
// with the scripted speech engine and, when QUORVANE_BENCH_WHISPER_MODEL
// names a whisper model, with whisper beside a direct engine call on the
// same samples. The capture's own stop is not in the figure; each side's
// first take, which opens the model, runs once untimed.
//
//   QUORVANE_BENCH_WHISPER_MODEL=/path/ggml-model.bin bench_dictation
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/test_speech.hpp"
#include "diag/log.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/finish.hpp"
#include "models/model_state.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "spoken.hpp"
#include "stt/engine.hpp"
#include "voice/voice_state.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quorvane;

namespace {

// Seconds of each take. The index is shared: main() fills `takes` in this order, and the printed
// lines pair takes[i] with kLengths[i].
constexpr double kLengths[] = {5, 15, 60};

// Converts samples to signed 16-bit PCM, low byte first, two bytes each. Clamping comes before the
// cast so that loud samples stay in range: 0.5 becomes 16383, written FF 3F, and 2.0 becomes
// 32767.
std::string pcm_of(const std::vector<float>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (float sample : samples) {
        const auto value =
            static_cast<std::int16_t>(std::max(-1.0F, std::min(1.0F, sample)) * 32767.0F);
        out.push_back(static_cast<char>(value & 0xff));
        out.push_back(static_cast<char>((value >> 8) & 0xff));
    }
    return out;
}

// The "timings" record of `take`, as the log wrote it.
std::string timings_of(std::uint64_t take) {
    // Needs the log that main() installs before the first run.
    std::ifstream in(diag::installed()->folder() / "diagnostic.log");
    // The closing space keeps take=1 from matching take=12.
    const std::string wanted = "take=" + std::to_string(take) + " ";
    std::string found;
    for (std::string line; std::getline(in, line);)
        if (line.find(" dictation.timings ") != std::string::npos &&
            line.find(wanted) != std::string::npos)
            found = line;
    // Later matches replace earlier ones, so should two runs log the same take number, the most
    // recent record is shown. With no match `found` is empty and the placeholder is returned.
    const auto fields = found.find(wanted);
    return fields == std::string::npos ? "(no timings record)" : found.substr(fields);
}

// One engine's run over every length; false when a take did not end "done".
bool run(const char* name, const fs::path& data, std::shared_ptr<stt::SttState> speech,
         const std::vector<std::vector<float>>& takes) {
    // The registry, sink and platform are declared before the app handle built on them, so they
    // are destroyed after it.
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::headless::HeadlessPlatform platform;
    platform.recorded_desk().set_status(shell::AccessStatus::Granted);
    platform.recorded_desk().set_focus(shell::TargetApp{"gedit", "Text Editor", 42},
                                       std::string("text"));
    shell::AppHandle app(platform, states, events, {});
    // The dictation, model and history states all start from `data`; main() gives each engine a
    // different folder, which keeps their files apart.
    auto state = std::make_shared<dictation::pipeline::DictationState>(data);
    auto voice = std::make_shared<voice::VoiceState>();
    states.manage(state);
    states.manage(voice);
    states.manage(speech);
    states.manage(std::make_shared<models::ModelState>(data));
    states.manage(std::make_shared<dictation::HistoryStore>(dictation::HistoryStore::beside(data)));

    // A fresh pipeline's first take opens the model: the first take runs
    // once untimed, as the direct engine's first decode does below.
    std::vector<std::size_t> order{0};
    // Three takes give the order 0, 0, 1, 2: the shortest runs twice, and only its second run is
    // printed.
    for (std::size_t i = 0; i < takes.size(); ++i) order.push_back(i);
    bool all_done = true;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const std::size_t i = order[n];
        const bool warm_up = n == 0;
        // Every pass gets a new number, the warm-up included, so its events and log record stay
        // distinct from those of the timed pass over the same samples.
        const std::uint64_t take = state->mint();
        auto ended = std::make_shared<std::promise<std::string>>();
        auto heard = ended->get_future();
        // Registered before the take opens, so no state event can be missed. Other takes and
        // intermediate states are ignored. The promise accepts one value, so a second "done" or
        // "error" for this take would throw.
        events.on_emit([take, ended](const dispatch::RecordingEventSink::Emitted& e) {
            if (e.event != dictation::pipeline::kStateEvent) return;
            const auto payload = e.payload();
            const std::string word = payload["state"];
            if (payload["take"] == take && (word == "done" || word == "error"))
                ended->set_value(word);
        });
        // From here to the release, the loop does by hand what leads up to a finished recording:
        // claim the voice, open the take, fill its spool and enter listening. `guard` passes from
        // opening() to listening(), and a refused step ends the run.
        if (!voice->claim_dictation(take)) return false;
        auto guard = state->opening(events, *voice, take);
        voice_spool::Row row;
        row.id = dictation::pipeline::spool_id_of(take);
        auto file = state->spool().begin(row, false);
        if (!file) return false;
        // The samples are converted and spooled in full before the clock starts, so neither cost
        // is in the figure. The file is closed before end_take() is told its size in bytes.
        const std::string pcm = pcm_of(takes[i]);
        if (!file->append(pcm)) return false;
        file->close();
        state->spool().end_take(row.id, pcm.size(), true);
        dictation::pipeline::Started record;
        record.target = dictation::deliver::capture_target(platform);
        record.take = take;
        record.spool_id = row.id;
        record.language = "en";
        if (!state->listening(events, *voice, guard, std::move(record))) return false;
        (void)voice->release_dictation(take);

        // The time runs from just before the pipeline is told that listening ended until the
        // handler delivers the final word. The get() has no time limit.
        const auto stop = Clock::now();
        (void)dictation::pipeline::listening_ended(
            app, take, row.id, voice::Heard{voice::Heard::Kind::Clean, kLengths[i]});
        const std::string last = heard.get();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
        // The finishers are waited for before the handler is removed and before timings_of() reads
        // the log.
        state->wait_finishers();
        events.on_emit(nullptr);
        // An "error" in the warm-up fails the run too, though no line is printed for it.
        all_done = all_done && last == "done";
        if (warm_up) continue;
        std::printf("%-8s %4.0f s take  stop to %s %9.1f ms  %s\n", name, kLengths[i], last.c_str(),
                    ms, timings_of(take).c_str());
    }
    // The engine is closed once, after the last take, with up to 30 seconds to finish; running out
    // of time does not change the result.
    speech->close();
    (void)speech->wait_closed(Clock::now() + std::chrono::seconds(30));
    return all_done;
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / "quorvane-bench-dictation";
    // The folder name is fixed, so an earlier run's files are cleared first. Old log records could
    // otherwise match this run's take numbers.
    fs::remove_all(folder);
    fs::create_directories(folder / "logs");
    diag::install(diag::Log::start(folder / "logs", std::nullopt, {}));
    std::vector<std::vector<float>> takes;
    for (double seconds : kLengths) {
        // Each take is made once and reused, so every engine hears the same samples.
        takes.push_back(bench::spoken_take(folder, seconds, bench::Fill::Speech));
        if (takes.back().empty()) {
            std::fprintf(stderr, "bench_dictation: espeak-ng gave no take\n");
            return 1;
        }
    }

    const fs::path lines = folder / "speech.txt";
    // The temporary stream closes at the end of this statement, so the text is on file before
    // scripted_speech() gets the path.
    std::ofstream(lines) << "remember to water the plants on the balcony before friday\n";
    auto scripted = app::scripted_speech(folder / "scripted-models", lines);
    if (!scripted) {
        std::fprintf(stderr, "bench_dictation: %s\n", scripted.error().c_str());
        return 1;
    }
    bool ok = run("scripted", folder / "scripted", *scripted, takes);

    const char* env = std::getenv("QUORVANE_BENCH_WHISPER_MODEL");
    // Unset and empty mean the same: only the scripted run counts, and its result sets the exit
    // code.
    if (!env || !*env) return ok ? 0 : 1;
    const fs::path model = env;
    stt::SttState::Options options;
    // The opener ignores the path it is handed and opens the named model file. It holds its own
    // copy of the path.
    options.opener = [model](const fs::path&, bool) { return engine::open_file(model, false); };
    options.every_model_installed = true;
    // run() stands left of && so that whisper is timed even when the scripted run failed.
    ok = run("whisper", folder / "whisper",
             std::make_shared<stt::SttState>(folder / "models", options), takes) &&
         ok;

    // Opened after run() has closed the pipeline's whisper engine, from the same file and with the
    // same flag.
    auto direct = engine::open_file(model, false);
    if (!direct) {
        std::fprintf(stderr, "bench_dictation: %s\n", direct.error().display().c_str());
        return 1;
    }
    // This untimed decode of the shortest take matches the warm-up pass in run().
    if (auto first = engine::AudioBuffer::create(takes[0], 16'000, 1))
        (void)(*direct)->transcribe(*first, "en");
    for (std::size_t i = 0; i < takes.size(); ++i) {
        auto audio = engine::AudioBuffer::create(takes[i], 16'000, 1);
        // The buffer is built before the clock starts, so only the decode is measured; the gap to
        // the matching whisper line is the time the pipeline adds around it.
        const auto start = Clock::now();
        auto text = (*direct)->transcribe(*audio, "en");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("direct   %4.0f s take  decode %9.1f ms%s\n", kLengths[i], ms,
                    text ? "" : "  (failed)");
    }
    return ok ? 0 : 1;
}
