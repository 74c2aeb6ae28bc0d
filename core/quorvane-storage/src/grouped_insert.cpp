#include "grouped_insert.hpp"

namespace quorvane_storage::grouped_insert {

std::string statement(std::string_view head, int columns, std::size_t rows, std::string_view tail) {
    std::string out(head);
    int param = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        out += r > 0 ? ",(" : " (";
        for (int c = 0; c < columns; ++c, ++param) {
            if (c > 0) out += ',';
            out += '?';
            out += std::to_string(param);
        }
        out += ')';
    }
    out += ' ';
    out += tail;
    return out;
}

}  // namespace quorvane_storage::grouped_insert
