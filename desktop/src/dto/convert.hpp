// Conversions between the bridge's records and the notebook's own types, and
// the small readers the command bodies share for ids, instants and the host
// clock. A failure is InvalidArgument naming the field as the page knows it
// ("entry.dueDate", "window.start", "hostClock") with the offending text in
// its debug rendering.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>

#include "dto/category.hpp"
#include "dto/entry.hpp"
#include "dto/instant.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dto {

using error::BridgeError;
template <class T>
using Converted = quorvane_support::Result<T, BridgeError>;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

// An RFC 3339 instant rounded half-up to the millisecond (entry instants).
Converted<Timestamp> value_instant(std::string_view field, std::string_view text);
// An RFC 3339 instant at full precision (filters, cursors, windows, parse "now").
Converted<Instant> exact_instant(std::string_view field, std::string_view text);
Converted<Uuid> uuid(std::string_view field, std::string_view text);
Converted<std::optional<Uuid>> opt_uuid(std::string_view field, const std::optional<std::string>& text);
// Two instants at full precision, the start read (and reported under
// `start_field`) before the end; their order is not checked.
Converted<std::pair<Timestamp, Timestamp>> span(std::string_view start_field, std::string_view start,
                                                std::string_view end_field, std::string_view end);
// The span of "window.start" and "window.end".
Converted<std::pair<Timestamp, Timestamp>> window(std::string_view start, std::string_view end);
// The system clock as a UTC instant; "hostClock" when it cannot be read.
Converted<Timestamp> host_now();
// Runs host_now that many milliseconds off the system clock from now on:
// the test host's "--test-clock-offset", set once before any thread reads it.
void offset_host_clock(std::int64_t ms) noexcept;

// The notebook's stored form of an exact instant (microseconds).
Timestamp to_timestamp(Instant at);
Instant to_instant(Timestamp at);

Converted<quorvane_storage::repository::Entry> to_core(const EntryDto& entry);
EntryDto from_core(const quorvane_storage::repository::Entry& entry);
// The same, its text moved rather than copied.
EntryDto from_core(quorvane_storage::repository::Entry&& entry);

Converted<quorvane_storage::categories::Category> to_core(const CategoryDto& category);
CategoryDto from_core(const quorvane_storage::categories::Category& category);
// from_core plus the parked-shortcut reading against every listed category.
CategoryDto listed(const quorvane_storage::categories::Category& category,
                   const std::vector<quorvane_storage::categories::Category>& all);

}  // namespace quorvane::dto
