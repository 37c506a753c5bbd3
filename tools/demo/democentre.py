#!/usr/bin/env python3
"""A simulated call centre on 127.0.0.1, and vlBrowser started against it.

Starts, from the test peers of tests/peers/:
  - the cloud sign-in and update services over HTTPS, with a CA made on the spot (cloud_peer.py);
  - the back office over HTTP: sign-in form, start page with dial links, user-phone API, record/tell
    endpoint (backoffice_peer.py);
  - the call-centre server over UDP, which registers the agent's line and plays every dialled call:
    6003 with a fresh GUID at once, 6007 a few seconds later (callcenter_peer.py).
Then writes app.ini pointing at them into a data directory of its own, under <repo>/.demo/home (HOME
and the XDG folders are pointed there, so the user's own data is never touched), and starts vlBrowser.
What the peers see (sign-in, page, dials, call records) is printed as it happens.

Demo account: company id 1001, user name agent01, password demo123 (remembered in the login window).
Without a display the program runs under Xvfb, signs in by itself and the start page dials once; once the
page has reported that call's record, the demo ends. --seconds N ends it after N seconds. The demo ends
the program as the end of a session does (SIGTERM: it saves the agent's cookies and releases its lock),
waits for it, and only then stops the X server and the simulated call centre.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEERS = os.path.join(ROOT, "tests", "peers")

COMPANY, USER, PASSWORD = "1001", "agent01", "demo123"

# The accounts table as the program creates it; the program brings it up to date at start-up.
ACCOUNTS_TABLE = (
    "CREATE TABLE IF NOT EXISTS [accounts] ([schoolid] VARCHAR(64) DEFAULT(''),"
    "[uname] VARCHAR(256) NOT NULL DEFAULT(''),[password] VARCHAR(256) DEFAULT(''),"
    "[autologin] INTEGER(4) DEFAULT 0,[savepwd] INTEGER(4) DEFAULT 0,[lasttime] BIGINT(128) DEFAULT 0,"
    "CONSTRAINT[] PRIMARY KEY([uname]));"
)


def say(text):
    print("[演示] " + text, flush=True)


def free_udp_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class Peer:
    """One peer process; its announcement, then its event lines handed to on_event on a thread."""

    def __init__(self, name, script, args, on_event):
        self.name = name
        self.process = subprocess.Popen(
            [sys.executable, "-u", os.path.join(PEERS, script)] + args,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, encoding="utf-8")
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("%s did not start" % name)
        self.announcement = json.loads(line)
        self.on_event = on_event
        threading.Thread(target=self._follow, daemon=True).start()

    def _follow(self):
        for line in self.process.stdout:
            try:
                self.on_event(json.loads(line))
            except ValueError:
                pass

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


# Set once the page has reported a call's record: the headless demo has shown everything then.
CALL_RECORDED = threading.Event()


def backoffice_event(event):
    kind = event.get("event")
    if kind == "checklogin":
        say("后台登录：%s %s" % (event.get("username"), "成功" if event.get("password_ok") else "密码错误"))
    elif kind == "page":
        say("浏览器打开后台首页（%s）" % ("已登录" if event.get("signed_in") else "未登录"))
    elif kind == "hidden":
        say("页面上的退出和下载链接已隐藏")
    elif kind == "userphone":
        say("查询坐席电话")
    elif kind == "record_tell":
        say("通话记录已关联：rec_id=%s tell_guid=%s" % (event.get("rec_id"), event.get("tell_guid")))
        CALL_RECORDED.set()


def callcenter_event(event):
    text = event.get("text", "")
    if "<MsgType>8001</MsgType>" in text:
        say("呼叫中心收到注册：" + text)
    elif "<MsgType>8061</MsgType>" in text or "<MsgType>8045</MsgType>" in text:
        say("呼叫中心收到外呼：" + text)


def cloud_event(event):
    path = event.get("path", "")
    if path.startswith("/mupdate"):
        say("云端版本检查")
    elif path.startswith("/mcall"):
        say("云端登录")


def write_profile(home, cloud_host, ca_file, autologin):
    data_dir = os.path.join(home, "Documents", "vlBrowser")
    os.makedirs(data_dir, mode=0o700, exist_ok=True)
    with open(os.path.join(data_dir, "app.ini"), "w", encoding="utf-8") as ini:
        ini.write("[CFG]\ndebug=0\ncloud_host=%s\ncloud_test_host=%s\nca_file=%s\n" % (cloud_host, cloud_host, ca_file))
    # The demo account, remembered with its password so that the login form is filled in.
    db = sqlite3.connect(os.path.join(data_dir, "main.db"))
    db.execute(ACCOUNTS_TABLE)
    db.execute("INSERT OR REPLACE INTO accounts (schoolid, uname, password, autologin, savepwd, lasttime) "
               "VALUES (?, ?, ?, ?, 1, ?)", (COMPANY, USER, PASSWORD, 1 if autologin else 0, int(time.time())))
    db.commit()
    db.close()
    return data_dir


class VirtualDisplay:
    """An Xvfb server on a display number it takes itself (-displayfd); -noreset keeps it up between clients."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


