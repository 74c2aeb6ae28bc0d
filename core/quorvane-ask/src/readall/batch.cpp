/*
 * Orders notes by a hash of their ids and cuts that order into ranges whose estimated replies fit
 * one budget. Each note gets a cost from the size of a sample record and the number of records it
 * may yield. The cutter adds these costs up twice: once to learn how many batches are needed, once
 * to place the cuts near equal shares. Ranges are positions in the list passed in, so the caller
 * must apply the batch order first.
 */
#include "readall/batch.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "composer/budget.hpp"
#include "readall/counts.hpp"
#include "readall/numbers.hpp"

namespace quorvane_ask::readall::batch {

namespace {

std::string_view sample(RecordKind kind) {
    switch (kind) {
        case RecordKind::Events:
            return R"({"n":123,"d":"2026-08-03","h":false},)";
        case RecordKind::Amounts:
            return R"({"n":123,"d":"2026-08-03","h":false,"a":"1.240,50","c":"GBP","k":"refund"},)";
        case RecordKind::Items:
            return R"({"n":123,"d":"2026-08-03","w":"touch up the paint above the range hood"},)";
    }
    return {};
}

std::uint64_t records_expected(const lines::LeanNote& note, RecordKind kind) {
    switch (kind) {
        case RecordKind::Events:
            return 1;
        case RecordKind::Amounts:
            // Number literals in the line stand in for amounts: none still costs one record, and
            // nine cost six.
            return std::clamp<std::uint64_t>(numbers::literal_count(note.line), 1, 6);
        case RecordKind::Items:
            return std::max<std::uint64_t>(note.items, 1);
    }
    return 1;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::vector<std::size_t> batch_order(const std::vector<lines::LeanNote>& notes) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
    keyed.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) keyed.emplace_back(fnv1a_64(notes[i].id), i);
    // Equal hashes fall back to the position, so duplicate ids keep their input order.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

std::uint64_t note_cost(const lines::LeanNote& note, RecordKind kind) {
    const std::uint64_t a = composer::budget::estimated_tokens(sample(kind));
    // This is two and a half times the sample, rounded up: a = 11 gives 55 - 27 = 28.
    const std::uint64_t per = 5 * a - (5 * a) / 2;
    // Past the budget the count no longer matters; holding it there keeps
    // the product far from the top of the type.
    const std::uint64_t count = std::min(records_expected(note, kind), reply_budget + 1);
    // A further quarter is added, rounded up: 2 records at 28 give (280 + 3) / 4 = 70.
    const std::uint64_t cost = (count * per * 5 + 3) / 4;
    return std::min(cost, reply_budget);
}

std::vector<Range> batches(const std::vector<lines::LeanNote>& notes, RecordKind kind) {
    std::vector<std::uint64_t> costs;
    costs.reserve(notes.size());
    std::uint64_t total = 0;
    for (const auto& n : notes) {
        costs.push_back(note_cost(n, kind));
        total = counts::saturating_add(total, costs.back());
    }

    // A greedy pass fills each batch to the budget only to find the count k; its cuts are thrown
    // away.
    std::uint64_t k = 1;
    std::uint64_t running = 0;
    for (auto c : costs) {
        if (running + c > reply_budget) {
            ++k;
            running = 0;
        }
        running += c;
    }

    std::vector<Range> out;
    std::size_t start = 0;
    std::uint64_t before = 0;
    running = 0;
    for (std::size_t i = 0; i < costs.size(); ++i) {
        const auto c = costs[i];
        const std::uint64_t j = out.size() + 1;
        bool close = false;
        if (j < k) {
            // The product of j and the total can pass 64 bits, hence the wide type.
            const unsigned __int128 share = static_cast<unsigned __int128>(j) * total;
            const auto target = static_cast<std::uint64_t>((share + k - 1) / k);
            // Nine notes of 1000 need k = 3. The targets 3000 and 6000 then cut 3, 3, 3 where
            // greedy filling gives 4, 4, 1. The test on start keeps a range from being empty.
            close = start < i && (running + c > reply_budget || target <= before);
        } else {
            // From the k-th batch on only the budget cuts, so uneven costs can yield more than k
            // ranges.
            close = start < i && running + c > reply_budget;
        }
        if (close) {
            out.push_back({start, i});
            start = i;
            running = 0;
        }
        running += c;
        before = counts::saturating_add(before, c);
    }
    if (start < costs.size()) out.push_back({start, costs.size()});
    return out;
}

}  // namespace quorvane_ask::readall::batch
