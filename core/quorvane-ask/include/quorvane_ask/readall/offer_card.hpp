// The read-all offer an answer may carry: how many notes a read would
// read, in how many model calls, and the card's texts in the answer's
// language. Records only, so the answer record can hold one.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <vector>

#include "quorvane_ask/readall/table.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::readall {

struct ReadAllPrice {
    std::uint32_t shown = 1;  // the notes the offer reads, at least 1
    std::uint32_t calls = 1;  // the model calls that takes, at least 1
    bool partial = false;     // shown is less than the notes in scope
    friend bool operator==(const ReadAllPrice&, const ReadAllPrice&) = default;
};

struct ReadAllOfferCopy {
    std::string title;
    std::string offer;
    std::string read;
    std::string quick;
    std::string quick_instead;
    std::string live;
    std::string progress;
    std::string stop;
    friend bool operator==(const ReadAllOfferCopy&, const ReadAllOfferCopy&) = default;
};

struct ReadAllOffer {
    std::string topic;
    topic::TopicScope topic_scope;
    std::vector<quorvane_storage::domain::Uuid> ids;
    ReadAllOfferCopy copy;
    bool pinned_first = false;  // partial, and the scope has pinned notes
    std::uint32_t pinned = 0;
    std::optional<date::year_month_day> first_day;
    std::optional<date::year_month_day> last_day;
    std::uint32_t total = 0;
    std::uint32_t shown = 0;
    std::uint32_t calls = 0;
    plan::ReadAllMeasure measure = plan::ReadAllMeasure::List;
    friend bool operator==(const ReadAllOffer&, const ReadAllOffer&) = default;
};

namespace offer {
using readall::ReadAllOffer;
using readall::ReadAllOfferCopy;
using readall::ReadAllPrice;
}  // namespace offer

}  // namespace quorvane_ask::readall
