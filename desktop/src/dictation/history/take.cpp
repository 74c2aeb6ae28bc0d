/*
 * Converts takes between database rows, JSON and searchable text, and mints their ids. Search
 * rests on one rule: stored texts and queries go through the same fold(), which drops case and the
 * accents on Latin letters. search_text() builds the stored side, while like_pattern() and
 * index_query() build the query side from folded_query(). Changing the fold on one side alone
 * would make existing takes impossible to find.
 */
#include "dictation/history/take.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <chrono>

#include <quorvane_support/utf8.hpp>
#include <quorvane_support/white_space.hpp>

#include "dictation/rules/unicode.hpp"
#include "dto/instant.hpp"

namespace quorvane::dictation::history {

namespace utf8 = quorvane_support::utf8;
using rules::unicode::to_utf16;
using rules::unicode::to_utf8;

std::string_view word_of(SttBackend backend) noexcept {
    switch (backend) {
        case SttBackend::Gpu: return "gpu";
        case SttBackend::Cpu: return "cpu";
        default: return "unknown";
    }
}

// The inverse of word_of. A stored word it doesn't know reads as Unknown instead of failing the
// row.
SttBackend backend_from_db(std::string_view stored) noexcept {
    if (stored == "gpu") return SttBackend::Gpu;
    if (stored == "cpu") return SttBackend::Cpu;
    return SttBackend::Unknown;
}

Take Take::from_row(quorvane_storage::dictation_history::HistoryRow r) {
    Take t;
    t.id = std::move(r.id);
    t.created_at_ms = r.created_at;
    t.raw_text = std::move(r.raw_text);
    t.cleaned_text = std::move(r.cleaned_text);
    t.delivered_text = std::move(r.delivered_text);
    t.app_bundle_id = std::move(r.app_bundle_id);
    t.app_name = std::move(r.app_name);
    t.window_title = std::move(r.window_title);
    t.language = std::move(r.language);
    t.stt_model = std::move(r.stt_model);
    t.stt_backend = backend_from_db(r.stt_backend);
    t.record_ms = r.record_ms;
    t.transcribe_ms = r.transcribe_ms;
    t.cleanup_ms = r.cleanup_ms;
    t.deliver_ms = r.deliver_ms;
    t.delivery = DeliveryRecord{std::move(r.delivery), std::move(r.delivery_reason)};
    t.cleanup_provider = std::move(r.cleanup_provider);
    t.cleanup_error = std::move(r.cleanup_error);
    t.rules_text = std::move(r.rules_text);
    t.guard_reason = std::move(r.guard_reason);
    t.starred = r.starred;
    t.saved_note_id = std::move(r.saved_note_id);
    return t;
}

namespace {

nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

}  // namespace

std::string created_at_text(std::int64_t ms) {
    // Bounds first: the microsecond instant would overflow far outside them.
    constexpr std::int64_t kFirst = -62'167'219'200'000;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t kLast = 253'402'300'799'999;   // 9999-12-31T23:59:59.999Z
    // A time outside the four-digit years is shown as the start of 1970, so one bad row can't
    // spoil a listing. The stored value stays untouched.
    if (ms < kFirst || ms > kLast) ms = 0;
    return dto::format_utc_millis(dto::Instant(std::chrono::milliseconds(ms)));
}

// The ordered JSON type keeps the keys in the order written here. Absent optional texts appear as
// null, so the set of keys is the same for each take.
nlohmann::ordered_json Take::to_json() const {
    nlohmann::ordered_json out;
    out["id"] = id;
    out["createdAt"] = created_at_text(created_at_ms);
    out["rawText"] = raw_text;
    out["cleanedText"] = cleaned_text;
    out["deliveredText"] = delivered_text;
    out["appBundleId"] = or_null(app_bundle_id);
    out["appName"] = or_null(app_name);
    out["windowTitle"] = or_null(window_title);
    out["language"] = or_null(language);
    out["sttModel"] = stt_model;
    out["sttBackend"] = std::string(word_of(stt_backend));
    out["recordMs"] = record_ms;
    out["transcribeMs"] = transcribe_ms;
    out["cleanupMs"] = cleanup_ms;
    out["deliverMs"] = deliver_ms;
    nlohmann::ordered_json delivered;
    delivered["kind"] = delivery.kind;
    delivered["reason"] = or_null(delivery.reason);
    out["delivery"] = std::move(delivered);
    out["cleanupProvider"] = or_null(cleanup_provider);
    out["cleanupError"] = or_null(cleanup_error);
    out["rulesText"] = rules_text;
    out["guardReason"] = or_null(guard_reason);
    out["starred"] = starred;
    out["savedNoteId"] = or_null(saved_note_id);
    return out;
}

namespace {

// Runs an ICU string transform that may grow its input, retrying once at
// the size it asks for.
template <class F>
std::u16string transform(const std::u16string& in, F f) {
    // Room for three times the input plus four, so 5 units get 19 and empty input still gets a
    // real buffer.
    std::u16string out(in.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = f(in, out, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the full length needed; the extra unit leaves room for its
        // terminator.
        out.assign(static_cast<std::size_t>(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        length = f(in, out, status);
    }
    // Any other failure hands back the input unchanged, so the text stays searchable in its
    // unconverted form.
    if (U_FAILURE(status)) return in;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string lower(const std::u16string& in) {
    return transform(in, [](const std::u16string& s, std::u16string& o, UErrorCode& st) {
        // The empty locale is ICU's root locale, so the result doesn't depend on the system
        // language. Under Turkish rules "I" would become a dotless i, and stored rows would stop
        // matching.
        return u_strToLower(reinterpret_cast<UChar*>(o.data()), static_cast<int32_t>(o.size()),
                            reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), "", &st);
    });
}

std::u16string normalize(const UNormalizer2* form, const std::u16string& in) {
    return transform(in, [form](const std::u16string& s, std::u16string& o, UErrorCode& st) {
        return unorm2_normalize(form, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                                reinterpret_cast<UChar*>(o.data()), static_cast<int32_t>(o.size()), &st);
    });
}

bool is_mark(UChar32 c) {
    const std::int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

}  // namespace

// Lowercases, splits letters from their marks, drops marks after Latin letters and joins the rest
// again. "Été" becomes "ete", while Cyrillic "й" splits into a base and a breve, keeps both and is
// rejoined by NFC.
std::string fold(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::string(text);
    const std::u16string decomposed = normalize(nfd, lower(to_utf16(text)));

    // A run of marks is dropped whole when it directly follows a Latin
    // letter (below U+0250); elsewhere the run is kept.
    enum class After { Latin, Other, DroppedMark, KeptMark };
    After after = After::Other;
    std::u16string kept;
    kept.reserve(decomposed.size());
    for (std::size_t i = 0; i < decomposed.size();) {
        UChar32 c = 0;
        const std::size_t start = i;
        // Moves i past one whole code point, one or two units, so a surrogate pair is copied or
        // dropped as a unit.
        U16_NEXT(decomposed.data(), i, decomposed.size(), c);
        const std::u16string_view unit(decomposed.data() + start, i - start);
        if (!is_mark(c)) {
            kept.append(unit);
            after = c < 0x250 ? After::Latin : After::Other;
        } else if (after == After::Latin || after == After::DroppedMark) {
            // Remembering the drop lets the next mark go too: "ệ" splits into e and two marks, and
            // both are removed.
            after = After::DroppedMark;
        } else {
            kept.append(unit);
            after = After::KeptMark;
        }
    }
    return to_utf8(normalize(nfc, kept));
}

// The U+001F between the texts stops a match from running across their border: with "ab" and "cd"
// side by side, a search for "bc" finds nothing. folded_query strips that character from queries,
// so none can match the separator.
std::string search_text(std::string_view raw, std::string_view cleaned, std::string_view delivered) {
    std::string out = fold(raw);
    out.push_back('\x1F');
    out += fold(cleaned);
    out.push_back('\x1F');
    out += fold(delivered);
    return out;
}

namespace {

std::string folded_query(std::string_view query) {
    std::string folded = fold(quorvane_support::white_space::trim(query));
    std::erase(folded, '\x1F');
    return folded;
}

}  // namespace

// Builds a "contains" pattern for LIKE, with its wildcards escaped so they match literally: 50%
// becomes %50\%%. The statement using it must name the backslash as ESCAPE, since SQLite's LIKE
// has no default escape character. An empty fold gives none, not a "%%" that matches any text.
std::optional<std::string> like_pattern(std::string_view query) {
    const std::string folded = folded_query(query);
    if (folded.empty()) return std::nullopt;
    std::string pattern = "%";
    for (const char c : folded) {
        if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern.push_back('%');
    return pattern;
}

std::optional<std::string> index_query(std::string_view query) {
    return quorvane_storage::dictation_history::trigram_query(folded_query(query));
}

// Formats 16 bytes as an uppercase UUID of 36 characters, 32 digits and 4 dashes. Missing bytes
// count as zero and extra ones are ignored.
std::string uuid_text(const quorvane_storage::Bytes& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::uint8_t b[16] = {};
    for (std::size_t i = 0; i < 16 && i < bytes.size(); ++i) b[i] = bytes[i];
    // Sets the version to 4 and, on the next line, the variant bits: 0xFF becomes 0x4F here, and
    // 0x00 becomes 0x80 there. The other 122 bits stay as given.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

quorvane_storage::StorageResult<std::string> mint_uuid(quorvane_storage::Connection& conn) {
    const auto bytes = QV_TRY(quorvane_storage::dictation_history::random_bytes(conn));
    return uuid_text(bytes);
}

}  // namespace quorvane::dictation::history
