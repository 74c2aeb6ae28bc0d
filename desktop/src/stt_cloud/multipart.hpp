// The transcription request's body, laid out byte for byte as the service
// reads it: the text fields in order, then the one file part.
#pragma once

#include <string>
#include <string_view>

#include "quorvane_stt/cloud.hpp"

namespace quorvane::stt_cloud {

inline constexpr std::string_view kBoundary = "quorvanedesktopboundary";

struct Multipart {
    std::string content_type;
    std::string body;
};

Multipart multipart(const quorvane_stt::CloudRequest& request, std::string_view boundary);

}  // namespace quorvane::stt_cloud
