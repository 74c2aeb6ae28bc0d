// The ask host as the application runs it: the answering client reaches
// the set-up's one service base, and questions are dated in the system's
// own zone.
#pragma once

#include <string>

#include "ask/answer_host.hpp"

namespace quorvane::app {

ask::AnswerHost application_ask_host(std::string api_base);

}  // namespace quorvane::app
