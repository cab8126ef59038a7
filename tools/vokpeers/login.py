"""The login server a client checks its account with (172) or registers
one at (173): both carry the account text and the password text; the
answer is the result, the gate IP and the gate port.

Accounts are kept as salted SHA-256 hashes of their passwords. 172
answers 1 when the account's hash matches, 2 otherwise. 173 answers 1 and
keeps the account when it is new, 0 when it exists (both with the gate
address), 2 for an empty account or password.

A zone server's login link asks with 174 {text inviter, text actor name,
u16 slot} whether an actor's inviter is known; the answer is 174 {text
actor name, u16 slot, int value}: the inviter's value from "inviters", -1
for an inviter not named there.

Config keys: salt, accounts ({name: password hash hex}) or account_db (the
database server's SQLite file, whose accounts then count), gate_ip,
gate_port, inviters ({inviter: value}), then (scripted extra messages)."""
import hashlib

import accounts
import roadkit
import voknet

CHECK, REGISTER, INVITER = 172, 173, 174


def hashed(salt, password):
    return hashlib.sha256((salt + password).encode()).hexdigest()


class State:
    def __init__(self, config):
        self.config = config
        self.accounts = dict(config.get("accounts", {}))


def after_login(state):
    return roadkit.scripted(state.config, "login")


def handle(state, fields, items, say):
    c = state.config
    msg_id = fields[0]
    gate = [roadkit.u32(roadkit.ip_int(c.get("gate_ip", "127.0.0.1"))), roadkit.i32(c.get("gate_port", 0))]
    if msg_id in (CHECK, REGISTER):
        r = roadkit.Items(msg_id, items)
        account, password = r.text(what="account"), r.text(what="password")
        r.end()
        salt = c.get("salt", "")
        if c.get("account_db"):
            # The database server's account table (tools/vokpeers/accounts.py).
            result = accounts.verdict(c["account_db"], msg_id == CHECK, account, password)
        elif msg_id == CHECK:
            result = 1 if state.accounts.get(account) == hashed(salt, password) else 2
        elif not account or not password:
            result = 2
        elif account in state.accounts:
            result = 0
        else:
            state.accounts[account] = hashed(salt, password)
            result = 1
        say("got %d %s %s -> %d" % (msg_id, account, "*" * len(password), result))
        out = [voknet.pack_message(msg_id, 0, 0, 0, [(0, v) for v in [roadkit.i32(result)] + gate])]
        return out + roadkit.scripted(c, msg_id)
    if msg_id == INVITER:
        r = roadkit.Items(msg_id, items)
        inviter, name = r.text(what="inviter"), r.text(what="actor name")
        slot = r._next(None, "slot")
        r.end()
        if len(slot) != 2:
            raise voknet.Malformed("174: slot of %d bytes" % len(slot))
        value = c.get("inviters", {}).get(inviter, -1)
        say("got 174 %s %s -> %d" % (inviter, name, value))
        out = [voknet.pack_message(INVITER, 0, 0, 0, [(0, name.encode() + b"\0"), (0, slot), (0, roadkit.i32(value))])]
        return out + roadkit.scripted(c, msg_id)
    say("dropped %d" % msg_id)
    return []
