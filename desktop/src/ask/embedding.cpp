#include "ask/embedding.hpp"

namespace quorvane::ask {

void AskState::embed_written(quorvane_storage::Connection&, const quorvane_storage::repository::Entry&, bool) {}

void AskState::embed_materialized(quorvane_storage::Connection&, const quorvane_storage::domain::Uuid&) {}

void AskState::forget_removed(quorvane_storage::Connection&, const quorvane_storage::domain::Uuid&) {}

}  // namespace quorvane::ask
