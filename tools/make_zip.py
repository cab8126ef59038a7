#!/usr/bin/env python3
"""Writes ZIP packages for the tests with Python's own zipfile module.

    make_zip.py OUT.zip RECIPE.json

RECIPE is a JSON object {"entries": [...]}; each entry has
  "name"          the entry name exactly as stored (backslashes stay),
                  or "name_hex": the stored name's raw bytes in hex (GBK
                  names; no UTF-8 flag is set),
  one of "text" (UTF-8 text), "hex" (bytes in hex) or "size" (that many
                  bytes of a fixed pattern),
  "method"        "stored" (default) or "deflated",
  "corrupt"       true: one data byte is flipped after writing, so the CRC
                  no longer matches,
  "declared_size" the uncompressed size written into both headers instead
                  of the real one,
  "unix_mode"     a Unix file mode (e.g. 0o120777 for a symbolic link) stored
                  in the external attributes, made on a Unix system.
"""
import json
import struct
import sys
import zipfile

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def entry_bytes(e):
    if "text" in e:
        return e["text"].encode("utf-8")
    if "hex" in e:
        return bytes.fromhex(e["hex"])
    n = int(e.get("size", 0))
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def central_records(data):
    eocd = data.rfind(b"PK\x05\x06")
    count = struct.unpack_from("<H", data, eocd + 10)[0]
    offset = struct.unpack_from("<I", data, eocd + 16)[0]
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, offset + 28)
        name = bytes(data[offset + 46: offset + 46 + n])
        local = struct.unpack_from("<I", data, offset + 42)[0]
        yield name, offset, local
        offset += 46 + n + m + k


def main():
    out, recipe_path = sys.argv[1], sys.argv[2]
    with open(recipe_path, encoding="utf-8") as f:
        recipe = json.load(f)
    entries = recipe["entries"]
    # A raw name is written under an ASCII stand-in of the same length, then
    # put in place in both headers.
    for i, e in enumerate(entries):
        if "name_hex" in e:
            raw = bytes.fromhex(e["name_hex"])
            stand_in = "~%0*x" % (len(raw) - 1, i)
            assert len(stand_in) == len(raw), "name too short for its stand-in"
            e["raw"], e["name"] = raw, stand_in
    with zipfile.ZipFile(out, "w") as z:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if e.get("method") == "deflated" else zipfile.ZIP_STORED
            if "unix_mode" in e:
                info.create_system = 3
                info.external_attr = int(e["unix_mode"]) << 16
            z.writestr(info, entry_bytes(e))

    data = bytearray(open(out, "rb").read())
    records = {name: (central, local) for name, central, local in central_records(data)}
    for e in entries:
        central, local = records[e["name"].encode("utf-8")]
        if "raw" in e:
            n = len(e["raw"])
            data[local + 30: local + 30 + n] = e["raw"]
            data[central + 46: central + 46 + n] = e["raw"]
        if e.get("corrupt"):
            n, m = struct.unpack_from("<HH", data, local + 26)
            data[local + 30 + n + m] ^= 0xFF
        if "declared_size" in e:
            struct.pack_into("<I", data, local + 22, int(e["declared_size"]))
            struct.pack_into("<I", data, central + 24, int(e["declared_size"]))
    open(out, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
