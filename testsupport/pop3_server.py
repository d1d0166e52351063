#!/usr/bin/python3
"""Loopback POP3 server for the tests: plain, STLS or implicit TLS; USER/PASS, CAPA, STAT, LIST, UIDL,
TOP, RETR, DELE, NOOP, RSET, QUIT over the .eml files of --maildrop. Prints "PORT n" when it listens;
every command goes to --log (PASS without its argument). Faults on demand: --no-stls (offers none),
--close-on CMD (drops the connection when CMD comes; with --close-once only the first time),
--cut-retr N (the first RETR of message N sends half the mail and drops the connection), --no-uidl,
--greeting-delay MS (a slow server: each connection waits that long before its greeting), --endless-retr N
(RETR of message N never ends: its lines go on until the client leaves), --user-any-case (the login's case is
ignored, as many servers do), --user-domain D (a login "user@D" is the same mailbox as "user"), --also-listen A
(the same server on a second loopback address, same port), --gone-on-retr N (message N is taken away by another
client just before its first RETR: the answer is -ERR and the next listings lack it), --announce N:SIZE (LIST announces
SIZE bytes for message N). The endless RETR logs "ENDLESS <bytes sent>" when the
client has left.
"""
import argparse
import asyncio
import os
import signal
import ssl


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["plain", "stls", "implicit"], default="stls")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--maildrop")
    p.add_argument("--log", required=True)
    p.add_argument("--close-on", default="")
    p.add_argument("--close-once", action="store_true")
    p.add_argument("--cut-retr", type=int, default=0)
    p.add_argument("--no-uidl", action="store_true")
    p.add_argument("--greeting-delay", type=int, default=0)
    p.add_argument("--endless-retr", type=int, default=0)
    p.add_argument("--user-any-case", action="store_true")
    p.add_argument("--user-domain", default="")
    p.add_argument("--also-listen", default="")
    p.add_argument("--gone-on-retr", type=int, default=0)
    p.add_argument("--announce", default="")
    return p.parse_args()


ARGS = parse()
FAULTS = {"closed": False, "cut": False, "gone": False}
CTX = None
if ARGS.mode != "plain":
    CTX = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    CTX.load_cert_chain(ARGS.cert, ARGS.key)


def log(line):
    with open(ARGS.log, "a") as f:
        f.write(line + "\n")


def mails():
    if not ARGS.maildrop:
        return []
    names = sorted(n for n in os.listdir(ARGS.maildrop) if n.endswith(".eml"))
    out = []
    for n in names:
        with open(os.path.join(ARGS.maildrop, n), "rb") as f:
            out.append((n, f.read()))
    return out


