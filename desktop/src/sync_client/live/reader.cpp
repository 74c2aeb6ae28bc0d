#include "sync_client/live/reader.hpp"

#include <string>
#include <string_view>

namespace quorvane::sync::live {

namespace {

constexpr std::string_view kConnectedLine = ": connected";
constexpr std::string_view kChangedLine = "event: changed";

}  // namespace

StreamEnd end_of_status(std::uint16_t status, std::optional<std::uint64_t> retry_after) {
    using Kind = StreamEnd::Kind;
    if (status == 404) return {Kind::NoRoute, 0};
    if ((status == 429 || status == 503) && retry_after) return {Kind::Throttled, *retry_after};
    if (status >= 400 && status <= 499 && status != 429) return {Kind::Refused, 0};
    return {Kind::Transient, 0};
}

// The stream's body cut into lines: each line ends at "\n" (one "\r" before
// it dropped too) and may not run past kLongestLine bytes with its "\n".
// The first line must be the connected comment; every line after it is a
// sign of life, and the changed event rings the drive loop. Any fault ends
// the reading, which then ends the reader as transient.
class Reader::Lines final : public StreamBody {
public:
    Lines(Reader& reader, Live& live, LiveHost& host) : reader_(reader), live_(live), host_(host) {
        line_.reserve(kLongestLine);
    }

    void opened() override { reader_.heard(host_.wall()); }

    bool bytes(std::string_view piece) override {
        while (!piece.empty()) {
            const std::size_t room = kLongestLine - line_.size();
            const std::size_t end = piece.substr(0, room).find('\n');
            if (end == std::string_view::npos) {
                if (piece.size() >= room) return false;  // no line end within the longest line
                line_.append(piece);
                return true;
            }
            line_.append(piece.substr(0, end));
            piece.remove_prefix(end + 1);
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            const bool more = first_ ? first_line() : further_line();
            first_ = false;
            line_.clear();
            if (!more) return false;
        }
        return true;
    }

private:
    bool first_line() {
        if (line_ != kConnectedLine) return false;
        reader_.heard(host_.wall());
        reader_.connected(host_.now());
        Reader& reader = reader_;
        Live& live = live_;
        host_.under_wake([&reader, &live] {
            if (reader.stopping()) return;
            live.change_marks([](WaitMarks& marks) {
                marks.up = true;
                marks.next_reconnect.reset();
            });
        });
        if (reader_.stopping()) return false;
        host_.ring();
        return true;
    }

    bool further_line() {
        if (reader_.stopping()) return false;
        reader_.heard(host_.wall());
        if (line_ == kChangedLine) host_.ring();
        return true;
    }

    Reader& reader_;
    Live& live_;
    LiveHost& host_;
    std::string line_;
    bool first_ = true;
};

std::optional<Instant> Reader::connected_at() const {
    std::lock_guard lock(mutex_);
    return connected_at_;
}

std::optional<StreamEnd> Reader::end() const {
    std::lock_guard lock(mutex_);
    return end_;
}

void Reader::heard(Wall wall) noexcept { last_heard_ms_.store(millis_since_1970(wall), std::memory_order_release); }

void Reader::connected(Instant at) {
    std::lock_guard lock(mutex_);
    connected_at_ = at;
}

void Reader::finish(StreamEnd end, Live& live) {
    {
        std::lock_guard lock(mutex_);
        end_ = end;
    }
    finished_.store(true, std::memory_order_release);
    live.reader_finished();
}

void Reader::read(std::shared_ptr<Reader> reader, std::shared_ptr<Live> live, std::shared_ptr<LiveHost> host,
                  Target target) {
    StreamEnd end;
    try {
        Lines lines(*reader, *live, *host);
        const LiveOpen opened = host->open(target, lines, reader->stop_);
        if (opened.kind == LiveOpen::Kind::Status) end = end_of_status(opened.status, opened.retry_after);
    } catch (...) {
        // A host that throws (out of memory, a thread it could not make) gave
        // no usable answer: the end is transient like any other such.
    }
    reader->finish(end, *live);
}

}  // namespace quorvane::sync::live
