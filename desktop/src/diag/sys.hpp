// The system header: the fields of the start record that describe the
// machine (version, OS, processor, memory, locale, UTC offset).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/value.hpp"

namespace quorvane::diag::sys {

// The fields of the start record, in order.
std::vector<Field> header(std::optional<std::string_view> preferred_language);

// A system fact reduced for the log: `redact::plain` with 64, or "unknown"
// when it cannot be read or nothing is left.
std::string text(std::optional<std::string_view> value);

// The OS release ("debian 12 6.1.0-amd64"), the processor's model name and
// the memory size, read from os-release, uname and procfs.
std::optional<std::string> os_version();
std::optional<std::string> cpu_model();
std::optional<unsigned long long> memory_bytes();

}  // namespace quorvane::diag::sys
