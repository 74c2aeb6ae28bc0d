#!/usr/bin/env python3
"""Writes crypto_golden.txt: the sealed forms of fixed inputs, worked out here
with Python's hashlib/hmac and the `cryptography` package, apart from the
library's own code. Run it only when a format is meant to change (never, once
devices and stored blobs rely on it).

    python3 make_crypto_golden.py > crypto_golden.txt
"""
import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives import serialization

L = {
    "op_key": b"quorvane.op.k1",
    "op_data": b"qvop1",
    "op_id": b"quorvane.op.id.1",
    "chunk_key": b"quorvane.snapshot.chunk.k1",
    "chunk_data": b"quorvane.chunk.v1",
    "chunk_salt": b"quorvane.snapshot.chunk.salt.v1",
    "manifest_key": b"quorvane.snapshot.manifest.k1",
    "manifest_data": b"quorvane.manifest.v1",
    "account_key": b"quorvane.account.key.v1",
    "recovery_secret": b"quorvane.recovery.secret.v1",
    "recovery_wrap": b"quorvane.recovery.k1",
    "recovery_data": b"quorvane.recovery1",
    "device_key": b"quorvane.device.key.v1",
    "device_data": b"quorvane.device1:",
    "wrap_id": b"quorvane.keyset.wrap.id.v1",
    "ephemeral": b"quorvane.pairing.ephemeral.key.v1",
    "qr_secret": b"quorvane.pairing.qr.secret",
    "commitment": b"quorvane.pairing.commit",
    "pairing": b"quorvane.pair.v1",
    "session_key": b"quorvane.pairing.session",
    "sas": b"quorvane.pairing.sas",
    "response": b"quorvane.response",
    "event_salt": b"quorvane.account.event.salt.v1",
    "event_key": b"quorvane.account.event.key.v1",
    "event_data": b"quorvane.account.event.v1",
    "label_salt": b"quorvane.device.label.salt.v1",
    "label_key": b"quorvane.device.label.key.v1",
    "label_data": b"quorvane.device.label.v1",
}

NONCE = bytes(12)


def hkdf(ikm, salt, info, n=32):
    prk = hmac.new(salt if salt else bytes(32), ikm, hashlib.sha256).digest()
    out, t, i = b"", b"", 1
    while len(out) < n:
        t = hmac.new(prk, t + info + bytes([i]), hashlib.sha256).digest()
        out += t
        i += 1
    return out[:n]


def aead(key, aad, plain):
    return ChaCha20Poly1305(key).encrypt(NONCE, plain, aad)


def sha(*parts):
    return hashlib.sha256(b"".join(parts)).digest()


def pad(payload):
    need = len(payload) + 4
    if need <= 4096:
        bucket = (need + 255) // 256 * 256
    else:
        bucket = 8192
        while bucket < need:
            bucket *= 2
    return struct.pack(">I", len(payload)) + payload + bytes(bucket - need)


def x25519_pub(secret):
    return X25519PrivateKey.from_private_bytes(secret).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def x25519(secret, peer):
    return X25519PrivateKey.from_private_bytes(secret).exchange(
        X25519PublicKey.from_public_bytes(peer))


ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ*~$=U"


def recovery_text(code16):
    n = int.from_bytes(code16, "big") << 2  # 130 bits: two padding bits
    symbols = [(n >> (5 * (25 - i))) & 31 for i in range(26)]
    check = 0
    for s in symbols:
        check = (check * 32 + s) % 37
    text = "QV1"
    for i, s in enumerate(symbols):
        if i % 5 == 0:
            text += "-"
        text += ALPHABET[s]
    return text + ALPHABET[check]


# Fixed inputs (the test builds the same ones).
ACCOUNT = b"6F1C2B3A-0000-4000-8000-0000000000A1"
DEVICE = b"0ABC0000-1111-2222-3333-444455556666"
AUTHORIZER = b"0ABC0000-1111-2222-3333-4444555566AA"
ENTROPY = bytes(range(0x20, 0x40))
DEVICE_SECRET = bytes(range(0x40, 0x60))
REGEN_ENTROPY = bytes(range(0x60, 0x80))
JOIN_ENTROPY = bytes(range(0x80, 0xA0))
AUTH_ENTROPY = bytes(range(0xA0, 0xC0))
HLC = 0x0001_8F00_1234_0007
RECORD = b"3F2504E0-4F89-11D3-9A0C-0305E82C3301"
SNAPSHOT = b"an encoded snapshot, opaque to the salt"
GENERATION = 7
CHUNK_SIZE = 1_048_560
CHUNK_INDEX = 3
CHUNK = b"the plain bytes of chunk three"
MANIFEST = b"an encoded manifest"
EVENT_KEY = bytes(range(0xD0, 0xE0))
EVENT_SESSION = bytes(range(0xE0, 0xF0))
EVENT_AT = 1_734_400_000_123
LABEL = "Work laptop".encode()
SESSION = bytes(range(16))

out = []


