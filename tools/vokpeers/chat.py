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

With "zone": true the peer is the chat server of a zone server's chat link:
every message comes from the zone on behalf of one of its clients, whose
address is in the head's source fields, and every answer goes back with
the address of the client it is for. 168 files the client under its name;
a channel text goes to every other filed client; a private text to its
target's client, or 72 back to the sender when the target is not filed (nor
named in "online"). 107 (a client lost) and 6 (a logout) unfile the client
at that address. With "online_data" (a list of scripted items, "$name"
standing for the player's name, e.g. [{"text": "$name"}]) the zone is also
told of players coming online (147 {int 1, text name, the data}) and
going (147 {int 0, text name}).
"""
import roadkit
import voknet

CACHE_LOGIN, CHAT_LOGIN, P2P, OFFLINE = 64, 168, 71, 72
CHANNELS = (67, 68, 69, 70, 73)


LOGOUT, USER_LOST, BROADCAST_PLAYER = 6, 107, 147


class State:
    def __init__(self, config):
        self.config = config
        self.users = set()
        self.at = {}  # zone mode: name -> (client ip, client port)


def after_login(state):
    return roadkit.scripted(state.config, "login")


def shown(text):
    return text.replace("\x02", "|")


def handle(state, fields, items, say):
    out = answer(state, fields, items, say)
    return out + roadkit.scripted(state.config, fields[0], fields[3])


def answer(state, fields, items, say):
    if state.config.get("zone"):
        return zone_answer(state, fields, items, say)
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


def online_notice(state, name, online):
    data = state.config.get("online_data")
    if data is None:
        return []
    items = [(0, roadkit.i32(1 if online else 0)), (0, name.encode() + b"\0")]
    if online:
        blob = b"".join(roadkit.item_value({k: (name if v == "$name" else v) for k, v in i.items()}) for i in data)
        items.append((0, blob))
    return [voknet.pack_message(BROADCAST_PLAYER, 0, 0, 0, items)]


def unfile(state, address, say):
    out = []
    for name, at in list(state.at.items()):
        if at == address:
            del state.at[name]
            say("left %s" % name)
            out += online_notice(state, name, False)
    return out


def zone_answer(state, fields, items, say):
    msg_id, address = fields[0], (fields[1], fields[2])
    r = roadkit.Items(msg_id, items)
    if msg_id == CHAT_LOGIN:
        account, name, value = r.text(None, "account"), r.text(None, "name"), r.int(None, "value")
        r.end()
        say("got 168 %s %s %d" % (account, name, value))
        out = unfile(state, address, say)
        state.at[name] = address
        return out + online_notice(state, name, True)
    if msg_id in (USER_LOST, LOGOUT):
        say("got %d" % msg_id)
        return unfile(state, address, say)
    if msg_id in CHANNELS or msg_id == P2P:
        channel, text = r.int(0, "channel"), r.text(0, "text")
        r.end()
        parts = text.split("\x02")
        if len(parts) < (3 if msg_id == P2P else 2):
            raise voknet.Malformed("%d: text without its separators" % msg_id)
        say("got %d ch %d %s" % (msg_id, channel, shown(text)))
        if msg_id != P2P:
            return [voknet.pack_message(msg_id, at[0], at[1], 0, items)
                    for at in state.at.values() if at != address]
        target = parts[1]
        if target in state.at:
            at = state.at[target]
            return [voknet.pack_message(P2P, at[0], at[1], 0, items)]
        if target in state.config.get("online", []):
            return []
        say("offline %s" % target)
        back = [(0, roadkit.i32(channel)), (0, target.encode() + b"\0")]
        return [voknet.pack_message(OFFLINE, address[0], address[1], 0, back)]
    say("dropped %d" % msg_id)
    return []
