/*
 * Builds a set of WAV files by running espeak-ng and sox through the shell, once per process, and
 * deletes them at normal exit. The commands run in order and stop at the first failure, which goes
 * into `error` while the paths stay filled in, so a caller has to check `error` before opening a
 * file.
 */
#include "voice/tests/speech_files.hpp"

#include <unistd.h>

#include <cstdlib>

namespace quorvane::voice::testing {

namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) {
    // A tool that is not installed makes the shell exit with 127, so it counts as a failure too.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

SpeechFiles make() {
    SpeechFiles f;
    std::string pattern = (fs::temp_directory_path() / "quorvane-speech-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so `pattern` is the real folder
    // afterwards. On failure `folder` stays empty and the destructor in speech_files() removes
    // nothing.
    if (!::mkdtemp(pattern.data())) {
        f.error = "no temporary folder";
        return f;
    }
    f.folder = pattern;
    const fs::path said = f.folder / "said.wav";
    f.stereo_44k_s16 = f.folder / "stereo_44k_s16.wav";
    f.mono_48k_f32 = f.folder / "mono_48k_f32.wav";
    f.mono_8k_u8 = f.folder / "mono_8k_u8.wav";
    f.half_second = f.folder / "half_second.wav";
    f.mono_48k_s24 = f.folder / "mono_48k_s24.wav";
    f.quiet_noise = f.folder / "quiet_noise.wav";
    const std::string q = "'";
    // Order matters: the first command writes said.wav, which the next five read. For half_second,
    // `silence` drops the quiet start before `trim` counts its 0.5 s.
    const struct {
        std::string command;
        const char* what;
    } steps[] = {
        {"espeak-ng -w " + q + said.string() + q + " 'Remember to water the plants on the balcony before Friday'",
         "espeak-ng"},
        {"sox " + q + said.string() + q + " -r 44100 -c 2 -b 16 -e signed-integer " + q + f.stereo_44k_s16.string() + q, "sox"},
        {"sox " + q + said.string() + q + " -r 48000 -c 1 -b 32 -e floating-point " + q + f.mono_48k_f32.string() + q, "sox"},
        {"sox " + q + said.string() + q + " -r 8000 -c 1 -b 8 -e unsigned-integer " + q + f.mono_8k_u8.string() + q, "sox"},
        {"sox " + q + said.string() + q + " -r 48000 -c 1 -b 16 -e signed-integer " + q + f.half_second.string() + q +
             " silence 1 0.02 2% trim 0 0.5", "sox"},
        {"sox " + q + said.string() + q + " -r 48000 -c 1 -b 24 -e signed-integer " + q + f.mono_48k_s24.string() + q, "sox"},
        {"sox -n -r 16000 -c 1 -b 16 -e signed-integer " + q + f.quiet_noise.string() + q + " synth 10 whitenoise vol 0.004",
         "sox"},
    };
    for (const auto& step : steps) {
        if (!run(step.command)) {
            f.error = std::string(step.what) + " failed: " + step.command;
            return f;
        }
    }
    return f;
}

}  // namespace

const SpeechFiles& speech_files() {
    struct Made {
        SpeechFiles files = make();
        ~Made() {
            std::error_code ec;
            if (!files.folder.empty()) fs::remove_all(files.folder, ec);
        }
    };
    static const Made made;
    return made.files;
}

}  // namespace quorvane::voice::testing
