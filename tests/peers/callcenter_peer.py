#!/usr/bin/env python3
"""A call-centre server on 127.0.0.1 for tests and the demo.

It listens for the program's datagrams on one UDP port and prints each one it receives as a JSON line on
stdout after its announcement: {"from": "127.0.0.1:40001", "text": "<MsgType>8001</MsgType>..."}.
It answers every 8001 registration with 9001, 9002 or nothing (--answer), sent to the sender's address.
A second UDP port takes control commands, one per datagram (the test sends them):

  answer 9001|9002|none     change the answer to later 8001 messages
  client PORT               send later server messages to 127.0.0.1:PORT (default: the last sender)
  send TEXT                 send TEXT to the client from the server port
  sendhex HEX               send the bytes HEX to the client (zero bytes, oversized datagrams)
  sendfrom IP TEXT          send TEXT to the client from another local address (127.0.0.2, say)
  call GUID 6007|6008       play a call: 6003 with TellGUID GUID, then the given end message
  flood COUNT TEXT          send TEXT COUNT times as fast as possible

With --auto-call SECONDS every 8061/8045 dial is played as a call: 6003 with a fresh GUID at once,
6007 SECONDS later (for the demo). Announces {"port": P, "control": C}.
"""

import argparse
import json
import os
import select
import socket
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib import announce, log  # noqa: E402


def record(sender, data):
    line = {"from": "%s:%d" % sender, "text": data.decode("utf-8", "replace"), "size": len(data)}
    sys.stdout.write(json.dumps(line, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--answer", choices=["9001", "9002", "none"], default="9001")
    parser.add_argument("--auto-call", type=float, default=0.0)
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", args.port))
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.bind(("127.0.0.1", 0))

    answer = args.answer
    client = None
    pending = []  # (due time, text) of auto-played call messages

    def send(text, source=server):
        if client is None:
            log("callcenter_peer: no client yet, dropped", text)
            return
        source.sendto(text.encode("utf-8"), client)

    announce(port=server.getsockname()[1], control=control.getsockname()[1])

    while True:
        timeout = None
        if pending:
            timeout = max(0.0, min(due for due, _ in pending) - time.monotonic())
        readable, _, _ = select.select([server, control], [], [], timeout)
        now = time.monotonic()
        for item in [p for p in pending if p[0] <= now]:
            pending.remove(item)
            send(item[1])

        if server in readable:
            data, sender = server.recvfrom(65536)
            record(sender, data)
            client = sender
            text = data.decode("utf-8", "replace")
            if "<MsgType>8001</MsgType>" in text:
                port = text.split("<AgentPORT>", 1)[-1].split("</AgentPORT>", 1)[0]
                if port.isdigit():
                    client = (sender[0], int(port))
                if answer != "none":
                    send("<MsgType>%s</MsgType>" % answer)
            elif args.auto_call > 0 and ("<MsgType>8061</MsgType>" in text or "<MsgType>8045</MsgType>" in text):
                guid = uuid.uuid4().hex.upper()
                send("<MsgType>6003</MsgType><TellGUID>%s</TellGUID>" % guid)
                pending.append((now + args.auto_call, "<MsgType>6007</MsgType>"))

        if control in readable:
            command = control.recv(65536).decode("utf-8", "replace")
            verb, _, rest = command.partition(" ")
            if verb == "answer":
                answer = rest.strip()
            elif verb == "client":
                client = ("127.0.0.1", int(rest))
            elif verb == "send":
                send(rest)
            elif verb == "sendhex":
                if client is not None:
                    server.sendto(bytes.fromhex(rest.strip()), client)
            elif verb == "sendfrom":
                address, _, text = rest.partition(" ")
                other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                other.bind((address, 0))
                send(text, other)
                other.close()
            elif verb == "call":
                guid, _, end = rest.partition(" ")
                send("<MsgType>6003</MsgType><TellGUID>%s</TellGUID>" % guid)
                send("<MsgType>%s</MsgType>" % (end.strip() or "6007"))
            elif verb == "flood":
                count, _, text = rest.partition(" ")
                for _ in range(int(count)):
                    send(text)
            else:
                log("callcenter_peer: unknown command", command)


if __name__ == "__main__":
    main()
