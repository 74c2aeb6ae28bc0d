// The pieces of a cloud transcription that are not transport: the hints a
// request carries, the description of the multipart request, and the reading
// of the reply. The HTTP client that sends it lives with the transcription
// subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_stt/stt_error.hpp"
#include "quorvane_stt/transcript.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_stt {

struct CloudHints {
    std::optional<double> duration_seconds;  // finite and above zero when present
    std::optional<std::string> prompt;       // from vocabulary_prompt
    std::optional<std::string> language;     // trimmed, never empty when present

    static CloudHints from_settings(std::string_view vocabulary, std::string_view language,
                                    double duration_seconds);
    friend bool operator==(const CloudHints&, const CloudHints&) = default;
};

struct TextField {
    std::string name;
    std::string value;
    friend bool operator==(const TextField&, const TextField&) = default;
};

// One multipart request. It borrows the encoded audio, which must outlive it.
struct CloudRequest {
    // At most "prompt", "language" and "client_duration_seconds", in that
    // order, each only when it has a value.
    std::vector<TextField> text_fields;
    std::string file_name;
    std::string file_part_name = "file";
    // The encoding the caller uploads may differ; it sets the type after
    // building.
    std::string file_content_type = "audio/m4a";
    std::span<const std::uint8_t> audio;

    // An empty file name is sent as "audio".
    static CloudRequest build(std::span<const std::uint8_t> audio, std::string_view file_name,
                              const CloudHints& hints);
};

// The service's reply: a 2xx with a JSON object whose "text" is a string is
// the transcript (carrying the hints' language); a 2xx without one, and
// every other status, is a Cloud error, retryable for 408 and 5xx.
quorvane_support::Result<Transcript, SttError> read_reply(std::uint16_t status,
                                                          std::string_view body,
                                                          const CloudHints& hints);

}  // namespace quorvane_stt
