"""The chat service, for a zone server's chat link or for a client that
speaks to it directly.

Messages: 168 (text key 0 account, text key 1 name, int key 2) logs a user
in under the name; 64 (the cache login a client sends beside it: texts keys
0-1, ints keys 2-3, four bytes key 4, int key 5) is said and dropped.
Channel texts 67-70 and 73 (int key 0 channel, text key 0 "sender" 0x02
"message") are said, and sent on to every other connection of the peer
(there is one at a time, so nothing comes back to the sender). A private
text 71 (int key 0 channel, text key 0 "sender" 0x02 "target" 0x02
"message") goes back to its sender when the target is online (logged in,
or named in "online"); otherwise the sender gets 72 (int channel, text the
target's name). A message that does not match its layout ends the
connection.

Config keys: online (names taken as online), then (scripted extra messages
after an id or "login", as the other peers: a channel text of another
sender, for instance).
"""
import roadkit
import voknet

CACHE_LOGIN, CHAT_LOGIN, P2P, OFFLINE = 64, 168, 71, 72
CHANNELS = (67, 68, 69, 70, 73)


class State:
    def __init__(self, config):
        self.config = config
        self.users = set()


def after_login(state):
    return roadkit.scripted(state.config, "login")


def shown(text):
    return text.replace("\x02", "|")


def handle(state, fields, items, say):
    out = answer(state, fields, items, say)
    return out + roadkit.scripted(state.config, fields[0], fields[3])


def answer(state, fields, items, say):
    msg_id = fields[0]
    r = roadkit.Items(msg_id, items)
    if msg_id == CHAT_LOGIN:
        account, name, value = r.text(0, "account"), r.text(1, "name"), r.int(2, "value")
        r.end()
        state.users.add(name)
        say("got 168 %s %s %d" % (account, name, value))
        return []
    if msg_id == CACHE_LOGIN:
        account, name = r.text(0, "account"), r.text(1, "name")
        r.int(2, "unit"), r.int(3, "map"), r.int(4, "actor-id attribute"), r.int(5, "space master")
        r.end()
        say("got 64 %s %s" % (account, name))
        return []
    if msg_id in CHANNELS or msg_id == P2P:
        channel, text = r.int(0, "channel"), r.text(0, "text")
        r.end()
        parts = text.split("\x02")
        if len(parts) < (3 if msg_id == P2P else 2):
            raise voknet.Malformed("%d: text without its separators" % msg_id)
        say("got %d ch %d %s" % (msg_id, channel, shown(text)))
        if msg_id != P2P:
            return []
        target = parts[1]
        if target in state.users or target in state.config.get("online", []):
            return [voknet.pack_message(P2P, 0, 0, 0, items)]
        say("offline %s" % target)
        return [voknet.pack_message(OFFLINE, 0, 0, 0, [(0, roadkit.i32(channel)), (0, target.encode() + b"\0")])]
    say("dropped %d" % msg_id)
    return []
