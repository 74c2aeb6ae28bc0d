// The product's semantic version, read once while the application context is
// built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane::app_context {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // without the leading "-"; empty when none
    std::string build;        // without the leading "+"; empty when none

    std::string text() const;
    friend bool operator==(const Version&, const Version&) = default;
};

// MAJOR.MINOR.PATCH with optional "-pre.release" and "+build" parts, as
// semantic versioning 2.0 defines them: no leading zeros in numbers, no empty
// identifiers. The error names what is wrong with the text.
quorvane_support::Result<Version, std::string> parse_version(std::string_view text);

}  // namespace quorvane::app_context
