// Scrubbing of texts that come from outside the program's fixed vocabulary
// (error texts, panic locations, system facts, page errors) before they enter
// the diagnostic log: the home folder, paths, URLs, host names, addresses,
// long tokens and quoted content are removed and the length is bounded.
//
// Counts are in Unicode scalar values. Every function is pure apart from the
// home folder, read once per process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::diag::redact {

// The general scrubber: at most 200 characters.
std::string redact(std::string_view text, std::string_view home);

// Keeps ASCII letters, digits and " ()+,-.:_", at most n of them, trimmed.
std::string plain(std::string_view text, std::size_t n);

// At most n characters; a longer text keeps n - 1 and ends with "…".
std::string cut(std::string_view text, std::size_t n);

// Replaces the home folder (without trailing separators) by "~".
std::string home_only(std::string_view text, std::string_view home);

bool is_ipv4(std::string_view text);

// One fixed kind word for a failure message ("index_out_of_bounds", ...).
std::string_view panic_kind(std::string_view message);

// The home folder from HOME (else USERPROFILE), cached for the process.
const std::string& home();

// The program's own download host: the only host whose URLs stay in logs.
std::string_view download_host();

}  // namespace quorvane::diag::redact
