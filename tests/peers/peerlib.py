"""Shared by every test peer: how a peer tells the test that it is ready and where it listens.

A peer binds 127.0.0.1 on port 0 (or the ports it is given), then prints exactly one JSON object on a
line of its own on stdout, for example {"port": 40123}. The C++ side (tests/support/peerprocess.h)
waits for that line. Everything else a peer prints goes to stderr.
"""

import json
import os
import sys

# Where the peers listen: 127.0.0.1, or an address of a network namespace that the test made
# (VL_PEER_HOST), for roads that loopback cannot show.
HOST = os.environ.get("VL_PEER_HOST") or "127.0.0.1"


def announce(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)
