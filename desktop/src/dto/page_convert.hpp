// Page controls into the notebook's filter and keyset cursor. Their instants
// are taken as sent (no millisecond rounding), so a cursor built from a
// stored row lines up exactly with the stored values.
#pragma once

#include <quorvane_storage/filter.hpp>

#include "dto/convert.hpp"
#include "dto/page.hpp"

namespace quorvane::dto {

Converted<quorvane_storage::filter::EntryFilter> to_core(const EntryFilterDto& filter);
Converted<quorvane_storage::filter::PageCursor> to_core(const PageCursorDto& cursor);

}  // namespace quorvane::dto
