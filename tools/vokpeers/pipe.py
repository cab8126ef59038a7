"""The source of a client's pipe link: after the transport login it sends
message 106 once per configured value, each with one item (key 0) holding
the value: a 4-byte integer ("int"), a text with its NUL ("text") or raw
bytes given in hex ("raw"). With "other_first" it sends a message of
another id (107) first, which the client drops.

Config keys: values (a list of {"int": N} / {"text": S} / {"raw": HEX}),
other_first.
"""
import struct

import voknet

WATCH_ATTRIB = 106


class State:
    def __init__(self, config):
        self.config = config


def value_bytes(v):
    if "int" in v:
        return struct.pack("<i", v["int"])
    if "text" in v:
        return v["text"].encode() + b"\0"
    return bytes.fromhex(v["raw"])


def after_login(state):
    out = []
    if state.config.get("other_first"):
        out.append(voknet.pack_message(107, 0, 0, 0, [(0, struct.pack("<i", 99))]))
    for v in state.config.get("values", []):
        out.append(voknet.pack_message(WATCH_ATTRIB, 0, 0, 0, [(0, value_bytes(v))]))
    return out


def handle(state, fields, items, say):
    say("dropped %d" % fields[0])
    return []
