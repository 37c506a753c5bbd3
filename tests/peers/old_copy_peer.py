"""A running vlBrowser of a version from before the ending answer, as an update meets it.

Usage: old_copy_peer.py <data folder ending with "/">

It holds the one-copy lock (flock on vlBrowser.lock) and listens on vlBrowser.sock beside it. A later
start that asks there is answered as those versions did: the request is read and the connection closed,
with no answer, which that start takes for "brought to the front" and ends. Prints {"pid": n} once it
holds the lock and listens; it lets go of the lock only by ending (SIGTERM), as those versions did.
"""

import fcntl
import os
import socket
import sys

from peerlib import announce

folder = sys.argv[1]
lock = open(folder + "vlBrowser.lock", "a")
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
path = folder + "vlBrowser.sock"
if os.path.exists(path):
    os.unlink(path)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
os.chmod(path, 0o600)
listener.listen(8)
announce(pid=os.getpid())
while True:
    connection, _ = listener.accept()
    connection.recv(1)
    connection.close()
