/*
 * Checks the grid's size for given payloads, the refusal of malformed ones and the answer of the
 * registered command. When QUORVANE_ZBAR is defined, the grid is also drawn as an image and read
 * back with zbar, which proves its content and not just its size. The command test sends JSON
 * through the dispatcher of its fixture, so it covers argument reading and the answer's text as
 * well.
 */
#include "qr/pair_qr_matrix.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef QUORVANE_ZBAR
#include <zbar.h>
#endif

#include "quorvane_support/base64.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::qr {
namespace {

using dispatch::testing::parsed;

// A pairing payload as the joining side builds it: the "QVP1" tag, the
// format byte, a 16-byte session id and a 16-byte secret.
std::vector<std::uint8_t> pairing_payload() {
    std::vector<std::uint8_t> bytes{'Q', 'V', 'P', '1', 0x01};
    // Gives 32 different bytes, since 37 is odd: 11, 48, 85 and so on, wrapping at 256, so index 7
    // gives 270 - 256 = 14. Several are above 0x7F, which plain text handling would disturb.
    for (std::uint8_t i = 0; i < 32; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return bytes;
}

#ifdef QUORVANE_ZBAR
// Reads the grid back as a scanner would: drawn with a 4-module quiet zone
// at 4 pixels a module, as 8-bit grey.
std::optional<std::vector<std::uint8_t>> scanned(const QrMatrix& matrix) {
    constexpr unsigned kScale = 4, kQuiet = 4;
    // For a 29-module grid this is (29 + 8) * 4 = 148 pixels a side.
    const unsigned side = (matrix.size + 2 * kQuiet) * kScale;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side, 0xFF);
    for (unsigned y = 0; y < matrix.size; ++y)
        for (unsigned x = 0; x < matrix.size; ++x) {
            // Light modules need no drawing, as the image starts out white.
            if (!matrix.modules[y * matrix.size + x]) continue;
            // Blackens the module's 4 by 4 block. The module at the top left starts at pixel row
            // 16 and column 16, just inside the quiet zone.
            for (unsigned dy = 0; dy < kScale; ++dy)
                for (unsigned dx = 0; dx < kScale; ++dx)
                    pixels[((y + kQuiet) * kScale + dy) * side + (x + kQuiet) * kScale + dx] = 0;
        }
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    // Every symbology is switched off first and QR then switched on; in the other order QR would
    // be off as well.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Asks for the raw bytes; otherwise zbar may convert them to text and change the payload.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, side, side);
    // With no cleanup handler the pixels stay owned by the vector, which must live until the image
    // is destroyed.
    zbar::zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);
    std::optional<std::vector<std::uint8_t>> found;
    if (zbar::zbar_scan_image(scanner, image) > 0) {
        const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image);
        const auto* data = reinterpret_cast<const std::uint8_t*>(zbar::zbar_symbol_get_data(symbol));
        // Copied by length, because the payload may hold zero bytes, and before the image that
        // owns the data is destroyed.
        found.emplace(data, data + zbar::zbar_symbol_get_data_length(symbol));
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return found;
}
#endif

TEST(PairQrMatrix, APairingPayloadIsAVersionThreeGridThatScansBackToItsBytes) {
    const auto payload = pairing_payload();
    ASSERT_EQ(payload.size(), 37U);
    const std::string text = quorvane_support::base64::encode(payload);
    // 37 bytes make 13 groups of three, the last one padded, and each group gives 4 characters:
    // 52.
    ASSERT_EQ(text.size(), 52U);
    // Surrounding white space is not part of the payload.
    for (const std::string& given : {text, "  " + text + "\n", "\t" + text + "\r\n"}) {
        auto matrix = pair_qr_matrix(given);
        ASSERT_TRUE(matrix) << matrix.error().display();
        EXPECT_EQ(matrix->size, 29U);
        // 29 × 29 modules.
        EXPECT_EQ(matrix->modules.size(), 841U);
#ifdef QUORVANE_ZBAR
        EXPECT_EQ(scanned(*matrix), payload);
#else
        GTEST_SKIP() << "built without zbar: the grid is not scanned back";
#endif
    }
}

// A QR code has 17 + 4 × version modules a side: 29 for version 3 and 177 for version 40.
TEST(PairQrMatrix, TheSmallestAndLargestPayloadsScanBack) {
    struct Case {
        std::size_t bytes;
        std::uint32_t size;
    };
    // One byte still gives version 3; 2,331 bytes fill version 40.
    for (const Case c : {Case{1, 29}, Case{2331, 177}}) {
        std::vector<std::uint8_t> payload(c.bytes);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
        auto matrix = pair_qr_matrix(quorvane_support::base64::encode(payload));
        ASSERT_TRUE(matrix) << c.bytes << ": " << matrix.error().display();
        EXPECT_EQ(matrix->size, c.size) << c.bytes;
        // Widened before multiplying; the larger grid has 177 × 177 = 31,329 entries.
        EXPECT_EQ(matrix->modules.size(), std::size_t{c.size} * c.size) << c.bytes;
#ifdef QUORVANE_ZBAR
        EXPECT_EQ(scanned(*matrix), payload) << c.bytes;
#endif
    }
}

TEST(PairQrMatrix, RefusedPayloadsAreInvalidArgumentsNamingThePayload) {
    struct Case {
        std::string payload;
        std::string detail;  // empty: any text
    };
    // "AQ==" is the canonical form of the single byte 1, and several cases each spoil it in one
    // way. The last case is 2,332 bytes, one more than kMostPayloadBytes.
    const std::vector<Case> cases{
        {"", "a pairing code has bytes in it"},
        {"   \n", "a pairing code has bytes in it"},
        {"AQ", ""},       // its padding missing
        {"AR==", ""},     // stray bits below the last byte
        {"A Q==", ""},    // white space inside
        {"AQ==AQ==", ""}, // padding before the end
        {"-_8=", ""},     // the URL alphabet
        {quorvane_support::base64::encode(std::vector<std::uint8_t>(2332, 0x5A)), ""},
    };
    for (const Case& c : cases) {
        auto matrix = pair_qr_matrix(c.payload);
        // Only the first 16 characters are shown, since the oversized payload is 3,112 characters
        // long.
        ASSERT_FALSE(matrix) << c.payload.substr(0, 16);
        const auto json = matrix.error().serialize();
        EXPECT_EQ(json["kind"], "invalidArgument") << c.payload.substr(0, 16);
        const std::string message = json["message"];
        EXPECT_NE(message.find("payloadB64"), std::string::npos) << message;
        if (!c.detail.empty()) {
            EXPECT_NE(message.find(c.detail), std::string::npos) << message;
        }
    }
}

class PairQrMatrixCommand : public dispatch::testing::DispatchTest {};

TEST_F(PairQrMatrixCommand, AnswersSizeThenModulesAndRefusesAMissingPayload) {
    ASSERT_TRUE(register_commands(dispatcher));
    const auto sent = send("pair_qr_matrix", R"({"payloadB64":"AQ=="})");
    ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It looks at the raw text because the order of the keys matters.
    EXPECT_EQ(sent.reply.json.rfind("{\"size\":29,\"modules\":[", 0), 0U) << sent.reply.json.substr(0, 40);
    EXPECT_EQ(parsed(sent.reply)["modules"].size(), 841U);

    // With no argument the handler fails while reading it, and that error must name the argument
    // too.
    const auto missing = send("pair_qr_matrix", "{}");
    EXPECT_FALSE(missing.reply.ok);
    EXPECT_NE(missing.reply.json.find("payloadB64"), std::string::npos) << missing.reply.json;
}

}  // namespace
}  // namespace quorvane::qr
