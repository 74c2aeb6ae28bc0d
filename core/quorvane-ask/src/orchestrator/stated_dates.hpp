// A moment as an answer states it: the settings' full date label in the
// answer language's date locale, in the user's zone.
#pragma once

#include <quorvane_storage/domain.hpp>
#include <string>

#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

std::string stated_date(const AskSettings& settings, quorvane_storage::domain::Timestamp at,
                        AskLanguage language);

}  // namespace quorvane_ask::orchestrator
