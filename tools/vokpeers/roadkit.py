"""Reading and writing the items of the client road's messages, from the
message tables alone: integers of 4 bytes, single bytes, texts with their
NUL, the user-info item of three texts, and scripted extra messages.

Every reader checks the item's key where the table names one and its
length; a message that does not match raises voknet.Malformed, which ends
the connection (the peer says so)."""
import struct

import voknet


class Items:
    """Reads the items of one message in order."""

    def __init__(self, msg_id, items):
        self.msg_id = msg_id
        self.items = items
        self.at = 0

    def _next(self, key, what):
        if self.at >= len(self.items):
            raise voknet.Malformed("%d: %s missing (item %d)" % (self.msg_id, what, self.at))
        k, v = self.items[self.at]
        if key is not None and k != key:
            raise voknet.Malformed("%d: %s has key %d, not %d" % (self.msg_id, what, k, key))
        self.at += 1
        return v

    def int(self, key=None, what="int"):
        v = self._next(key, what)
        if len(v) != 4:
            raise voknet.Malformed("%d: %s of %d bytes" % (self.msg_id, what, len(v)))
        return struct.unpack("<i", v)[0]

    def byte(self, key=None, what="byte"):
        v = self._next(key, what)
        if len(v) != 1:
            raise voknet.Malformed("%d: %s of %d bytes" % (self.msg_id, what, len(v)))
        return v[0]

    def text(self, key=None, what="text"):
        v = self._next(key, what)
        if not v.endswith(b"\0") or b"\0" in v[:-1]:
            raise voknet.Malformed("%d: %s is not one NUL-terminated text" % (self.msg_id, what))
        return v[:-1].decode("utf-8", "replace")

    def user_info(self, key=None):
        v = self._next(key, "user info")
        parts = v.split(b"\0")
        if len(parts) != 4 or parts[3] != b"":
            raise voknet.Malformed("%d: user info is not three NUL-terminated texts" % self.msg_id)
        return [p.decode("utf-8", "replace") for p in parts[:3]]

    def end(self):
        if self.at != len(self.items):
            raise voknet.Malformed("%d: %d items, %d expected" % (self.msg_id, len(self.items), self.at))


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def ip_int(text):
    a, b, c, d = (int(p) for p in text.split("."))
    return a << 24 | b << 16 | c << 8 | d


def item_value(v):
    """A scripted item: {"int": n}, {"byte": n}, {"text": s}, {"hex": h}."""
    if "int" in v:
        return u32(v["int"])
    if "byte" in v:
        return bytes([v["byte"] & 255])
    if "text" in v:
        return v["text"].encode() + b"\0"
    return bytes.fromhex(v["hex"])


def scripted(config, after, sub_id=0):
    """The extra messages the config names after message `after` (a key
    "then" mapping ids as text to lists of {"id", "sub", "items": [{"key",
    value}], "once"}), or after the transport login ("login"). A message
    marked "once" is sent the first time only."""
    out = []
    for m in config.get("then", {}).get(str(after), []):
        if m.get("done"):
            continue
        if m.get("once"):
            m["done"] = True
        items = [(i.get("key", 0), item_value(i)) for i in m.get("items", [])]
        out.append(voknet.pack_message(m["id"], 0, 0, m.get("sub", sub_id), items))
    return out
