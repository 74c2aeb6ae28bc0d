/*
 * Turns a base64 pairing payload into a grid of dark and light modules with libqrencode and offers
 * this as the "pair_qr_matrix" command. The command handler reads the text, pair_qr_matrix
 * decodes, checks and encodes it, and matrix_json shapes the answer. Refusals travel back as error
 * results that name the argument.
 */
#include "qr/pair_qr_matrix.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "quorvane_support/base64.hpp"
#include "quorvane_sync/crypto.hpp"

namespace quorvane::qr {

namespace {

using error::BridgeError;
using quorvane_support::fail;

// Serves both as the argument's key in the call and as the subject of the errors, so the two
// cannot drift apart.
constexpr const char* kSubject = "payloadB64";
constexpr int kFirstVersion = 3;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the caller's text, which must outlive it; blanks inside are kept and left
// for the decoder to refuse.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

struct FreeCode {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

dispatch::Answer pair_qr_matrix_command(dispatch::Invocation& call) {
    auto payload = QV_TRY(call.arg<std::string>(kSubject));
    auto matrix = pair_qr_matrix(payload);
    // The payload carries the pairing secret: no copy of it outlives the call.
    quorvane_sync::crypto::wipe({reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()});
    // Checked only after the wipe, so a refused payload is cleared as well.
    if (!matrix) return std::move(matrix).error();
    return dispatch::Answer::value(matrix_json(*matrix));
}

}  // namespace

nlohmann::ordered_json matrix_json(const QrMatrix& matrix) {
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    // Naming the type bool turns the vector's proxy element into a plain value, which JSON stores
    // as true or false.
    for (const bool dark : matrix.modules) modules.push_back(dark);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["size"] = matrix.size;
    out["modules"] = std::move(modules);
    return out;
}

quorvane_support::Result<QrMatrix, BridgeError> pair_qr_matrix(std::string_view payload_b64) {
    auto decoded = quorvane_support::base64::decode(trimmed(payload_b64));
    if (!decoded) return fail(BridgeError::invalid_argument(kSubject, "not canonical standard base64"));
    // The decoded payload is the pairing secret itself.
    quorvane_sync::crypto::SecretBytes bytes(*decoded);
    quorvane_sync::crypto::wipe(*decoded);
    if (bytes.empty()) return fail(BridgeError::invalid_argument(kSubject, "a pairing code has bytes in it"));
    // This also keeps the size within int for the cast below.
    if (bytes.size() > kMostPayloadBytes)
        return fail(BridgeError::invalid_argument(
            kSubject, std::to_string(bytes.size()) + " bytes are more than the largest QR code holds"));

    // The encoder picks the smallest version from the given one up.
    errno = 0;
    // errno was cleared just before, so a value other than zero after a failure comes from this
    // call.
    std::unique_ptr<QRcode, FreeCode> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), bytes.data(), kFirstVersion, QR_ECLEVEL_M));
    if (!code) {
        // Read at once, before building the message can change errno.
        const int cause = errno;
        return fail(BridgeError::invalid_argument(
            kSubject, cause != 0 ? std::string("the QR encoder failed: ") + std::strerror(cause)
                                 : std::string("the QR encoder failed")));
    }
    QrMatrix matrix;
    matrix.size = static_cast<std::uint32_t>(code->width);
    const std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    matrix.modules.reserve(count);
    // Bit 0 of each module's byte is dark; the other bits are the encoder's.
    for (std::size_t i = 0; i < count; ++i) matrix.modules.push_back((code->data[i] & 1U) != 0);
    // The grid spells out the secret too, so the encoder's copy is cleared before FreeCode
    // releases it.
    quorvane_sync::crypto::wipe({code->data, count});
    return matrix;
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("pair_qr_matrix", pair_qr_matrix_command);
}

}  // namespace quorvane::qr
