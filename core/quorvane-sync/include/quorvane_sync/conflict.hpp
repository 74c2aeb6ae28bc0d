// A losing note text kept as a copy note, and its id, which every device
// derives alike from the original note and the losing write's stamp.
#pragma once

#include <string>

#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"

namespace quorvane_sync {

struct ConflictCopy {
    RecordId copy;      // from derive_copy_id
    RecordId original;  // the note whose text won
    Stamp created;      // the losing write's stamp
    std::string text;   // the losing text
    DocType doc = DocType::note();

    friend bool operator==(const ConflictCopy&, const ConflictCopy&) = default;
};

// A version-8 UUID from SHA-256 over the copy label, the original id's text,
// the stamp's hlc (8 bytes, big-endian) and its 16 device bytes.
RecordId derive_copy_id(const RecordId& original, const Stamp& losing);

}  // namespace quorvane_sync
