#include "dispatch/answer.hpp"

namespace quorvane::dispatch {

std::string Answer::string_json(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer Answer::writer_failure(std::string_view description) {
    Answer a;
    a.reply_ = Reply{false, string_json(description)};
    return a;
}

Answer Answer::value(const nlohmann::json& v) {
    try {
        return raw_json(v.dump());
    } catch (const nlohmann::json::exception& e) {
        return writer_failure(e.what());
    }
}

Answer Answer::value(const nlohmann::ordered_json& v) {
    try {
        return raw_json(v.dump());
    } catch (const nlohmann::json::exception& e) {
        return writer_failure(e.what());
    }
}

}  // namespace quorvane::dispatch
