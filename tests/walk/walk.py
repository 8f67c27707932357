# The pieces of a walk through the real program: its own X server, stand-in services on
# 127.0.0.1, the program built for them, real pointer and key events (xdotool), the clipboard as
# other programs see it (xclip), a stand-in clipboard manager, and pixels off the screen.
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import tempfile
import threading
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

DEMO_PORT = 47811
OWN_VERSION = "v15.10.20"


def wait_for(predicate, timeout=10.0, step=0.05):
    """Polls until predicate() holds or the time is up; answers its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class Screen:
    """An Xvfb of our own, with a display number it picks itself."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.x = display.Display(self.name)

    def close(self):
        self.x.close()
        self.process.terminate()
        self.process.wait(10)

    def atom(self, name):
        return self.x.intern_atom(name)

    def pixel(self, x, y):
        """(r, g, b) at a point of the screen."""
        data = self.x.screen().root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]

    def save_png(self, path, x, y, width, height):
        """A screenshot of part of the screen, for a person to look at when a walk fails."""
        import struct
        import zlib
        data = self.x.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        rows = b"".join(
            b"\0" + bytes(c for i in range(width) for c in
                          (data[(r * width + i) * 4 + 2], data[(r * width + i) * 4 + 1],
                           data[(r * width + i) * 4]))
            for r in range(height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" +
                      chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                      chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class StandIns:
    """The resolver, the files, the hit counter and the configuration page on one loopback port.

    Every request is kept as it arrived. Files are named by the link: a link holding "held"
    resolves to a file that sends 4000 bytes of its 1 MiB and then stalls."""

    def __init__(self, port=DEMO_PORT, page_version=OWN_VERSION):
        self.requests = []
        self.lock = threading.Lock()
        self.release = threading.Event()
        self.page_version = page_version
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_HEAD(self):
                outer._answer(self, head=True)

            def do_GET(self):
                outer._answer(self, head=False)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                outer._answer(self, head=False)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.server = Server(("127.0.0.1", port), Handler)
        self.base = "http://127.0.0.1:%d" % port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()

    def lookups(self):
        """The share links the resolver was asked for, in order."""
        with self.lock:
            return [urllib.parse.parse_qs(urllib.parse.urlsplit(r["target"]).query,
                                          keep_blank_values=True).get("url", [""])[0]
                    for r in self.requests if r["target"].startswith("/pan?")]

    def file_address(self, link):
        name = "held.bin" if "held" in link else "small-report.zip"
        return self.base + "/files/" + name

    def _answer(self, handler, head):
        with self.lock:
            self.requests.append({"method": handler.command, "target": handler.path,
                                  "headers": str(handler.headers)})
        path = handler.path
        if path.startswith("/pan?"):
            link = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("url", [""])[0]
            address = self.file_address(link).replace("/", "\\/")
            name = "held.bin" if "held" in link else "\\u62a5\\u544a small-report.zip"
            body = ('quenlo({"files":"%s","download":"%s","error":0})' % (name, address))
            return self._send(handler, 200, body.encode(), "application/javascript", head)
        if path.startswith("/json/parser?"):
            # A self-hosted resolver's JSON API; the name comes from the file server.
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            link = query.get("url", [""])[0]
            body = json.dumps({"code": 200, "msg": "success", "success": True,
                               "data": {"directLink": self.base + "/files/nfd-report.zip",
                                        "expiration": 3600000}})
            return self._send(handler, 200, body.encode(), "application/json", head)
        if path.startswith("/files/"):
            name = path[len("/files/"):]
            headers = {"Content-Disposition": 'attachment; filename="%s"' % name}
            if name == "held.bin":
                return self._send_held(handler, head, headers)
            if name == "nfd-report.zip":
                headers["Content-Disposition"] = (
                    "attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A%20%ED%95%9C.zip")
            return self._send(handler, 200, None, "application/octet-stream", head,
                              headers, length=4404019)
        if path.startswith("/count/count.asp"):
            body = ("<p>累计访问：12345&#10;点击申请计数器</p><p>今天访问：67&#10;</p>").encode("gbk")
            return self._send(handler, 200, body, "text/html; charset=gbk", head)
        if path == "/":
            line = "配3【%s|demo-folder|torvessa-setup|说明 修复 新增 更清晰】" % self.page_version
            body = ("<html><body><div>%s</div></body></html>" % line).encode("gbk")
            return self._send(handler, 200, body, "text/html; charset=gbk", head)
        return self._send(handler, 404, b"not found", "text/plain", head)

    def _send(self, handler, status, body, kind, head, headers=None, length=None):
        handler.send_response(status)
        handler.send_header("Content-Type", kind)
        for key, value in (headers or {}).items():
            handler.send_header(key, value)
        handler.send_header("Content-Length", str(length if body is None else len(body)))
        handler.end_headers()
        if head:
            return
        if body is None:
            body = b"\0" * length
        try:
            handler.wfile.write(body)
        except OSError:
            pass

    def _send_held(self, handler, head, headers):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        for key, value in headers.items():
            handler.send_header(key, value)
        handler.send_header("Content-Length", str(1 << 20))
        handler.end_headers()
        if head:
            return
        try:
            handler.wfile.write(b"x" * 4000)
            handler.wfile.flush()
        except OSError:
            return
        self.release.wait(60)  # bounded: the walk ends long before
        handler.close_connection = True


class ClipboardManager(threading.Thread):
    """Keeps what the clipboard held when its owner asks (SAVE_TARGETS), then serves it itself,
    as the clipboard managers of desktops do."""

    def __init__(self, screen_name):
        super().__init__(daemon=True)
        self.x = display.Display(screen_name)
        root = self.x.screen().root
        self.window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        a = self.x.intern_atom
        self.manager, self.clipboard, self.save = (a("CLIPBOARD_MANAGER"), a("CLIPBOARD"),
                                                   a("SAVE_TARGETS"))
        self.targets, self.utf8, self.prop = a("TARGETS"), a("UTF8_STRING"), a("_WALK_SAVED")
        self.saved = None
        self.stopping = False
        self.window.set_selection_owner(self.manager, X.CurrentTime)
        self.x.flush()

    def stop(self):
        self.stopping = True
        self.join(5)

    def run(self):
        while not self.stopping:
            while self.x.pending_events():
                self._handle(self.x.next_event())
            time.sleep(0.01)
        self.x.close()

    def _next_notice(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.pending_events():
                e = self.x.next_event()
                if e.type == X.SelectionNotify:
                    return e
                self._handle(e)
            time.sleep(0.005)
        return None

    def _reply(self, request, prop):
        notice = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                       selection=request.selection, target=request.target,
                                       property=prop)
        request.requestor.send_event(notice)
        self.x.flush()

    def _handle(self, e):
        if e.type != X.SelectionRequest:
            return
        if e.selection == self.manager and e.target == self.save:
            self.window.convert_selection(self.clipboard, self.utf8, self.prop, X.CurrentTime)
            self.x.flush()
            notice = self._next_notice(3)
            if notice is not None and notice.property != X.NONE:
                got = self.window.get_full_property(self.prop, X.AnyPropertyType)
                self.saved = bytes(got.value) if got is not None else None
                self.window.set_selection_owner(self.clipboard, X.CurrentTime)
            self._reply(e, e.property)
        elif e.selection == self.clipboard and self.saved is not None:
            if e.target == self.targets:
                e.requestor.change_property(e.property, Xatom.ATOM, 32,
                                            [self.targets, self.utf8, Xatom.STRING])
            elif e.target in (self.utf8, Xatom.STRING):
                e.requestor.change_property(e.property, e.target, 8, self.saved)
            else:
                return self._reply(e, X.NONE)
            self._reply(e, e.property)
        else:
            self._reply(e, X.NONE)


class Program:
    """The demo build of the program, started as a person would, in a home of its own."""

    TITLE = "Torvessa"

    def __init__(self, build, screen, home, settings=None):
        self.screen = screen
        self.home = home
        if settings is not None:
            os.makedirs(os.path.join(home, ".config", "torvessa"), exist_ok=True)
            with open(os.path.join(home, ".config", "torvessa", "torvessa.conf"), "w") as out:
                out.write(settings)
        self.bin = os.path.join(home, "bin")
        os.makedirs(self.bin, exist_ok=True)
        os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
        self.browser_log = os.path.join(home, "browser.log")
        # The default browser: notes the address it was asked to open.
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as out:
            out.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.browser_log)
        os.chmod(opener, 0o755)
        env = dict(os.environ)
        env.update({"DISPLAY": screen.name, "HOME": home, "XDG_CONFIG_HOME": home + "/.config",
                    "XDG_RUNTIME_DIR": home, "XDG_DOWNLOAD_DIR": home + "/Downloads",
                    "QT_QPA_PLATFORM": "xcb", "PATH": self.bin + ":" + env.get("PATH", ""),
                    "LANG": "C.UTF-8"})
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(home, "program.log"), "wb")
        self.process = subprocess.Popen([os.path.join(build, "src", "torvessa")], env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.window = wait_for(lambda: self._find(self.TITLE), timeout=30)
        if not self.window:
            self.kill()
            raise RuntimeError("the window never showed")
        self.geometry = self._geometry()

    def _find(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               env={**os.environ, "DISPLAY": self.screen.name},
                               capture_output=True, text=True)
        ids = found.stdout.split()
        return int(ids[0]) if ids else None

    def _geometry(self):
        window = self.screen.x.create_resource_object("window", self.window)
        geometry = window.get_geometry()
        root = window.translate_coords(self.screen.x.screen().root, 0, 0)
        return -root.x, -root.y, geometry.width, geometry.height

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True,
                       env={**os.environ, "DISPLAY": self.screen.name})

    def click(self, x, y):
        """A real pointer click at a point of the window's client area."""
        left, top, _, _ = self.geometry
        self.xdotool("mousemove", left + x, top + y)
        self.xdotool("click", "1")

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def box(self, title, timeout=10.0):
        """The window id of a message box with that title, once it shows."""
        return wait_for(lambda: self._find(title), timeout=timeout)

    def answer_box(self, box, yes):
        """Answers a Yes/No box from the keyboard, as a person without a mouse would."""
        self.xdotool("windowfocus", "--sync", box)
        self.key("Tab", "space") if not yes else self.key("space")

    def close(self):
        """What the window manager does for the close box: WM_DELETE_WINDOW."""
        # The window is made anew when the web engine first joins it: look it up again.
        self.window = self._find(self.TITLE) or self.window
        window = self.screen.x.create_resource_object("window", self.window)
        protocols = self.screen.atom("WM_PROTOCOLS")
        delete = self.screen.atom("WM_DELETE_WINDOW")
        window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                              data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.screen.x.flush()

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)
        self.log.close()


def clipboard_text(screen):
    """The clipboard as another program reads it; None when nobody holds one."""
    got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                         env={**os.environ, "DISPLAY": screen.name}, timeout=10)
    return got.stdout.decode("utf-8", "replace") if got.returncode == 0 else None


def read_text(path):
    with open(path) as f:
        return f.read()


def scratch_home():
    return tempfile.mkdtemp(prefix="torvessa-walk-")


def remove_home(home):
    shutil.rmtree(home, ignore_errors=True)
