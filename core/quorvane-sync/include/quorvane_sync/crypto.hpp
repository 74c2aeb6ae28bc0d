// The sealed forms: what the relay stores (ops, snapshots, device labels,
// account events), the keyset and recovery wraps of the account key, the
// cryptography of pairing, and the primitives under them (libcrypto); the
// envelopes of ops and snapshots cross the wire and stand in wire/, and come
// in here too.
#pragma once

#include "quorvane_sync/crypto/crypto_error.hpp"
#include "quorvane_sync/crypto/event.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "quorvane_sync/crypto/newest_recovery.hpp"
#include "quorvane_sync/crypto/pair.hpp"
#include "quorvane_sync/crypto/recovery.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/crypto/secret_bytes.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/wire/envelope.hpp"
