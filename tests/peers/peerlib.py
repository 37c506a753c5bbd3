"""Shared by every test peer: how a peer tells the test that it is ready and where it listens.

A peer binds 127.0.0.1 on port 0 (or the ports it is given), then prints exactly one JSON object on a
line of its own on stdout, for example {"port": 40123}. The C++ side (tests/support/peerprocess.h)
waits for that line. Everything else a peer prints goes to stderr.
"""

import json
import sys


def announce(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)
