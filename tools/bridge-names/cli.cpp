/*
 * Turns a command line into an exit status: 0 for written or matching, 1 for a failure or
 * mismatch, 2 for malformed arguments. Both modes take the same path through run, which checks the
 * arguments, renders the module text in memory and only then touches FILE. A name that cannot be
 * rendered therefore leaves the file on disk as it was.
 */
#include "cli.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "durable/durable.hpp"
#include "names_file.hpp"

namespace quorvane::bridge_names {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: quorvane_bridge_names --write FILE\n"
    "       quorvane_bridge_names --check FILE [--regenerate COMMAND]\n";

std::optional<std::string> read_whole(const fs::path& path) {
    // Binary mode keeps line ends as they are on disk, so a file converted to CRLF compares as
    // different.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int write(const fs::path& path, const std::string& text, std::ostream& err) {
    if (auto written = durable::replace_whole(path, text); !written) {
        err << "cannot write " << path.string() << ": " << written.error().message() << '\n';
        return 1;
    }
    // A source file, read by the page's build like its neighbours, not a
    // private one: durable writes start at 0600.
    std::error_code ignored;
    // The error_code overload reports instead of throwing, and the code is not read: the exit
    // status depends on the write alone.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read, ignored);
    return 0;
}

int check(const fs::path& path, const std::string& text, std::string_view regenerate,
          std::ostream& err) {
    auto committed = read_whole(path);
    // An empty file is read as an empty string and reported as a mismatch; only a file that cannot
    // be opened counts as missing.
    if (committed && *committed == text) return 0;
    err << path.string()
        << (committed ? " does not match the native command and event tables.\n" : " is missing.\n")
        << "Regenerate it with: " << regenerate << '\n';
    return 1;
}

}  // namespace

int run(std::string_view program, std::span<const std::string_view> args, std::ostream& err) {
    // The size is tested first, so args[0] is not read from an empty span.
    const bool writing = args.size() == 2 && args[0] == "--write";
    const bool checking = (args.size() == 2 || (args.size() == 4 && args[2] == "--regenerate")) &&
                          args[0] == "--check";
    if (!writing && !checking) {
        err << kUsage;
        return 2;
    }
    auto text = render_native();
    if (!text) {
        err << "the native tables cannot be written out: " << text.error() << '\n';
        return 1;
    }
    const fs::path path(args[1]);
    if (writing) return write(path, *text, err);
    const std::string regenerate = args.size() == 4
        ? std::string(args[3])
        : std::string(program) + " --write " + path.string();
    return check(path, *text, regenerate, err);
}

}  // namespace quorvane::bridge_names
