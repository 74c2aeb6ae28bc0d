// A shared library opened at run time by its name, for the libraries only
// some features need (network, audio): the program starts without loading
// them and what they load in turn. Its symbols stay its own (RTLD_LOCAL), so
// they never lengthen the program's symbol lookups; it is never closed.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "quorvane_support/result.hpp"

namespace quorvane_support {

class SharedLibrary {
public:
    // Opens `name` (a soname such as "libcurl.so.4", found as the dynamic
    // loader finds it), or says why it cannot.
    static Result<SharedLibrary, std::string> open(const char* name);

    // Sets `into` to the function `symbol`; false, with `why` naming it,
    // when the library has none of that name.
    template <class F>
    bool bind(F*& into, const char* symbol, std::string& why) const {
        void* found = find(symbol, why);
        into = reinterpret_cast<F*>(found);
        return found != nullptr;
    }

private:
    explicit SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    void* find(const char* symbol, std::string& why) const;

    void* handle_ = nullptr;
    std::string name_;
};

// A feature's table of a library's functions once it has been looked for
// (kept for the process, as the library is): the table, or why there is none.
template <class Table>
struct OpenedTable {
    std::optional<Table> table;
    std::string why;

    // The table, or null with the reason in `why_not` when given.
    const Table* get(std::string* why_not) const {
        if (!table && why_not) *why_not = why;
        return table ? &*table : nullptr;
    }
};

}  // namespace quorvane_support
