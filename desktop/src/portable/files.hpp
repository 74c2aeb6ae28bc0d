// Reading an import file and writing an export file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dialogs/file_dialogs.hpp"
#include "durable/durable.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// The filter of both dialogs, the export's and the import's.
dialogs::FileFilter export_filter();

// Larger import files are refused before they are read.
inline constexpr std::uint64_t kMaxImportBytes = 1ull << 30;

// The whole file as UTF-8 text. Path "that file cannot be read: ..." for a
// path that is not a readable regular file (a symlink, a FIFO, a device and
// a folder are refused without waiting on them) or is above 1 GiB, Path "could
// not read PATH: ..." when reading fails or the text is not UTF-8.
quorvane_support::Result<std::string, error::BridgeError> read_import(const std::filesystem::path& path);

// An export being written: the pieces go to a temporary sibling and replace
// the file whole on commit, so that a failure never destroys an earlier
// export at that path. Path "could not write PATH: ..."; also, from create,
// when PATH exists and is not a regular file.
class ExportFile {
public:
    static quorvane_support::Result<ExportFile, error::BridgeError> create(const std::filesystem::path& path);
    quorvane_support::Result<void, error::BridgeError> append(std::string_view bytes);
    quorvane_support::Result<void, error::BridgeError> commit();

private:
    ExportFile(std::filesystem::path path, durable::WholeFile file) : path_(std::move(path)), file_(std::move(file)) {}
    std::filesystem::path path_;
    durable::WholeFile file_;
};

// The same for bytes already in hand.
quorvane_support::Result<void, error::BridgeError> write_export(const std::filesystem::path& path,
                                                                std::string_view bytes);

}  // namespace quorvane::portable