async def session(reader, writer):
    tls = ARGS.mode == "implicit"
    user = None
    logged_in = False
    drop = mails()
    deleted = set()
    gone = set()

    async def send(line):
        writer.write(line.encode() + b"\r\n")
        await writer.drain()

    async def send_multi(data):
        for line in data.split(b"\n"):
            line = line.rstrip(b"\r")
            if line.startswith(b"."):
                line = b"." + line
            writer.write(line + b"\r\n")
        writer.write(b".\r\n")
        await writer.drain()

    if ARGS.greeting_delay:
        await asyncio.sleep(ARGS.greeting_delay / 1000)
    await send("+OK ready")
    while True:
        raw = await reader.readline()
        if not raw:
            break
        parts = raw.decode(errors="replace").strip().split(" ")
        cmd, rest = parts[0].upper(), parts[1:]
        log("PASS" if cmd == "PASS" else " ".join([cmd] + rest) + (" tls" if tls else ""))
        if cmd == ARGS.close_on and not (ARGS.close_once and FAULTS["closed"]):
            FAULTS["closed"] = True
            break
        if cmd == "CAPA":
            caps = ["USER", "TOP"] + ([] if ARGS.no_uidl else ["UIDL"])
            if ARGS.mode == "stls" and not tls:
                caps.append("STLS")
            await send("+OK")
            await send_multi("\n".join(caps).encode())
        elif cmd == "STLS" and ARGS.mode == "stls" and not tls:
            await send("+OK begin TLS")
            await writer.start_tls(CTX)
            tls = True
        elif cmd == "USER":
            user = " ".join(rest)
            await send("+OK")
        elif cmd == "PASS":
            login = user
            if ARGS.user_domain and login.lower().endswith("@" + ARGS.user_domain.lower()):
                login = login[: -len(ARGS.user_domain) - 1]
            same = login.lower() == ARGS.user.lower() if ARGS.user_any_case else login == ARGS.user
            if same and " ".join(rest) == ARGS.password:
                logged_in = True
                await send("+OK logged in")
            else:
                await send("-ERR [AUTH] invalid login")
        elif cmd == "QUIT":
            for i in sorted(deleted):
                if ARGS.maildrop:
                    os.remove(os.path.join(ARGS.maildrop, drop[i][0]))
            await send("+OK bye")
            break
        elif not logged_in:
            await send("-ERR not logged in")
        elif cmd == "NOOP":
            await send("+OK")
        elif cmd == "RSET":
            deleted.clear()
            await send("+OK")
        elif cmd == "STAT":
            live = [m for i, m in enumerate(drop) if i not in deleted and i not in gone]
            await send("+OK %d %d" % (len(live), sum(len(m[1]) for m in live)))
        elif cmd == "UIDL" and ARGS.no_uidl:
            await send("-ERR no UIDL here")
        elif cmd in ("LIST", "UIDL"):
            def item(i):
                size = len(drop[i][1])
                if ARGS.announce and int(ARGS.announce.split(":")[0]) == i + 1:
                    size = int(ARGS.announce.split(":")[1])
                return "%d %s" % (i + 1, size if cmd == "LIST" else drop[i][0])
            if rest:
                i = int(rest[0]) - 1 if rest[0].isdigit() else -1
                if 0 <= i < len(drop) and i not in deleted and i not in gone:
                    await send("+OK " + item(i))
                else:
                    await send("-ERR no such message")
            else:
                await send("+OK")
                await send_multi("\n".join(item(i) for i in range(len(drop))
                                            if i not in deleted and i not in gone).encode())
        elif cmd in ("RETR", "TOP", "DELE"):
            i = int(rest[0]) - 1 if rest and rest[0].isdigit() else -1
            if cmd == "RETR" and ARGS.gone_on_retr == i + 1 and ARGS.maildrop and not FAULTS["gone"]:
                FAULTS["gone"] = True
                # Another client took it away and its session ended: this one no longer finds it.
                path = os.path.join(ARGS.maildrop, drop[i][0])
                if os.path.exists(path):
                    os.remove(path)
                gone.add(i)
            if not (0 <= i < len(drop)) or i in deleted or i in gone:
                await send("-ERR no such message")
            elif cmd == "DELE":
                deleted.add(i)
                await send("+OK deleted")
            else:
                data = drop[i][1]
                if cmd == "TOP":
                    head, _, body = data.partition(b"\r\n\r\n")
                    n = int(rest[1]) if len(rest) > 1 else 0
                    data = head + b"\r\n\r\n" + b"\r\n".join(body.split(b"\r\n")[:n])
                await send("+OK")
                if cmd == "RETR" and ARGS.cut_retr == i + 1 and not FAULTS["cut"]:
                    FAULTS["cut"] = True
                    writer.write(data[: len(data) // 2])
                    await writer.drain()
                    break
                if cmd == "RETR" and ARGS.endless_retr == i + 1:
                    head = data.partition(b"\r\n\r\n")[0] + b"\r\n\r\n"
                    writer.write(head)
                    chunk = (b"A" * 76 + b"\r\n") * 1024
                    sent = len(head)
                    try:
                        while True:
                            writer.write(chunk)
                            await writer.drain()
                            sent += len(chunk)
                    except (ConnectionError, OSError):
                        pass
                    log("ENDLESS %d" % sent)
                    break
                await send_multi(data)
        else:
            await send("-ERR unknown command")
    writer.close()


async def main():
    server = await asyncio.start_server(session, "127.0.0.1", 0,
                                        ssl=CTX if ARGS.mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    if ARGS.also_listen:
        await asyncio.start_server(session, ARGS.also_listen, port,
                                   ssl=CTX if ARGS.mode == "implicit" else None)
    print("PORT %d" % port, flush=True)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    server.close()


asyncio.run(main())
