// How the pipeline's answer becomes the page's record: the ordinary
// conversion, the sign-in request built from a model-free retrieval, and
// the pieces both share.
#pragma once

#include <cstdint>
#include <quorvane_ask/ask.hpp>
#include <string_view>
#include <vector>

#include "ask/answer_dto.hpp"

namespace quorvane::ask {

// The route name of a plan's route index; an index past the last route
// reads as "semantic".
std::string_view route_name_at(std::uint8_t index);

}  // namespace quorvane::ask

namespace quorvane::ask::inner {

// `route` and `language` are the caller's: the answer's own route or the
// planned one, and the question's language.
AnswerDto answer_dto(const quorvane_ask::AskAnswer& answer, std::uint8_t route,
                     quorvane_ask::AskLanguage language);

// The sign-in request: the signed-out sentence in the retrieval's language
// with every retrieved note offered as possibly related.
AnswerDto needs_auth_answer(const quorvane_ask::orchestrator::Retrieval& retrieval,
                            std::uint8_t route);

// The verified lines only, each with the id of the note its number cites
// (the later citation of a number wins).
std::vector<EvidenceDto> host_evidence(
    const std::vector<quorvane_ask::composer::Citation>& citations,
    const std::vector<quorvane_ask::composer::EvidenceLine>& lines);

StatsDto stats_dto(const quorvane_ask::orchestrator::AskStats& stats);

CoverageDto coverage_dto(const quorvane_ask::orchestrator::Coverage& coverage);

std::vector<dto::EntryDto> entry_dtos(const std::vector<quorvane_ask::Entry>& entries);

}  // namespace quorvane::ask::inner
