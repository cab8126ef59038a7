#!/usr/bin/env python3
"""A local SMTP server for the crash-mail tests (python3-aiosmtpd).

Listens on 127.0.0.1 at a free port, offers STARTTLS with the given
certificate and requires it (or, with "--no-tls", offers no TLS at all),
and stores each message it receives as a file in the output folder, its
attachments beside it. Prints its port and pid on the first line, then runs
until killed.

usage: smtp_server.py OUTDIR [CERT KEY | --no-tls]
"""
import email
import os
import ssl
import sys
import threading

import toolhelp

toolhelp.answer_help(__doc__, __name__)

from aiosmtpd.controller import Controller  # noqa: E402 (after --help, which needs no mail server)
from aiosmtpd.smtp import SMTP  # noqa: E402


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.folder, 'message%d.eml' % self.count)
        with open(path + '.tmp', 'wb') as f:
            f.write(('X-Mail-From: %s\r\n' % envelope.mail_from).encode())
            f.write(('X-Rcpt-To: %s\r\n' % ','.join(envelope.rcpt_tos)).encode())
            f.write(('X-TLS: %d\r\n' % (session.ssl is not None)).encode())
            f.write(envelope.original_content or envelope.content)
        message = email.message_from_bytes(envelope.original_content or envelope.content)
        for part in message.walk():
            name = part.get_filename()
            if name:
                with open(os.path.join(self.folder, 'attachment-' + os.path.basename(name)), 'wb') as f:
                    f.write(part.get_payload(decode=True))
        os.rename(path + '.tmp', path)
        return '250 OK'




def main():
    folder = sys.argv[1]
    tls = None
    if len(sys.argv) > 3 and sys.argv[2] != '--no-tls':
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[2], sys.argv[3])
    import socket
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    kwargs = {}
    if tls is not None:
        kwargs = dict(tls_context=tls, require_starttls=True)
    controller = Controller(Store(folder), hostname='127.0.0.1', port=port, **kwargs)
    controller.start()
    print(port, os.getpid(), flush=True)
    threading.Event().wait()


if __name__ == '__main__':
    main()
