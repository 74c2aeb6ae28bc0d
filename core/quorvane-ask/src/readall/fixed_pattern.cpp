#include "readall/fixed_pattern.hpp"

#include <string>

#include "panic.hpp"

namespace quorvane_ask::readall {

// The thrown message joins the caller's sentence and the compiler's error, so each sentence should
// identify its pattern.
Regex fixed_pattern(std::string_view source, const char* sentence) {
    auto compiled = Regex::compile(source);
    if (!compiled) throw Panic(std::string(sentence) + ": " + compiled.error());
    return std::move(compiled).value();
}

}  // namespace quorvane_ask::readall
