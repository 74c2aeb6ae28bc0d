// The system's audio input as the capture sees it: a source with a default
// input device, which describes itself, has a default configuration and
// builds input streams. A stream calls its data callback with interleaved
// samples in the device's own format on a thread of its own, and its error
// callback when the stream fails; only "the device is no longer available"
// is told apart from other errors. Dropping a stream stops it and waits for
// its callbacks to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane::voice {

// The formats a device may speak; the capture converts the first seven.
enum class SampleFormat { I8, I16, I32, U8, U16, F32, F64, I24, U24, I64, U32, U64 };

std::string_view format_name(SampleFormat format) noexcept;
std::size_t bytes_per_sample(SampleFormat format) noexcept;
bool convertible(SampleFormat format) noexcept;

struct InputConfig {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::I16;
};

struct StreamError {
    enum class Kind { DeviceNotAvailable, Other };
    Kind kind = Kind::Other;
    std::string text;
};

// Interleaved samples in the stream's format, native byte order.
using DataCallback = std::function<void(std::span<const std::byte>)>;
using ErrorCallback = std::function<void(const StreamError&)>;

class InputStream {
public:
    virtual ~InputStream() = default;
    virtual quorvane_support::Result<void, std::string> start() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual quorvane_support::Result<std::string, std::string> name() = 0;
    virtual quorvane_support::Result<InputConfig, std::string> default_config() = 0;
    virtual quorvane_support::Result<std::unique_ptr<InputStream>, std::string> build_stream(
        const InputConfig& config, DataCallback on_data, ErrorCallback on_error) = 0;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Null when the system has no input device (or no sound server).
    virtual std::unique_ptr<InputDevice> default_input() = 0;
};

}  // namespace quorvane::voice