def end_program(program):
    """Ends the program as the end of the session does, then whatever helper processes it left."""
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(60)
        except subprocess.TimeoutExpired:
            say("程序未在 60 秒内结束，强制结束")
    try:
        os.killpg(program.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    program.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bin", "vlBrowser"))
    parser.add_argument("--demo-dir", default=os.path.join(ROOT, ".demo"))
    parser.add_argument("--headless", action="store_true", help="run under Xvfb, sign in and dial by itself")
    parser.add_argument("--seconds", type=float, default=0, help="end the demo after this many seconds")
    args = parser.parse_args()

    headless = args.headless or not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    if headless and not shutil.which("Xvfb"):
        sys.exit("no display and no Xvfb: install the packages with tools/install-deps.sh")

    home = os.path.join(args.demo_dir, "home")
    os.makedirs(home, exist_ok=True)
    local_port = free_udp_port()
    peers = []
    display = None
    try:
        udp = Peer("callcenter", "callcenter_peer.py", ["--auto-call", "4"], callcenter_event)
        peers.append(udp)
        office_args = ["--user", USER, "--password", PASSWORD, "--ccip", "127.0.0.1",
                       "--serverport", str(udp.announcement["port"]), "--localport", str(local_port)]
        if headless:
            office_args += ["--autodial", "qlt:callee=13800138000&rec-id=1001&tell_guid=BO-1001&juxiang=0"]
        office = Peer("backoffice", "backoffice_peer.py", office_args, backoffice_event)
        peers.append(office)
        answer = "msg='SUCCESS',host=127.0.0.1:%d,ccip=127.0.0.1,serverport=%d,localport=%d" % (
            office.announcement["port"], udp.announcement["port"], local_port)
        cloud = Peer("cloud", "cloud_peer.py",
                     ["--ca-dir", os.path.join(args.demo_dir, "ca"),
                      "--route", "/mcall/callcenter/call=" + json.dumps({"body": answer})], cloud_event)
        peers.append(cloud)

        cloud_host = "127.0.0.1:%d" % cloud.announcement["port"]
        data_dir = write_profile(home, cloud_host, cloud.announcement["ca"], headless)
        say("云端服务 https://%s，后台 http://127.0.0.1:%d，呼叫中心 UDP %d" % (
            cloud_host, office.announcement["port"], udp.announcement["port"]))
        say("数据目录 %s" % data_dir)
        say("演示账号：企业编号 %s，用户名 %s，密码 %s" % (COMPANY, USER, PASSWORD))

        env = dict(os.environ)
        # Every XDG folder inside the demo's home; the runtime folder owner-only, as XDG asks of it.
        runtime = os.path.join(home, ".runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_STATE_HOME=os.path.join(home, ".local", "state"), XDG_RUNTIME_DIR=runtime)
        env.pop("XDG_DOCUMENTS_DIR", None)
        if headless or not env.get("DBUS_SESSION_BUS_ADDRESS"):
            # No desktop session bus to use: none is started (X11 autolaunch would leave its daemon behind).
            env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        if headless:
            say("没有显示器：在 Xvfb 中运行，自动登录并自动外呼一次，通话记录关联后结束")
            display = VirtualDisplay()
            env["DISPLAY"] = display.name
            env["QT_QPA_PLATFORM"] = "xcb"
        # Its own process group, so that the engine's helper processes can be ended with it.
        program = subprocess.Popen([args.program], env=env, start_new_session=True)
        deadline = time.monotonic() + args.seconds if args.seconds else None
        try:
            while program.poll() is None:
                if headless and CALL_RECORDED.is_set():
                    say("外呼与通话记录已演示完毕")
                    break
                if deadline is not None and time.monotonic() >= deadline:
                    break
                time.sleep(0.2)
        except KeyboardInterrupt:
            pass
        if program.poll() is not None:
            return program.returncode
        # The demo's own end: the program is ended in order on purpose, which is not its failure.
        say("演示结束")
        end_program(program)
        return 0
    finally:
        if display is not None:
            display.stop()
        for peer in reversed(peers):
            peer.stop()


if __name__ == "__main__":
    sys.exit(main())
