#!/usr/bin/env python3
"""A loopback HTTP server for the download tests, with faults on demand.

    http_fault_server.py PORTFILE DOCROOT LOGFILE

Listens on 127.0.0.1 on a free port, writes the port number into PORTFILE
once it listens, serves files from DOCROOT and appends one line per request
to LOGFILE: the path (query included) and the Range header ("-" if none).
The query string plays no part in routing.

Routes (NAME is a file under DOCROOT):
  /file/NAME            the file; honours "Range: bytes=A-" and "A-B" (206,
                        416 with "bytes */SIZE" when A is past the end)
  /ignore-range/NAME    the whole file with 200 whatever the Range says
  /bad-range/NAME       a ranged request gets 206 with a Content-Range that
                        starts at 0 instead of where it was asked
  /drop/N/NAME          announces the whole length, sends N bytes, closes
  /nolength/NAME        the file without Content-Length, then closes
  /trickle/MS/NAME      the file one byte every MS milliseconds
  /split/PARTS/NAME     the file in PARTS pieces, 30 ms apart
  /status/CODE          that status with a short body
  /empty                200 with Content-Length 0
"""
import http.server
import os
import re
import socketserver
import sys
import time

import toolhelp

toolhelp.answer_help(__doc__, __name__)

DOCROOT = "."
LOGFILE = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def note(self):
        if LOGFILE:
            with open(LOGFILE, "a") as f:
                f.write("%s %s\n" % (self.path, self.headers.get("Range", "-")))

    def read_doc(self, name):
        path = os.path.normpath(os.path.join(DOCROOT, name))
        if not path.startswith(os.path.abspath(DOCROOT)) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def head(self, code, length=None, extra=None, close=False):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def whole(self, data):
        self.head(200, len(data))
        self.wfile.write(data)

    def range_start(self):
        m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
        if not m:
            return None
        return int(m.group(1)), (int(m.group(2)) if m.group(2) else None)

    def do_GET(self):
        self.note()
        path = self.path.split("?", 1)[0]
        parts = path.lstrip("/").split("/")
        route = parts[0]
        if route == "status":
            body = b"status page"
            self.head(int(parts[1]), len(body))
            self.wfile.write(body)
            return
        if route == "empty":
            self.head(200, 0)
            return
        arg = None
        if route in ("drop", "trickle", "split"):
            arg = int(parts[1])
            name = "/".join(parts[2:])
        else:
            name = "/".join(parts[1:])
        data = self.read_doc(name)
        if data is None:
            body = b"not found"
            self.head(404, len(body))
            self.wfile.write(body)
            return
        rng = self.range_start()
        if route == "file":
            if rng is None:
                return self.whole(data)
            a, b = rng
            if a >= len(data):
                self.head(416, 0, {"Content-Range": "bytes */%d" % len(data)})
                return
            b = len(data) - 1 if b is None or b >= len(data) else b
            part = data[a:b + 1]
            self.head(206, len(part), {"Content-Range": "bytes %d-%d/%d" % (a, b, len(data))})
            self.wfile.write(part)
        elif route == "ignore-range":
            self.whole(data)
        elif route == "bad-range":
            if rng is None:
                return self.whole(data)
            part = data[: len(data) - rng[0]]
            self.head(206, len(part), {"Content-Range": "bytes 0-%d/%d" % (len(part) - 1, len(data))})
            self.wfile.write(part)
        elif route == "drop":
            self.head(200, len(data), close=True)
            self.wfile.write(data[:arg])
            self.wfile.flush()
        elif route == "nolength":
            self.head(200, None, close=True)
            self.wfile.write(data)
            self.wfile.flush()
        elif route == "trickle":
            self.head(200, len(data))
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(arg / 1000.0)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
        elif route == "split":
            self.head(200, len(data))
            step = max(1, (len(data) + arg - 1) // arg)
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.03)
        else:
            body = b"no such route"
            self.head(404, len(body))
            self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global DOCROOT, LOGFILE
    portfile, DOCROOT, LOGFILE = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    server = Server(("127.0.0.1", 0), Handler)
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
