/*
 * Keeps one process-wide list of document cells and a table of fed texts that stand in for
 * embedded ones, both guarded by one mutex. Feeding or clearing a text changes the table first and
 * then resets the cells of that document.
 */
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document/embedded.hpp"
#include "document/lazy.hpp"

namespace quorvane_ask::document {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<CellBase*> cells;
    std::map<std::string, std::string, std::less<>> fed;
};

Registry& registry() {
    // Built on the first call, so a cell constructed during static initialisation elsewhere
    // already finds it ready.
    static Registry r;
    return r;
}

}  // namespace

CellBase::CellBase(std::string_view cell, std::string_view document) : cell_(cell), document_(document) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only the pointer is kept and nothing here removes it, so a cell must outlive later lookups
    // and resets.
    r.cells.push_back(this);
}

std::size_t builds_for_tests(std::string_view cell) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const CellBase* c : r.cells) {
        if (c->cell() == cell) return c->builds();
    }
    return 0;
}

void reset_cells_of(std::string_view document) {
    // Pointers are copied out so that reset runs with the mutex free; a reset that led back to
    // text_of would otherwise lock it twice.
    std::vector<CellBase*> matching;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (CellBase* c : r.cells) {
            if (c->document() == document) matching.push_back(c);
        }
    }
    for (CellBase* c : matching) c->reset();
}

// A fed text wins even when it is empty; a name found in neither place gives an empty string.
std::string text_of(std::string_view name) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto it = r.fed.find(name); it != r.fed.end()) return it->second;
    }
    for (std::size_t i = 0; i < embedded_document_count; ++i) {
        const EmbeddedDocument& d = embedded_documents[i];
        if (name == d.name) return std::string(reinterpret_cast<const char*>(d.bytes), d.size);
    }
    return {};
}

void feed_for_tests(std::string_view name, std::optional<std::string> text) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (text) {
            r.fed.insert_or_assign(std::string(name), std::move(*text));
        } else if (auto it = r.fed.find(name); it != r.fed.end()) {
            r.fed.erase(it);
        }
    }
    // Runs after the block has released the mutex, which reset_cells_of locks again.
    reset_cells_of(name);
}

}  // namespace quorvane_ask::document
