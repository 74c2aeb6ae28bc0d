#include "push_as_sent.hpp"

namespace quorvane::testing {

namespace {

// Reads the body from its start, one fixed piece or plain text at a time.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool literal(std::string_view piece) {
        if (text_.substr(at_, piece.size()) != piece) return false;
        at_ += piece.size();
        return true;
    }

    // The text up to the next quote, which is passed. Only printable ASCII
    // other than the backslash: JSON reads such a text as it stands.
    std::optional<std::string_view> plain_text() {
        const std::size_t start = at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return text_.substr(start, at_ - 1 - start);
            }
            if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
            ++at_;
        }
        return std::nullopt;
    }

    bool at_end() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PushAsSent> read_push_as_sent(std::string_view body) {
    Reader in(body);
    PushAsSent out;
    if (!in.literal(R"({"cursor":")")) return std::nullopt;
    const auto cursor = in.plain_text();
    if (!cursor || !in.literal(R"(,"device":")")) return std::nullopt;
    const auto device = in.plain_text();
    if (!device || !in.literal(R"(,"ops":[)")) return std::nullopt;
    out.cursor = *cursor;
    out.device = *device;
    if (!in.literal("]")) {
        do {
            if (!in.literal(R"({"body":")")) return std::nullopt;
            const auto sealed = in.plain_text();
            if (!sealed || !in.literal(R"(,"idem":")")) return std::nullopt;
            const auto idem = in.plain_text();
            if (!idem || !in.literal("}")) return std::nullopt;
            out.ops.push_back(PushAsSent::Op{*sealed, *idem});
        } while (in.literal(","));
        if (!in.literal("]")) return std::nullopt;
    }
    if (!in.literal("}") || !in.at_end()) return std::nullopt;
    return out;
}

}  // namespace quorvane::testing
