#include "grouped_insert.hpp"

namespace quorvane_storage::grouped_insert {

// The parameters are bare "?", numbered by SQLite in the order they appear,
// which is the order of the rows and their columns: a numbered "?N" costs the
// statement's preparation a search of every name before it, which for a
// group of a thousand parameters outweighed the rest of the preparation.
std::string statement(std::string_view head, int columns, std::size_t rows, std::string_view tail) {
    std::string out(head);
    out.reserve(head.size() + rows * static_cast<std::size_t>(2 * columns + 2) + tail.size() + 1);
    for (std::size_t r = 0; r < rows; ++r) {
        out += r > 0 ? ",(" : " (";
        for (int c = 0; c < columns; ++c) {
            if (c > 0) out += ',';
            out += '?';
        }
        out += ')';
    }
    out += ' ';
    out += tail;
    return out;
}

}  // namespace quorvane_storage::grouped_insert
