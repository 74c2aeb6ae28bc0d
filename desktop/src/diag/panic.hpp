// The record of a failure that escaped its code (an uncaught exception, a
// failed internal check): level ERROR, area "app", name "panic". The failure's
// own message never reaches the log unless it is fixed program text; a
// formatted message is reduced to one kind word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diag/value.hpp"

namespace quorvane::diag {

struct PanicInfo {
    std::string thread;    // the thread's full name, or "unnamed"
    std::string location;  // source file ":" line ":" column
    std::optional<Word> fixed_message;        // fixed program text, written as is
    std::optional<std::string> formatted_message;  // reduced to its kind
};

// Writes the panic record. Never blocks on a busy log for 100 ms or more and
// never runs while this thread is inside a log write.
void panic(const PanicInfo& info);

// The panic record's fields, in order (for tests and the panic hook).
std::string panic_fields_for_tests(const PanicInfo& info);

}  // namespace quorvane::diag
