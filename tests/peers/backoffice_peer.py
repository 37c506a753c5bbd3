"""A call centre's web back office over plain HTTP on 127.0.0.1, for whole-program tests and the demo.

It serves what the program and its pages use:
  GET  /                              the entry page; sets a pre-sign-in session cookie
  POST /admin/login/checklogin        form username=&password=; JSON {"gotourl": "/admin/index"} and the
                                      signed-in session cookie, or {"code": 1, "msg": ...} without gotourl
  POST /api/userinfo/userphone        form username=&password=; JSON phone, fenji, user_id, seat_id
  POST /mcall/callcenter/call         the call centre's LAN sign-in (form data=companyid=..,loginname=..,
                                      password=<md5>): key=value items with ccip, serverport, localport
  GET  /admin/index                   the start page: dial links (qlt: URLs), the elements logout_qlt and
                                      download-qlt, and a small $.ajax for the record/tell script
  GET  /waihu/record/tell?rec_id=&tell_guid=   the record/tell request of a finished call
  GET  /static/jquery-mini.js         the page's $.ajax
  GET  /probe/hidden                  sent by the start page once both elements are hidden

After its announcement {"port": N} it prints one JSON line on stdout per notable request ("event":
"entry", "checklogin", "userphone", "lan_signin", "page", "hidden", "record_tell"), so that a test can
follow what the program did. Logs go to stderr.
"""

import argparse
import hashlib
import html
import json
import secrets
import threading
import time
import urllib.parse
from http import cookies
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import peerlib
from peerlib import announce, log

_print_lock = threading.Lock()


def emit(**fields):
    with _print_lock:
        announce(**fields)


JQUERY_MINI = """
// The few lines of jQuery the back office's own scripts rely on: $.ajax with a url (GET, same origin).
(function () {
  function ajax(options) {
    var xhr = new XMLHttpRequest();
    xhr.open(options.type || 'GET', options.url, true);
    xhr.onload = function () {
      var text = xhr.responseText;
      if (xhr.status >= 200 && xhr.status < 300 && options.success) options.success(text);
      if ((xhr.status < 200 || xhr.status >= 300) && options.error) options.error(xhr);
    };
    xhr.send(options.data || null);
    return xhr;
  }
  window.$ = window.jQuery = { ajax: ajax };
})();
"""

