// The "ask_answer" command: a question about the notebook, answered with
// the page's answer record while "ask:delta" events carry the visible text
// to the window that asked.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ask/answer_host.hpp"
#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::ask {

// Runs `work` and keeps a failure of the pipeline itself, a panic included,
// from the page: it is logged and answered as the service being unavailable
// in the question's language. Every other error is the command's.
AnswerResult answering(std::string_view question, const std::function<AnswerResult()>& work);

quorvane_support::Result<void, std::string> register_answer_command(
    dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::ask
