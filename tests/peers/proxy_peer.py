"""A recording HTTP proxy on 127.0.0.1 (or VL_PEER_HOST): CONNECT tunnels and absolute-URL requests.

Every request is printed on stdout as one JSON line after the announcement, before it is answered:
{"method": "CONNECT", "target": "10.77.0.1:4443", "auth": "ok"} or {"method": "GET", "target":
"http://10.77.0.1:8080/admin/index", "auth": "missing"}; auth is "ok" (the credentials asked for, or none
asked for), "missing" or "wrong". With --user and --password a request without those Basic credentials is
answered 407. Each client connection carries one request (the answer closes it) or one tunnel. With
--map FROM=TO the proxy reaches a target host FROM at TO (the report names FROM).
"""

import argparse
import base64
import json
import socket
import sys
import threading

import peerlib
from peerlib import announce, log


def report(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        data += piece
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def relay(a, b):
    try:
        while True:
            piece = a.recv(65536)
            if not piece:
                break
            b.sendall(piece)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def host_port(text, default_port):
    if text.startswith("["):
        host, _, port = text[1:].partition("]")
        port = port.lstrip(":")
    else:
        host, _, port = text.rpartition(":") if ":" in text else (text, "", "")
    return host, int(port or default_port)


def serve(conn, wanted, mapped):
    try:
        head, rest = read_head(conn)
        if head is None:
            return
        lines = head.split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        headers = [line for line in lines[1:] if line]
        given = [h.split(":", 1)[1].strip() for h in headers if h.lower().startswith("proxy-authorization:")]
        if not wanted:
            auth = "ok"
        elif not given:
            auth = "missing"
        else:
            auth = "ok" if given[0] == wanted else "wrong"
        report(method=method, target=target, auth=auth)
        if auth != "ok":
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"vl\"\r\n"
                         b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        if method == "CONNECT":
            host, port = host_port(target, 443)
            upstream_host = mapped.get(host, host)
            upstream = socket.create_connection((upstream_host, port), timeout=10)
            upstream.settimeout(None)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            other = threading.Thread(target=relay, args=(upstream, conn), daemon=True)
            other.start()
            relay(conn, upstream)
            other.join()
            upstream.close()
            return
        # An absolute URL: on to the server in origin form, one request on a connection of its own.
        scheme_rest = target.split("://", 1)[1]
        authority, slash, path = scheme_rest.partition("/")
        host, port = host_port(authority, 80)
        length = 0
        kept = []
        for h in headers:
            name = h.split(":", 1)[0].strip().lower()
            if name == "content-length":
                length = int(h.split(":", 1)[1])
            if name not in ("proxy-authorization", "proxy-connection", "connection", "keep-alive"):
                kept.append(h)
        body = rest
        while len(body) < length:
            piece = conn.recv(65536)
            if not piece:
                break
            body += piece
        upstream = socket.create_connection((mapped.get(host, host), port), timeout=10)
        request = "%s /%s %s\r\n%s\r\nConnection: close\r\n\r\n" % (method, path, version, "\r\n".join(kept))
        upstream.sendall(request.encode("latin-1") + body)
        answer = b""
        while True:
            piece = upstream.recv(65536)
            if not piece:
                break
            answer += piece
        upstream.close()
        answer_head, _, answer_body = answer.partition(b"\r\n\r\n")
        answer_lines = [line for line in answer_head.split(b"\r\n")
                        if not line.lower().startswith((b"connection:", b"keep-alive:", b"proxy-connection:"))]
        conn.sendall(b"\r\n".join(answer_lines) + b"\r\nConnection: close\r\n\r\n" + answer_body)
    except (OSError, ValueError, IndexError) as error:
        log("proxy:", error)
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--map", action="append", default=[], metavar="FROM=TO")
    args = parser.parse_args()
    wanted = ""
    if args.user:
        wanted = "Basic " + base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
    mapped = dict(pair.split("=", 1) for pair in args.map)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((peerlib.HOST, args.port))
    listener.listen(64)
    announce(port=listener.getsockname()[1], host=peerlib.HOST)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, wanted, mapped), daemon=True).start()


if __name__ == "__main__":
    main()
