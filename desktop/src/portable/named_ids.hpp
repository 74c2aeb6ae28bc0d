// The notebook's entry ids during a replace, and which of them its document
// names: the entries it does not name go to the trash once the document has
// been read whole. Each id is held as its 16 bytes rather than as its text
// (80 bytes with its allocation), sorted, with a flag each: a notebook of
// 100,000 notes holds 1.6 MB here rather than 8 MB through the whole write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <quorvane_storage/domain.hpp>

namespace quorvane::portable {

class NamedIds {
public:
    // The ids, in any order; the list is let go.
    explicit NamedIds(std::vector<quorvane_storage::domain::Uuid>&& ids);

    std::size_t size() const noexcept { return ids_.size(); }
    // Marks `id` named when it is one of the ids; any other id is ignored.
    void mark(const quorvane_storage::domain::Uuid& id);
    // The ids never marked, in the order of their text.
    std::vector<quorvane_storage::domain::Uuid> unnamed() const;

private:
    using Packed = std::array<std::uint8_t, 16>;
    std::vector<Packed> ids_;  // sorted: the order of the ids' text
    std::vector<bool> named_;
};

}  // namespace quorvane::portable
