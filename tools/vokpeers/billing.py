"""The billing adaptor a zone (or entry) server's billing client talks to.

Messages from the server: 96 log-in (text account, text password), 97
log-out (text account), 98 start of billing (text account), 99 stop of
billing (text account), 100 purchase (text account, int count, int value),
101 stop of all billing (no items). Every item has key 0.

Answers: 96 {account, int result, int value}; 98 {account, int result};
97, 99 and 100 {account, int 0}; 101 {int 0}. The server reads the last
four and drops them.

Config keys:
  answers   {account: {"login": [result, value], "billing": result,
             "delay": seconds, "silent": true}}: per account what 96 and
             98 answer, how long the answer is held back (the answers
             behind it wait too, as behind a slow adaptor), or no answer
             at all (the server's answer timeout decides then);
  default   the same for accounts not named; {"login": [0, 1],
             "billing": 0} when absent;
  then      scripted extra messages (102 remaining time, 103 time up,
             105 back end down ...), as the other peers.
Every purchase is said ("bought ACCOUNT COUNT VALUE"), so a test can read
what the server bought for whom.
"""
import time

import roadkit
import voknet

LOGIN, LOGOUT, START, STOP, BUY, STOP_ALL = 96, 97, 98, 99, 100, 101


class State:
    def __init__(self, config):
        self.config = config
        self.billed = set()


def after_login(state):
    return roadkit.scripted(state.config, "login")


def rule(state, account):
    c = state.config
    return c.get("answers", {}).get(account, c.get("default", {"login": [0, 1], "billing": 0}))


def held(r, say, account):
    """False when the answer is not to be sent; sleeps out a delay."""
    if r.get("silent"):
        say("silent %s" % account)
        return False
    if r.get("delay"):
        time.sleep(float(r["delay"]))
    return True


def handle(state, fields, items, say):
    return answer(state, fields, items, say) + roadkit.scripted(state.config, fields[0], fields[3])


def answer(state, fields, items, say):
    msg_id = fields[0]
    r = roadkit.Items(msg_id, items)
    if msg_id == LOGIN:
        account, password = r.text(0, "account"), r.text(0, "password")
        r.end()
        rl = rule(state, account)
        result, value = rl.get("login", [0, 1])
        say("got 96 %s %s -> %d %d" % (account, "*" * len(password), result, value))
        if not held(rl, say, account):
            return []
        if result == 0 and value > 0:
            state.billed.add(account)
        items = [(0, account.encode() + b"\0"), (0, roadkit.i32(result)), (0, roadkit.i32(value))]
        return [voknet.pack_message(LOGIN, 0, 0, 0, items)]
    if msg_id == START:
        account = r.text(0, "account")
        r.end()
        rl = rule(state, account)
        result = rl.get("billing", 0)
        say("got 98 %s -> %d" % (account, result))
        if not held(rl, say, account):
            return []
        if result == 0:
            state.billed.add(account)
        return [voknet.pack_message(START, 0, 0, 0, [(0, account.encode() + b"\0"), (0, roadkit.i32(result))])]
    if msg_id in (LOGOUT, STOP):
        account = r.text(0, "account")
        r.end()
        state.billed.discard(account)
        say("got %d %s" % (msg_id, account))
        return [voknet.pack_message(msg_id, 0, 0, 0, [(0, account.encode() + b"\0"), (0, roadkit.i32(0))])]
    if msg_id == BUY:
        account, count, value = r.text(0, "account"), r.int(0, "count"), r.int(0, "value")
        r.end()
        say("bought %s %d %d%s" % (account, count, value, "" if account in state.billed else " (not billed)"))
        return [voknet.pack_message(BUY, 0, 0, 0, [(0, account.encode() + b"\0"), (0, roadkit.i32(0))])]
    if msg_id == STOP_ALL:
        r.end()
        state.billed.clear()
        say("got 101")
        return [voknet.pack_message(STOP_ALL, 0, 0, 0, [(0, roadkit.i32(0))])]
    say("dropped %d" % msg_id)
    return []
