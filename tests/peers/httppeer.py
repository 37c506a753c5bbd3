"""Scripted HTTP and HTTPS servers on 127.0.0.1 for tests and the demo, and a throw-away CA.

A peer is a ThreadingHTTPServer speaking HTTP/1.1 whose answers come from a route table:
  {"/path": [answer, answer, ...], "/prefix/*": [...]}
The n-th request to a path gets the n-th answer of its list; the last one repeats. An answer is a dict:
  status      HTTP status (200)                 reason     reason phrase (the standard one)
  body        text (UTF-8) of the body          size       instead of body: that many bytes of a pattern,
                                                           streamed (packages of hundreds of megabytes)
  file        instead of body: a file's bytes   headers    list of [name, value] pairs (Set-Cookie may repeat)
  redirect    Location of a 302 answer          gzip       compress the body (Content-Encoding: gzip)
  gzip_zeros  instead of body: that many zero bytes, gzip-compressed (a small answer that decodes huge)
  no_length   no Content-Length; the connection closes after the body
  truncate    announce the whole length but send only that many bytes, then close
  stall       seconds to wait before answering  chunk_delay  seconds between 64 KiB chunks of the body
  drop        close the connection without any answer
  close       answer with Connection: close, then close the connection
  echo        answer with a JSON object of the request: method, path, query, headers, body, connection
              (the number of the connection it came on: 1 for the first the peer accepted), and over
              TLS tls_resumed (whether the handshake resumed an earlier session)
Unless --quiet, every request is reported on stdout as one JSON line {"event": "request", "method", "path", "query",
"headers", "body"} after the peer's announcement, so that a test can check what was sent.

TLS: make_ca() creates (once per directory, safe against parallel peers) a CA with the openssl CLI;
make_server_cert() issues a server certificate for the given names from a CA. The program trusts the
CA through its ca_file setting.
"""

import fcntl
import gzip
import json
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import peerlib
from peerlib import announce, log

_print_lock = threading.Lock()
_CHUNK = 64 * 1024


def emit(**fields):
    with _print_lock:
        announce(**fields)


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(directory, name="vlBrowser Test CA"):
    """Returns (cert, key) of the CA in directory, creating it on first use."""
    os.makedirs(directory, exist_ok=True)
    cert, key = os.path.join(directory, "ca.pem"), os.path.join(directory, "ca.key")
    with open(os.path.join(directory, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (os.path.exists(cert) and os.path.exists(key)):
            _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", key + ".tmp", "-out", cert + ".tmp", "-days", "3", "-subj", "/CN=" + name,
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign")
            os.replace(key + ".tmp", key)
            os.replace(cert + ".tmp", cert)
    return cert, key


def make_server_cert(ca, names=("127.0.0.1", "localhost"), days=2):
    """Issues a server certificate for names (IP addresses or DNS names), valid for days from now (-1: it
    expired a day ago); returns (cert, key)."""
    ca_cert, ca_key = ca
    out = tempfile.mkdtemp(prefix="cert-", dir=os.path.dirname(ca_cert))
    cert, key, csr, ext = (os.path.join(out, n) for n in ("server.pem", "server.key", "server.csr", "ext.cnf"))
    alt = ",".join(("IP:" if all(p.isdigit() for p in n.split(".")) else "DNS:") + n for n in names)
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % alt)
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
             "-out", csr, "-subj", "/CN=" + names[0])
    _openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
             "-days", str(days), "-extfile", ext)
    return cert, key


