// The ask documents as compiled into the program (a source generated at
// build time from the library's data/ folder) and the one way to read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_ask::document {

struct EmbeddedDocument {
    const char* name;  // "data/vocab.json"
    const unsigned char* bytes;
    std::size_t size;
};

// Generated: every document of data/, sorted by name.
extern const EmbeddedDocument embedded_documents[];
extern const std::size_t embedded_document_count;

// The text of a document by its name ("data/vocab.json"): the embedded
// bytes, or the text a test fed in its place. An unknown name reads as "".
std::string text_of(std::string_view name);

// Test hook: reads `text` in place of the embedded document until fed
// std::nullopt again, and drops every table built from the document so the
// next use parses again.
void feed_for_tests(std::string_view name, std::optional<std::string> text);

}  // namespace quorvane_ask::document
