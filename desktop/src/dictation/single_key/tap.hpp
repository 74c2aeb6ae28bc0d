// The running single-key listener: the desktop's modifier listener (a
// facility of the platform, with its thread "dictation-single-key") feeds a
// channel that the reader thread "dictation-single-key-reader" drains
// through a KeyDetector. The reader is not joined: it ends by itself once
// the channel closes, reporting a final release when the key was held.
// Both sinks run on the listener's threads, never on the caller's.
#pragma once

#include <functional>
#include <memory>

#include "dictation/single_key/detector.hpp"
#include "dictation/single_key/news.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/key_listener.hpp"

namespace quorvane::dictation::single_key::tap {

using ReportSink = std::function<void(const Reports&)>;
using NewsSink = std::function<void(News)>;

struct Channel;

class Tap {
public:
    Tap(std::shared_ptr<shell::ModifierListener> listener, std::shared_ptr<Channel> channel);
    Tap(Tap&&) noexcept;
    Tap& operator=(Tap&&) noexcept;
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;
    // Dropping a tap stops it too.
    ~Tap();

    // Ends the listener; the reader ends after it. Returns at once.
    void stop();

private:
    std::shared_ptr<shell::ModifierListener> listener_;
    std::shared_ptr<Channel> channel_;
};

// Fails, in area "dictation", with "Input Monitoring is off" when the
// desktop refuses listening, "the key listener could not be made", "the key
// listener did not start in time", or the system's text when a thread
// cannot be started.
quorvane_support::Result<Tap, error::BridgeError> start(shell::ModifierSource& source,
                                                        SingleKey key, ReportSink reports,
                                                        NewsSink news);

}  // namespace quorvane::dictation::single_key::tap
