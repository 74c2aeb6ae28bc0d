// The model requests a read-all would send, built only to be measured: one
// extraction request per batch (the model returns records, not the
// answer), or for a summary or state question one answer request holding
// the notes that fit. A note's text only ever fills its own numbered line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/readall/lines.hpp"
#include "quorvane_ask/readall/recognition.hpp"
#include "readall/batch.hpp"

namespace quorvane_ask::readall::request {

using batch::RecordKind;
using lines::LeanNote;
using plan::ReadAllMeasure;

// The estimated tokens one answer request may hold.
inline constexpr std::uint64_t answer_limit = 16000;

struct Preview {
    std::vector<std::vector<ChatMessage>> requests;  // one per model call
    std::vector<std::uint64_t> tokens;               // per request
    std::vector<batch::Range> ranges;                // an extraction's batches
    std::vector<std::size_t> answer_notes;           // a direct answer's notes, oldest first
    std::vector<std::size_t> order;                  // batch order, or 0 … n − 1
    std::uint32_t calls = 1;
};

// The record an extraction of `measure` asks for; none for a direct answer.
std::optional<RecordKind> record_kind(ReadAllMeasure measure);

std::string extraction_prompt(RecordKind kind);
std::string answer_prompt(ReadAllMeasure measure);
// "Question: …\nTopic: …\n\nNotes:\n" and the notes numbered from 1.
std::string user_message(std::string_view question, std::string_view topic,
                         const std::vector<LeanNote>& notes);

std::vector<ChatMessage> extract_messages(RecordKind kind, std::string_view question,
                                          std::string_view topic,
                                          const std::vector<LeanNote>& notes);
// The answer request and the positions of the notes it holds, oldest first:
// pinned and newest notes are kept first when the limit cuts.
std::pair<std::vector<ChatMessage>, std::vector<std::size_t>> answer_messages(
    ReadAllMeasure measure, std::string_view question, std::string_view topic,
    const std::vector<LeanNote>& notes, const std::vector<ChatMessage>& history);

Preview preview(const plan::ReadAllPlan& plan, std::string_view question,
                const std::vector<LeanNote>& notes, const std::vector<ChatMessage>& history,
                std::uint32_t call_tokens);

// ⌈sum / call_tokens⌉ (call_tokens 0 read as 1), at least 1, capped at the
// type's top.
std::uint32_t calls(std::uint64_t token_sum, std::uint32_t call_tokens);

// The sum of the estimated tokens of every message's content.
std::uint64_t measured(const std::vector<ChatMessage>& messages);

}  // namespace quorvane_ask::readall::request
