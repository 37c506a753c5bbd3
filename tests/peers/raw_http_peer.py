"""An HTTP server on 127.0.0.1 that answers every request with the same bytes, exactly as given, then closes.

For answers that a well-behaved server never writes: bare "\\n" line ends, a header block cut short.

  raw_http_peer.py ANSWER     ANSWER is a Python string literal of the bytes ("'HTTP/1.1 200 OK\\n\\nbody'")
Announces {"port"}.
"""

import ast
import socket
import sys
import threading

from peerlib import announce, log


def serve_one(connection, answer):
    with connection:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = connection.recv(65536)
            if not piece:
                return
            request += piece
        connection.sendall(answer)
        connection.shutdown(socket.SHUT_WR)
        while connection.recv(65536):
            pass


def main():
    answer = ast.literal_eval(sys.argv[1]).encode("latin-1")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(port=listener.getsockname()[1])
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve_one, args=(connection, answer), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        log("raw_http_peer: stopped")
