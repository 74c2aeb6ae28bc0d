// What an insert that leaves an existing row alone ("ON CONFLICT ... DO
// NOTHING") did: wrote its row, or found one with the same key already there.
#pragma once

namespace quorvane_storage {

enum class Inserted { Added, AlreadyThere };

}  // namespace quorvane_storage
