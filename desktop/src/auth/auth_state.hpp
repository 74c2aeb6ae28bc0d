// The account state: signed out, nothing owed. Empty until accounts are built.
#pragma once

namespace quorvane::auth {

struct AuthState {};

}  // namespace quorvane::auth
