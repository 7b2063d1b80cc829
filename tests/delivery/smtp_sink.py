#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 for the mail tests: stores the envelope and the message.

Usage: smtp_sink.py OUT PORT. Writes OUT.ready once listening; for each message writes OUT
(envelope lines, a blank line, the message) and OUT.att (the first attachment's bytes). Stops
when its standard input closes."""
import email
import email.policy
import os
import sys

from aiosmtpd.controller import Controller

out, port = sys.argv[1], int(sys.argv[2])


class Sink:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        for part in message.iter_attachments():
            with open(out + ".att", "wb") as f:
                f.write(part.get_content())
            break
        with open(out + ".tmp", "wb") as f:
            f.write(("FROM " + envelope.mail_from + "\n").encode())
            for r in envelope.rcpt_tos:
                f.write(("RCPT " + r + "\n").encode())
            f.write(b"\n" + raw)
        os.rename(out + ".tmp", out)
        return "250 OK"


controller = Controller(Sink(), hostname="127.0.0.1", port=port)
controller.start()
open(out + ".ready", "w").close()
sys.stdin.read()
controller.stop()
