// What the answer composer reads out of a model's reply and keeps on the
// answer: the cited notes, the evidence lines and the claims no evidence
// backs.
#pragma once

#include <cstdint>
#include <quorvane_storage/domain.hpp>
#include <string>

namespace quorvane_ask::composer {

struct Citation {
    std::uint32_t number = 0;  // the note's number in the prompt
    quorvane_storage::domain::Uuid entry_id;
    friend bool operator==(const Citation&, const Citation&) = default;
};

struct EvidenceLine {
    std::uint32_t number = 0;
    std::string quote;
    std::string fact;
    bool verified = false;
    friend bool operator==(const EvidenceLine&, const EvidenceLine&) = default;
};

// A half-open range of the answer text in grapheme clusters: the page
// highlights by grapheme, so byte offsets would mark the wrong text.
struct ClaimSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const ClaimSpan&, const ClaimSpan&) = default;
};

}  // namespace quorvane_ask::composer
