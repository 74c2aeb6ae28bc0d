// Sending one batch of finished days to the service's usage endpoint, and
// the pieces of a request and its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/persisted.hpp"

namespace quorvane::telemetry {

inline constexpr std::size_t kDaysPerUpload = 14;
inline constexpr std::size_t kCellsPerDay = 160;
inline constexpr std::uint32_t kCountPerCell = 10'000;
inline constexpr std::size_t kBodyMax = 32'768;
inline constexpr int kSchema = 2;

struct PayloadCell {
    std::string metric;
    std::string bucket;
    std::uint32_t count;
};
struct PayloadDay {
    std::string day;
    std::vector<PayloadCell> counters;
};

// The days of a batch with something to send: allowed pairs with a count
// above zero, at most 160 a day in order of metric then bucket, each count
// at most 10,000.
std::vector<PayloadDay> payload(const std::vector<std::string>& batch, const Days& snapshot);

// The request body, compact, keys in the service's order. A version that is
// not a plain "N.N.N" of at most 16 characters is sent as "0".
std::string body(std::string_view app_version, std::string_view device_class,
                 const std::vector<PayloadDay>& days);

struct DayVerdicts {
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;  // the days of "rejected"
    std::size_t dropped = 0;            // entries of "dropped"
};

struct UploadReply {
    enum class Kind { Verdicts, Accepted, Refused, RetryLater };
    Kind kind;
    DayVerdicts verdicts;  // with Verdicts only
};

// The answer to a 2xx body: Verdicts when it reads as one, else Accepted.
UploadReply reply_of_body(std::string_view text);
// 2xx by its body; 400, 413, 422 Refused; anything else RetryLater.
UploadReply reply_of_status(long status, std::string_view body_text);

class Upload {
public:
    virtual ~Upload() = default;
    virtual UploadReply post(const std::string& body) = 0;
};

// The base address less its trailing "/" characters, then "/telemetry".
std::string endpoint(std::string_view base);

// The service over HTTP: POST with only "content-type: application/json"
// of the program's own; 10 s to connect, 30 s in all; no redirects.
class HttpUpload : public Upload {
public:
    explicit HttpUpload(std::string url) : url_(std::move(url)) {}
    UploadReply post(const std::string& body) override;

private:
    std::string url_;
};

}  // namespace quorvane::telemetry
