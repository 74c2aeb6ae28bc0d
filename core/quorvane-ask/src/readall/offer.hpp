// Pricing a read-all in model calls, reading fewer notes (pinned first,
// then the newest) when all of them would take too many, and the card's
// texts. The price works only on notes already loaded: no probe goes back
// to the notebook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/readall/lines.hpp"
#include "quorvane_ask/readall/offer_card.hpp"
#include "quorvane_ask/readall/recognition.hpp"
#include "quorvane_ask/readall/scope.hpp"

namespace quorvane_ask::readall::offer {

// Copies of the notes whose id the take holds, in the order of `notes`.
std::vector<lines::LeanNote> sent(const std::vector<lines::LeanNote>& notes,
                                  const scope::TakeN& take);

// None when not even one note fits in `max_calls` or no note would be read.
std::optional<ReadAllPrice> price(const plan::ReadAllPlan& plan, std::string_view question,
                                  const std::vector<ChatMessage>& history,
                                  const scope::Scope& scope, const scope::Loaded& loaded,
                                  const scope::Limits& limits);

ReadAllOfferCopy render(std::uint32_t shown, std::uint32_t total, std::uint32_t pinned,
                        std::uint32_t calls, std::string_view topic, AskLanguage language);
std::string offer_newest_line(std::uint32_t shown, std::uint32_t total, std::uint32_t pinned,
                              std::uint32_t calls, AskLanguage language);

}  // namespace quorvane_ask::readall::offer
