#include "emptied/owed_of.hpp"

#include "auth/auth_state.hpp"

namespace quorvane::emptied {

std::shared_ptr<auth::Owed> owed_of(dispatch::StateRegistry& states) {
    auto account = states.get<auth::AuthState>();
    if (!account) return nullptr;
    // The journal lives as long as the account state that holds it.
    return std::shared_ptr<auth::Owed>(account, &account->owed());
}

}  // namespace quorvane::emptied
