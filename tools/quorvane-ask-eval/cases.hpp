// The evaluation's case file and its scoring: which fields of an answer a
// case expects, how a reply is compared with them, and the accuracy lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ask/answer_args.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_ask_eval {

using Json = nlohmann::json;

enum class Cloud { Off, Fake };

struct Case {
    std::string id;
    std::string question;
    std::vector<quorvane::ask::ChatMessageDto> history;
    quorvane_storage::domain::Timestamp now{};
    std::optional<std::string> zone;  // as given: an unknown name computes in UTC
    std::chrono::weekday first_weekday = std::chrono::Monday;
    Cloud cloud = Cloud::Off;
    Json expect;  // an object
};

// One case object; a fault names the case and the field.
quorvane_support::Result<Case, std::string> read_case(const Json& object);
// {"cases": [...]} or a bare array.
quorvane_support::Result<std::vector<Case>, std::string> read_cases(const Json& document);

struct Mismatch {
    std::string field;
    Json expected;
    Json got;
};

// `reply` is the answer record, or {"errorKind", "error"} for a failed call.
// Only the fields `expect` names are compared: a dotted path into the
// record ("coverage.kind"), or "listIds", "listLines", "sourceIds".
std::vector<Mismatch> compare(const Json& expect, const Json& reply);

class Tally {
public:
    void add(const std::string& route, bool passed);
    // "accuracy: P% (passed/cases)", then one line per route.
    void print(std::ostream& out) const;
    std::size_t cases() const { return all_.second; }
    std::size_t passed() const { return all_.first; }

private:
    std::pair<std::size_t, std::size_t> all_{0, 0};
    std::map<std::string, std::pair<std::size_t, std::size_t>> routes_;
};

}  // namespace quorvane_ask_eval