def _pattern_chunks(size):
    block = bytes(range(256)) * (_CHUNK // 256)
    while size > 0:
        piece = block[:min(size, len(block))]
        size -= len(piece)
        yield piece


def _gzip_zeros(size):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(_CHUNK)
    pieces = []
    while size > 0:
        pieces.append(packer.compress(block[:min(size, _CHUNK)]))
        size -= _CHUNK
    pieces.append(packer.flush())
    return b"".join(pieces)


class ScriptedHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Without this every keep-alive answer waits for the peer's delayed ACK (about 40 ms).
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            log("%s - %s" % (self.address_string(), fmt % args))

    def do_GET(self):
        self._answer()

    def do_POST(self):
        self._answer()

    def do_HEAD(self):
        self._answer()

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        request = {"method": self.command, "path": url.path, "query": url.query,
                   "headers": [[k, v] for k, v in self.headers.items()],
                   "body": body.decode("utf-8", "replace"),
                   "connection": self.server.connection.number}
        if self.server.tls is not None:
            request["tls_resumed"] = self.connection.session_reused
        if not self.server.quiet:
            emit(event="request", **request)
        answer = self.server.next_answer(url.path)
        if answer is None:
            answer = {"status": 404, "body": "no route for " + url.path}
        self._send(answer, request)

    def _send(self, answer, request):
        if answer.get("stall"):
            time.sleep(float(answer["stall"]))
        if answer.get("drop"):
            self.close_connection = True
            return
        status = int(answer.get("redirect") and answer.get("status", 302) or answer.get("status", 200))
        headers = [list(h) for h in answer.get("headers", [])]
        if answer.get("redirect"):
            headers.append(["Location", answer["redirect"]])

        if answer.get("echo"):
            payload = json.dumps(request).encode()
        elif "gzip_zeros" in answer:
            payload = _gzip_zeros(int(answer["gzip_zeros"]))
            headers.append(["Content-Encoding", "gzip"])
        elif "size" in answer:
            payload = None
        elif "file" in answer:
            payload = None
        else:
            payload = answer.get("body", "").encode("utf-8")
        if answer.get("gzip") and payload is not None:
            payload = gzip.compress(payload)
            headers.append(["Content-Encoding", "gzip"])

        if payload is not None:
            total = len(payload)
            chunks = (payload[i:i + _CHUNK] for i in range(0, total, _CHUNK))
        elif "size" in answer:
            total = int(answer["size"])
            chunks = _pattern_chunks(total)
        else:
            total = os.path.getsize(answer["file"])
            chunks = self._file_chunks(answer["file"])

        self.send_response(status, answer.get("reason"))
        for name, value in headers:
            self.send_header(name, value)
        if answer.get("no_length") or answer.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        if not answer.get("no_length"):
            self.send_header("Content-Length", str(total))
        self.end_headers()
        if self.command == "HEAD":
            return
        limit = int(answer["truncate"]) if "truncate" in answer else None
        sent = 0
        for piece in chunks:
            if limit is not None:
                piece = piece[:max(0, limit - sent)]
            if piece:
                self.wfile.write(piece)
                sent += len(piece)
            if limit is not None and sent >= limit:
                break
            if answer.get("chunk_delay"):
                self.wfile.flush()
                time.sleep(float(answer["chunk_delay"]))
        if limit is not None:
            self.close_connection = True
        self.wfile.flush()

    @staticmethod
    def _file_chunks(path):
        with open(path, "rb") as f:
            while True:
                piece = f.read(_CHUNK)
                if not piece:
                    return
                yield piece


class ScriptedServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, routes, port=0, tls=None):
        super().__init__((peerlib.HOST, port), ScriptedHandler)
        self.routes = {path: list(answers) if isinstance(answers, list) else [answers]
                       for path, answers in routes.items()}
        self.counts = {}
        self.lock = threading.Lock()
        self.tls = tls
        self.quiet = False
        self.accepted = 0
        # The number of the connection that the current thread serves (one thread per connection).
        self.connection = threading.local()

    def next_answer(self, path):
        key = path if path in self.routes else None
        if key is None:
            for pattern in self.routes:
                if pattern.endswith("*") and path.startswith(pattern[:-1]):
                    key = pattern
                    break
        if key is None:
            return None
        with self.lock:
            n = self.counts.get(key, 0)
            self.counts[key] = n + 1
        answers = self.routes[key]
        return answers[min(n, len(answers) - 1)]

    def finish_request(self, request, client_address):
        with self.lock:
            self.accepted += 1
            self.connection.number = self.accepted
        # The handshake runs on the request's own thread, so a client that refuses our certificate only
        # ends its own connection.
        if self.tls is not None:
            try:
                request.settimeout(30)
                request = self.tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError) as error:
                log("TLS handshake failed: %s" % error)
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        log("connection from %s ended early" % (client_address,))


def add_common_arguments(parser):
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--route", action="append", default=[], metavar="PATH=JSON",
                        help="answers for a path: one answer object or a list of them (replaces the default)")
    parser.add_argument("--tls", action="store_true", help="speak HTTPS")
    parser.add_argument("--ca-dir", default=None, help="directory of the CA (made there when missing)")
    parser.add_argument("--cert-name", action="append", default=[],
                        help="names of the server certificate (127.0.0.1 and localhost by default)")
    parser.add_argument("--quiet", action="store_true", help="do not report requests on stdout")
    parser.add_argument("--untrusted-ca", action="store_true",
                        help="issue the server certificate from a second CA that the program does not trust")
    parser.add_argument("--expired", action="store_true", help="a server certificate that expired a day ago")


def parse_routes(defaults, route_args):
    routes = dict(defaults)
    for item in route_args:
        path, _, text = item.partition("=")
        routes[path] = json.loads(text)
    return routes


def serve(args, defaults):
    """Starts the peer of the parsed arguments, announces {"port", "scheme", "ca"} and serves forever."""
    tls = None
    ca_cert = ""
    if args.tls:
        ca_dir = args.ca_dir or tempfile.mkdtemp(prefix="vl-ca-")
        ca = make_ca(ca_dir)
        ca_cert = ca[0]
        issuer = make_ca(os.path.join(ca_dir, "untrusted"), "Untrusted CA") if args.untrusted_ca else ca
        cert, key = make_server_cert(issuer, tuple(args.cert_name) or (peerlib.HOST, "localhost"),
                                     -1 if args.expired else 2)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
    server = ScriptedServer(parse_routes(defaults, args.route), args.port, tls)
    server.quiet = args.quiet
    announce(port=server.server_address[1], scheme="https" if tls else "http", ca=ca_cert)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
