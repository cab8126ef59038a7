"""The accounts of vokdbserver's store, for the login peer: the table
vok_account of its SQLite file holds per account name (bytes) the salt and
the PBKDF2-HMAC-SHA256 hash (lowercase hex) and the round count. The login
peer checks (172) and registers (173) against the same rows the database
server checks 35, 36 and 42 with.

    check(path, account, password)     -> True when the password verifies
    register(path, account, password)  -> 1 new, 0 exists, 2 empty"""
import hashlib
import hmac
import os
import sqlite3

ROUNDS = 120000
SALT_BYTES = 16


def _name(account):
    return account.encode("utf-8") if isinstance(account, str) else bytes(account)


def _text(v):
    return v.decode("ascii") if isinstance(v, (bytes, bytearray)) else str(v)


def _open(path):
    db = sqlite3.connect(path, timeout=5)
    db.execute("CREATE TABLE IF NOT EXISTS vok_account (name BLOB PRIMARY KEY, salt BLOB NOT NULL, "
               "hash BLOB NOT NULL, rounds INTEGER NOT NULL)")
    return db


def check(path, account, password):
    db = _open(path)
    try:
        row = db.execute("SELECT salt, hash, rounds FROM vok_account WHERE name = ?", (_name(account),)).fetchone()
    finally:
        db.close()
    if row is None or not password:
        return False
    salt, want, rounds = bytes.fromhex(_text(row[0])), _text(row[1]), int(row[2])
    got = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, rounds).hex()
    return hmac.compare_digest(got, want)


def register(path, account, password):
    if not account or not password:
        return 2
    salt = os.urandom(SALT_BYTES)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, ROUNDS).hex()
    db = _open(path)
    try:
        with db:
            cur = db.execute("INSERT OR IGNORE INTO vok_account (name, salt, hash, rounds) VALUES (?, ?, ?, ?)",
                             (_name(account), salt.hex().encode(), digest.encode(), ROUNDS))
        return 1 if cur.rowcount == 1 else 0
    finally:
        db.close()


def verdict(path, checking, account, password):
    """The login peer's result: 172 gives 1 or 2, 173 gives 1, 0 or 2."""
    if checking:
        return 1 if check(path, account, password) else 2
    return register(path, account, password)
