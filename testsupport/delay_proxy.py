#!/usr/bin/python3
"""Loopback TCP proxy in front of a test server that lets each connection wait --delay MS before it
reaches the server, so a server whose client speaks first (LDAP) answers as late as a slow one would.
Prints "PORT n" when it listens; bytes pass unchanged both ways (TLS included)."""
import argparse
import asyncio
import signal


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--target-port", type=int, required=True)
    p.add_argument("--delay", type=int, default=0)
    return p.parse_args()


ARGS = parse()


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def session(client_reader, client_writer):
    await asyncio.sleep(ARGS.delay / 1000)
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", ARGS.target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))


async def main():
    server = await asyncio.start_server(session, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    server.close()


asyncio.run(main())
