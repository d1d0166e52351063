#!/usr/bin/python3
"""Loopback SMTP server for the tests: plain, STARTTLS or implicit TLS, optional login, refused
recipients, a greeting delayed by --greeting-delay MS (its connections logged as CONNECT), a size limit (--size-limit N: announced, and a larger mail
refused at MAIL with 552), senders refused at MAIL with the answer given (--refuse-sender ADDRESS=LINE). Prints "PORT n" when it listens; every mail it takes is written to --out as N.eml and
N.json (envelope, decoded headers, attachments saved as N.att.K). Events go to --out/log, one a line."""
import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import signal
import socket
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.lock = threading.Lock()

    def log(self, line):
        with self.lock, open(os.path.join(self.args.out, "log"), "a") as f:
            f.write(line + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.log("EHLO tls=%d" % (session.ssl is not None))
        session.host_name = hostname  # the server leaves it to this hook
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        for entry in self.args.refuse_sender:
            refused, _, line = entry.partition("=")
            if address == refused:
                self.log("MAIL refused <%s>" % address)
                return line
        self.log("MAIL <%s> tls=%d auth=%d" % (address, session.ssl is not None, bool(getattr(session, "authenticated", False))))
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse:
            self.log("RCPT refused <%s>" % address)
            return "550 5.1.1 No such user"
        self.log("RCPT <%s>" % address)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        raw = envelope.original_content or envelope.content
        base = os.path.join(self.args.out, str(n))
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        attachments = []
        for k, part in enumerate(msg.iter_attachments()):
            path = "%s.att.%d" % (base, k)
            with open(path, "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
            attachments.append({"filename": part.get_filename(), "file": path})
        body = msg.get_body(("plain",))
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg["From"] or ""),
            "to": str(msg["To"] or ""),
            "cc": str(msg["Cc"] or ""),
            "subject": str(msg["Subject"] or ""),
            "text": body.get_content() if body is not None else "",
            "header_names": [k for k in msg.keys()],
            "attachments": attachments,
        }
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        tmp = base + ".json.tmp"
        with open(tmp, "w") as f:
            json.dump(info, f)
        os.replace(tmp, base + ".json")
        self.log("DATA %d" % n)
        return "250 Message accepted"


class SlowSMTP(SMTP):
    """Waits before the greeting, as a slow or far server does."""
    delay = 0.0

    async def _handle_client(self):
        self.event_handler.log("CONNECT")
        await asyncio.sleep(self.delay)
        await super()._handle_client()


class SlowController(Controller):
    def factory(self):
        return SlowSMTP(self.handler, **self.SMTP_kwargs)


def main():
    # Plain login is what such a test asks for; the server's warnings would only fill the test output.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["plain", "starttls", "implicit"], default="starttls")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--out", required=True)
    p.add_argument("--greeting-delay", type=int, default=0)
    p.add_argument("--size-limit", type=int, default=0)
    p.add_argument("--refuse-sender", action="append", default=[])
    args = p.parse_args()

    handler = Handler(args)
    ctx = None
    if args.mode != "plain":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login.decode() == args.user and auth_data.password.decode() == args.password
        handler.log("AUTH %s %s" % (mechanism, "ok" if ok else "refused"))
        return AuthResult(success=ok, handled=False)

    kwargs = dict(hostname="127.0.0.1", port=free_port(), ready_timeout=10)
    if args.size_limit:
        kwargs.update(data_size_limit=args.size_limit)
    if args.mode == "starttls":
        kwargs.update(tls_context=ctx, require_starttls=True)
    elif args.mode == "implicit":
        kwargs.update(ssl_context=ctx)
    if args.user:
        kwargs.update(authenticator=authenticator, auth_required=True,
                      auth_require_tls=args.mode == "starttls")
    SlowSMTP.delay = args.greeting_delay / 1000
    controller = (SlowController if args.greeting_delay else Controller)(handler, **kwargs)
    controller.start()
    print("PORT %d" % controller.port, flush=True)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