START_PAGE = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>呼叫中心工作台</title>
<script src="/static/jquery-mini.js"></script>
<style>
body {{ font-family: sans-serif; margin: 16px; }}
.bar {{ display: flex; gap: 16px; align-items: center; border-bottom: 1px solid #ccc; padding-bottom: 8px; }}
table {{ border-collapse: collapse; margin-top: 12px; }}
td, th {{ border: 1px solid #ccc; padding: 4px 10px; }}
</style></head>
<body>
<div class="bar">
  <b>呼叫中心工作台</b>
  <span id="agent">坐席 {user}</span>
  <a id="logout_qlt" href="/admin/logout">退出登录</a>
  <a id="download-qlt" href="/download/client">下载客户端</a>
</div>
<p>点击号码即可外呼；通话结束后，通话记录会自动关联到对应的客户记录。</p>
<table>
<tr><th>客户</th><th>号码</th><th>外呼</th></tr>
{rows}
</table>
<script>
(function () {{
  var autodial = {autodial};
  var reported = false;
  var timer = setInterval(function () {{
    var a = document.getElementById('logout_qlt');
    var b = document.getElementById('download-qlt');
    if (reported || !a || !b) return;
    if (getComputedStyle(a).display === 'none' && getComputedStyle(b).display === 'none') {{
      reported = true;
      clearInterval(timer);
      var probe = new XMLHttpRequest();
      probe.open('GET', '/probe/hidden', true);
      probe.send();
      if (autodial && !sessionStorage.getItem('autodialled')) {{
        sessionStorage.setItem('autodialled', '1');
        window.location.href = autodial;
      }}
    }}
  }}, 100);
}})();
</script>
</body></html>
"""

CUSTOMERS = [
    ("张三", "13800138000", "1001"),
    ("李四", "13900139000", "1002"),
    ("王五", "02566668888", "1003"),
]


def dial_url(number, rec_id):
    return "qlt:callee={0}&rec-id={1}&tell_guid=BO-{1}&juxiang=0".format(number, rec_id)


class BackOffice:
    def __init__(self, args):
        self.args = args
        self.sessions = {}  # session id -> user name once signed in (None before)
        self.lock = threading.Lock()
        self.failures_left = args.fail_checklogin
        # path -> seconds every answer of that path waits
        self.slow = {path: float(seconds) for path, seconds in (item.split("=", 1) for item in args.slow)}

    def new_session(self):
        # "=" in the value: the program hands such values to its browser with "=" written as %3D.
        sid = "s" + secrets.token_hex(8) + "=="
        with self.lock:
            self.sessions[sid] = None
        return sid

    def sign_in(self, sid, user):
        with self.lock:
            self.sessions[sid] = user

    def take_failure(self):
        with self.lock:
            if self.failures_left <= 0:
                return False
            self.failures_left -= 1
            return True

    def known(self, sid):
        with self.lock:
            return sid is not None and sid in self.sessions

    def user_of(self, sid):
        with self.lock:
            return self.sessions.get(sid)

    def credentials_ok(self, user, password):
        return user == self.args.user and password == self.args.password


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    office = None  # set by main

    def log_message(self, fmt, *args):
        log("backoffice:", fmt % args)

    def send_body(self, status, body, content_type="text/html; charset=utf-8", set_cookie=None):
        # A slow back office answers its sign-in paths late; the client may have given up by then.
        delay = self.office.slow.get(urllib.parse.urlsplit(self.path).path, 0)
        if delay:
            time.sleep(delay)
        data = body.encode("utf-8") if isinstance(body, str) else body
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            if set_cookie:
                self.send_header("Set-Cookie", set_cookie)
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            log("backoffice: the client left before the answer of", self.path)

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        return raw, {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}

    def session(self):
        jar = cookies.SimpleCookie()
        try:
            jar.load(self.headers.get("Cookie") or "")
        except cookies.CookieError:
            return None
        morsel = jar.get("BOSESSID")
        # The value may arrive as sent or percent-encoded (the browser gets "=" as %3D).
        return urllib.parse.unquote(morsel.value) if morsel else None

    def session_cookie(self, sid):
        return "BOSESSID={0}; Path=/; HttpOnly".format(sid)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        office = self.office
        if url.path == "/":
            sid = self.session()
            fresh = not office.known(sid)
            if fresh:
                sid = office.new_session()
            emit(event="entry", new_session=fresh)
            self.send_body(200, "<html><body>请先登录</body></html>",
                           set_cookie=self.session_cookie(sid) if fresh else None)
        elif url.path == "/admin/index":
            sid = self.session()
            user = office.user_of(sid) if sid else None
            emit(event="page", signed_in=user is not None, user=user or "")
            if user is None and office.args.public_start_page:
                user = "guest"
            if user is None:
                self.send_body(403, "<html><body>未登录</body></html>")
                return
            rows = "\n".join(
                '<tr><td>{0}</td><td>{1}</td><td><a class="dial" href="{2}">拨打</a></td></tr>'.format(
                    html.escape(name), number, html.escape(dial_url(number, rec)))
                for name, number, rec in CUSTOMERS)
            page = START_PAGE.format(user=html.escape(user), rows=rows,
                                     autodial=json.dumps(office.args.autodial or ""))
            self.send_body(200, page)
        elif url.path == "/static/jquery-mini.js":
            self.send_body(200, JQUERY_MINI, content_type="application/javascript")
        elif url.path == "/probe/hidden":
            emit(event="hidden")
            self.send_body(204, b"")
        elif url.path == "/waihu/record/tell":
            sid = self.session()
            emit(event="record_tell", rec_id=query.get("rec_id", ""), tell_guid=query.get("tell_guid", ""),
                 signed_in=bool(sid and office.user_of(sid)))
            self.send_body(200, json.dumps({"code": 0, "msg": "ok"}), content_type="application/json")
        else:
            self.send_body(404, "not found", content_type="text/plain")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        raw, form = self.form()
        office = self.office
        args = office.args
        if url.path == "/admin/login/checklogin":
            user, password = form.get("username", ""), form.get("password", "")
            if office.take_failure():
                emit(event="checklogin_failed")
                self.send_body(500, "<html><body>服务器忙</body></html>")
                return
            sid = self.session()
            emit(event="checklogin", username=user, password_ok=office.credentials_ok(user, password),
                 session_sent=office.known(sid), body=raw)
            if not office.credentials_ok(user, password):
                self.send_body(200, json.dumps({"code": 1, "msg": "用户名或密码错误"}, ensure_ascii=False),
                               content_type="application/json")
                return
            # A new session id at sign-in, as back offices do against session fixation.
            sid = office.new_session()
            office.sign_in(sid, user)
            self.send_body(200, json.dumps({"code": 0, "gotourl": args.gotourl}),
                           content_type="application/json", set_cookie=self.session_cookie(sid))
        elif url.path == "/api/userinfo/userphone":
            user, password = form.get("username", ""), form.get("password", "")
            ok = office.credentials_ok(user, password)
            emit(event="userphone", username=user, password_ok=ok)
            if not ok:
                self.send_body(200, json.dumps({"code": 1}), content_type="application/json")
                return
            answer = {"code": 0, "phone": args.phone, "fenji": args.fenji, "user_id": args.user_id,
                      "seat_id": args.seat_id}
            self.send_body(200, json.dumps(answer), content_type="application/json")
        elif url.path == "/mcall/callcenter/call":
            data = form.get("data", "")
            items = dict(item.split("=", 1) for item in data.split(",") if "=" in item)
            digest = hashlib.md5(args.password.encode("utf-8")).hexdigest()
            ok = items.get("loginname") == args.user and items.get("password") == digest
            emit(event="lan_signin", companyid=items.get("companyid", ""), loginname=items.get("loginname", ""),
                 password_ok=ok)
            if ok:
                answer = "msg='SUCCESS',ccip={0},serverport={1},localport={2}".format(
                    args.ccip, args.serverport, args.localport)
            else:
                answer = "msg=用户名或密码错误"
            self.send_body(200, answer, content_type="text/plain; charset=utf-8")
        else:
            self.send_body(404, "not found", content_type="text/plain")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="agent01")
    parser.add_argument("--password", default="demo123")
    parser.add_argument("--gotourl", default="/admin/index", help="start page named at sign-in")
    parser.add_argument("--phone", default="02588886666")
    parser.add_argument("--fenji", default="8001")
    parser.add_argument("--user-id", dest="user_id", default="17")
    parser.add_argument("--seat-id", dest="seat_id", default="305")
    parser.add_argument("--ccip", default="127.0.0.1", help="LAN sign-in answer: call-centre server")
    parser.add_argument("--serverport", default="0", help="LAN sign-in answer: call-centre server port")
    parser.add_argument("--localport", default="0", help="LAN sign-in answer: the agent's local port")
    parser.add_argument("--fail-checklogin", dest="fail_checklogin", type=int, default=0,
                        help="answer this many sign-in requests with HTTP 500 first")
    parser.add_argument("--public-start-page", dest="public_start_page", action="store_true",
                        help="serve the start page without a sign-in too (for a bare browser to compare with)")
    parser.add_argument("--autodial", default="", help="qlt: URL the start page opens once its elements are hidden")
    parser.add_argument("--slow", action="append", default=[], metavar="PATH=SECONDS",
                        help="answer every request of PATH this many seconds late (after its event line)")
    args = parser.parse_args()

    Handler.office = BackOffice(args)
    server = ThreadingHTTPServer((peerlib.HOST, args.port), Handler)
    server.daemon_threads = True
    announce(port=server.server_address[1])
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