def put(name, value):
    out.append(f"{name} = {value.hex() if isinstance(value, bytes) else value}")


account_key = hkdf(ENTROPY, ACCOUNT, L["account_key"])
put("account_key", account_key)

# Op: a delete of a note, in the op format's version 1.
device_bytes = bytes.fromhex(DEVICE.decode().replace("-", ""))
op = bytes([1, 1, 1]) + struct.pack(">Q", HLC) + device_bytes + RECORD + struct.pack(">H", 0)
put("op_encoding", op)
id_key = hkdf(account_key, b"", L["op_id"])
idem = hmac.new(id_key, struct.pack(">Q", HLC) + device_bytes, hashlib.sha256).digest()[:16]
put("op_idem", idem)
put("op_body", aead(hkdf(account_key, idem, L["op_key"]), L["op_data"], pad(op)))

salt = sha(L["chunk_salt"], struct.pack(">QI", GENERATION, CHUNK_SIZE), SNAPSHOT)[:16]
put("snapshot_salt", salt)
chunk_key = hkdf(account_key, salt, L["chunk_key"] + struct.pack(">I", CHUNK_INDEX))
put("chunk_sealed", aead(chunk_key, L["chunk_data"], CHUNK))
put("manifest_sealed",
    b"\x01" + salt + aead(hkdf(account_key, salt, L["manifest_key"]), L["manifest_data"], MANIFEST))

# Keyset.
code = hkdf(ENTROPY, ACCOUNT, L["recovery_secret"])[:16]
put("recovery_code", code)
put("recovery_text", recovery_text(code))
rwrap = aead(hkdf(code, ACCOUNT, L["recovery_wrap"]), L["recovery_data"], account_key)
put("recovery_wrap", rwrap)
device_key = hkdf(DEVICE_SECRET, DEVICE, L["device_key"])
put("device_key", device_key)
wrap_id = sha(L["wrap_id"], DEVICE)[:16]
put("wrap_id", wrap_id)
dwrap = aead(device_key, L["device_data"] + DEVICE, account_key)
put("device_wrap", dwrap)
keyset = (b"\x01" + struct.pack(">QH", 2, len(rwrap)) + rwrap + struct.pack(">H", 1) + wrap_id +
          struct.pack(">H", len(dwrap)) + dwrap)
put("keyset", keyset)
code2 = hkdf(REGEN_ENTROPY, ACCOUNT, L["recovery_secret"])[:16]
put("regenerated_code", code2)
put("regenerated_wrap",
    aead(hkdf(code2, ACCOUNT, L["recovery_wrap"]), L["recovery_data"], account_key))

# Event: a recovery replacement carrying a session.
plain = (bytes([1, 3]) + EVENT_KEY + bytes([len(LABEL)]) + LABEL + bytes(64 - len(LABEL)) +
         struct.pack(">Q", EVENT_AT) + b"\x01" + EVENT_SESSION)
assert len(plain) == 108
ev_salt = hmac.new(hkdf(account_key, b"", L["event_salt"]), plain, hashlib.sha256).digest()
put("event_sealed",
    b"\x01" + ev_salt + aead(hkdf(account_key, ev_salt, L["event_key"]), L["event_data"], plain))

# Device label.
lsalt = sha(L["label_salt"], DEVICE, LABEL)[:16]
put("label_sealed",
    b"\x01" + lsalt + aead(hkdf(account_key, lsalt, L["label_key"]), L["label_data"], pad(LABEL)))

# Pairing: the joining device is DEVICE, the authorizing one AUTHORIZER.
sj = hkdf(JOIN_ENTROPY, DEVICE, L["ephemeral"])
sa = hkdf(AUTH_ENTROPY, AUTHORIZER, L["ephemeral"])
pkj, pka = x25519_pub(sj), x25519_pub(sa)
put("joining_public", pkj)
put("authorizing_public", pka)
qr = hkdf(JOIN_ENTROPY, DEVICE, L["qr_secret"])[:16]
put("qr_secret", qr)
commitment = sha(L["commitment"], pkj)
put("commitment", commitment)
shared = x25519(sj, pka)
assert shared == x25519(sa, pkj)


def session(mode, ikm, extra):
    transcript = L["pairing"] + bytes([mode]) + SESSION + pkj + pka + extra
    key = hkdf(ikm, transcript, L["session_key"])
    digits = int.from_bytes(hkdf(ikm, transcript, L["sas"], 8), "big") % 100_000_000
    return transcript, key, digits


qt, qk, qd = session(0, shared + qr, b"")
put("qr_transcript", qt)
put("qr_session_key", qk)
put("qr_digits", qd)
st, sk, sd = session(2, shared, commitment)
put("sas_transcript", st)
put("sas_session_key", sk)
put("sas_digits", sd)
put("qr_response", aead(qk, L["response"] + qt, account_key + ACCOUNT))

print("# Sealed forms of fixed inputs; written by make_crypto_golden.py.")
print("\n".join(out))
