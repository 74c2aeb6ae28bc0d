/*
 * Builds the record of an escaped failure and appends it to the installed log. The fields are
 * prepared first; then a missing log or a refused writing scope ends the call without a record.
 * The test helper renders the same fields as text.
 */
#include "diag/panic.hpp"

#include <chrono>
#include <vector>

#include "diag/log.hpp"
#include "diag/redact.hpp"

namespace quorvane::diag {

namespace {

std::vector<Field> panic_fields(const PanicInfo& info) {
    std::vector<Field> fields;
    fields.push_back({"thread", Value::redacted(redact::plain(info.thread, 64))});
    fields.push_back({"at", Value::redacted(redact::home_only(info.location, redact::home()))});
    if (info.fixed_message) {
        fields.push_back({"message", Value::word(*info.fixed_message)});
    } else {
        // Only the kind survives: "index out of bounds: 5" gives index_out_of_bounds, and a
        // missing message gives "other".
        const std::string_view kind = redact::panic_kind(info.formatted_message.value_or(""));
        fields.push_back({"kind", Value::word(Word::trusted(kind))});
    }
    return fields;
}

}  // namespace

void panic(const PanicInfo& info) {
    const auto fields = panic_fields(info);
    Log* log = installed();
    if (log == nullptr) return;
    WritingScope scope;
    if (!scope.entered()) return;
    // Read once so that the built line and the append carry the same time.
    const std::uint64_t time = now_millis();
    std::string line = log->build_line(time, Level::Error, "app", "panic", fields);
    log->append_prebuilt(time, "app", "panic", std::move(line), std::chrono::nanoseconds(99'999'999));
}

std::string panic_fields_for_tests(const PanicInfo& info) {
    std::string out;
    for (const Field& f : panic_fields(info)) {
        out.push_back(' ');
        out += f.key.text();
        out.push_back('=');
        f.value.push_to(out);
    }
    return out;
}

}  // namespace quorvane::diag
