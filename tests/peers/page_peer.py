"""Web pages for the embedded browser's tests over plain HTTP on 127.0.0.1.

After its announcement {"port": N, "closed_port": M} (M: a port nothing listens on) it prints one JSON line on stdout per request:
{"path": "/x", "query": "raw query", "cookie": "Cookie header or empty"}. Logs go to stderr.

  GET /plain                  a page with the elements logout_qlt and download-qlt
  GET /bare                   a page without them
  GET /framed                 a page with /bare in an iframe
  GET /setcookie              sets lang=zh and the HttpOnly sid=s1 for the whole host
  GET /cookies                a page whose body is the Cookie header it was sent
  GET /jq                     a page with a small $.ajax (GET to the page's own server) and BJUI.alertmsg
                              that stores its text in document.title
  GET /download?name=N        an attachment named N
  GET /missing                404 with a page of text
  GET /popup?to=P&size=WxH    a link to P (default /bare) with target=_blank covering the whole page;
                              with size, its click opens P by window.open with that width and height
  GET /titled                 a page titled "弹出的页面"
  GET /dial?n=N&gap=MS&replace=R   R history.replaceState calls, then N dials to qlt: every MS ms
  GET /redirect?to=URL        302 to URL
  GET /waihu/record/tell      the record/tell request; answers "ok"
"""

import argparse
import json
import socket
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from peerlib import announce, log

_print_lock = threading.Lock()

ELEMENTS = '<p id="logout_qlt">退出</p><p id="download-qlt">下载</p>'

JQ_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.$ = { ajax: function (o) { var x = new XMLHttpRequest(); x.open('GET', o.url, true); x.send(); } };
window.BJUI = { alertmsg: function (kind, text) { document.title = kind + '|' + text; } };
</script></head><body>jq</body></html>"""

POPUP_PAGE = """<!DOCTYPE html><html><body style="margin:0">
<a href="%s" target="_blank" style="display:block;width:100vw;height:100vh"%s>open</a></body></html>"""

POPUP_OPEN = ' onclick="window.open(\'%s\', \'_blank\', \'width=%d,height=%d\'); return false;"'

DIAL_PAGE = """<!DOCTYPE html><html><body>dial<script>
var n = %d, gap = %d, replace = %d, i = 0;
for (var r = 0; r < replace; ++r) history.replaceState({r: r}, '', '?r=' + r);
function next() {
  if (i >= n) return;
  location.href = 'qlt:callee=' + (1000 + i) + '&rec-id=' + i;
  ++i;
  setTimeout(next, gap);
}
window.addEventListener('load', function () { setTimeout(next, 50); });
</script></body></html>"""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        log("page_peer:", fmt % args)

    def send_page(self, body, status=200, headers=()):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        with _print_lock:
            announce(path=parsed.path, query=parsed.query, cookie=self.headers.get("Cookie", ""))
        path = parsed.path
        if path == "/plain":
            self.send_page("<html><body>" + ELEMENTS + "</body></html>")
        elif path == "/bare":
            self.send_page("<html><body>bare</body></html>")
        elif path == "/framed":
            self.send_page('<html><body><iframe src="/bare"></iframe></body></html>')
        elif path == "/setcookie":
            self.send_page("<html><body>set</body></html>",
                           headers=[("Set-Cookie", "lang=zh; Path=/"),
                                    ("Set-Cookie", "sid=s1; Path=/; HttpOnly")])
        elif path == "/cookies":
            self.send_page("<html><body>" + self.headers.get("Cookie", "") + "</body></html>")
        elif path == "/jq":
            self.send_page(JQ_PAGE)
        elif path == "/download":
            name = query.get("name", ["file.txt"])[0]
            data = b"downloaded text\n"
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition",
                             "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif path == "/missing":
            self.send_page("<html><body>no such page</body></html>", status=404)
        elif path == "/popup":
            target = query.get("to", ["/bare"])[0]
            size = query.get("size", [""])[0]
            opener = ""
            if size:
                width, height = (int(part) for part in size.split("x"))
                opener = POPUP_OPEN % (target, width, height)
            self.send_page(POPUP_PAGE % (target, opener))
        elif path == "/titled":
            self.send_page("<html><head><meta charset=\"utf-8\"><title>弹出的页面</title></head>"
                           "<body>titled</body></html>")
        elif path == "/dial":
            n = int(query.get("n", ["1"])[0])
            gap = int(query.get("gap", ["10"])[0])
            replace = int(query.get("replace", ["0"])[0])
            self.send_page(DIAL_PAGE % (n, gap, replace))
        elif path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/plain"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/drop":
            # The connection closes without an answer: the load fails (an empty response).
            self.close_connection = True
        elif path == "/waihu/record/tell":
            self.send_page("ok")
        else:
            self.send_page("<html><body>unknown</body></html>", status=404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    closed_port = probe.getsockname()[1]
    probe.close()
    announce(port=server.server_address[1], closed_port=closed_port)
    server.serve_forever()


if __name__ == "__main__":
    main()
