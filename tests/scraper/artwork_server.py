#!/usr/bin/env python3
"""artwork_server.py LOG [--expected DIR] [--lifetime SECONDS]

A stand-in for the artwork service on 127.0.0.1, for the scraper's tests.
It binds port 0 and prints "port N" on its first line of output; it answers
"/service_scraper.php?ajax=query_arcade&lang=en&game_name=NAME" from the
fixture table below (a full reply, an empty result, hostile replies:
redirects off http, endless and oversized bodies, a silent connection) and
serves the pictures the replies name under "/img/". Every request is
logged to LOG as one tab-separated line ("query", the decoded game name,
the user agent; "picture", the path with its query; "redirect", ...;
"cut", the name and the bytes sent before the client hung up). It stops
itself when its standard input closes (the test that started it has
ended) or after --lifetime seconds.

With --expected DIR it writes, for every fixture set with a reply the
scraper keeps, DIR/<set>.json: the nine-line cache file a scraper should
write for it, made here from the reply's fields by the cache format's
rules (not by the program's code).
"""
import io
import os
import select
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KINDS = ("flyer", "title", "ingame", "marquee")
MIB = 1 << 20

# Solid colours of the pictures, by kind: the end-to-end test finds them in
# the tiles' art.
COLOURS = {"flyer": (200, 60, 40), "title": (40, 150, 90), "ingame": (50, 90, 200), "marquee": (210, 180, 40)}


def png(width, height, rgb):
    """A plain 8-bit RGB PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def png_header_only(width, height):
    """A PNG whose header claims width x height, with one row of data."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def cut_jpeg():
    """The first half of a JPEG picture."""
    try:
        from PIL import Image
        picture = Image.new("RGB", (200, 280), (90, 30, 160))
        for x in range(0, 200, 7):
            for y in range(280):
                picture.putpixel((x, y), (x, y % 256, 40))
        out = io.BytesIO()
        picture.save(out, "JPEG", quality=90)
        data = out.getvalue()
    except ImportError:
        data = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + bytes(range(256)) * 8
    return data[:len(data) // 2]


# What a full reply says of a set, and which pictures it names. A value of
# None leaves the field out of the reply.
def fields(title, year="1994", manufacturer="Tovrin Test Works", genre="Racing", history="", short_title=None,
           pictures=KINDS):
    return {"title": title, "short_title": title if short_title is None else short_title, "year": year,
            "manufacturer": manufacturer, "genre": genre, "history": history, "pictures": pictures}


HISTORY = ("A test set for the picker.\nIt says \"hello\" with a tab\there, a slash / and an \u00e9, "
           "a control \x01 byte and a backslash \\.")

FULL = {
    "full": fields("Full Reply", history=HISTORY),
    "sentinel": fields("Sentinel", pictures=("flyer",)),
    "noshort": fields("Long Title Only", short_title=""),
    "a&b": fields("Ampersand"),
    "c d": fields("Blank"),
    "e#f": fields("Hash"),
    "x/y": fields("Slash"),
    "..": fields("Dots"),
    "tiny": fields("Tiny Pictures", pictures=("flyer", "title")),
    "hugepic": fields("Huge Picture", pictures=("flyer", "title")),
    "endlesspic": fields("Endless Picture", pictures=("flyer", "title")),
    "redirpic": fields("Redirected Picture", pictures=("flyer", "title")),
    "offsite": fields("Offsite Pictures", pictures=("flyer", "title", "ingame")),
    "badpng": fields("Bad PNG", pictures=("flyer",)),
    "bigpng": fields("Big PNG", pictures=("flyer",)),
    "cutjpg": fields("Cut JPEG", pictures=("flyer",)),
    "linked": fields("Linked Picture", pictures=("flyer", "title")),
    # The builder's sets of the end-to-end test: one picture for the first
    # set of the list (the one selected), four or fewer for some others.
    "tv2a_tgp": fields("Coprocessor Test", history="Runs the TGP through its paces.", pictures=("flyer",)),
    "tv2a_fault": fields("Fault Test", history="Faults on purpose."),
    "tv2a_frames": fields("Geometrizer Frames Test", pictures=("title",)),
    "tv2a_play": fields("Play Test", pictures=("ingame", "marquee")),
    "tv1_flat": fields("Flat Shading Test", year="1992", pictures=("marquee",)),
    "tv3_10": fields("Step 1.0 Test", year="1996", pictures=("flyer", "title")),
}

# Bodies of the hostile pictures, by set and kind.
PICTURE_BODIES = {
    ("tiny", "flyer"): b"\x89PNG" + b"\0" * 60,       # 64 bytes: not kept
    ("tiny", "title"): b"\x89PNG" + b"\0" * 61,       # 65 bytes: kept as it came
    ("badpng", "flyer"): b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 2,
    ("bigpng", "flyer"): png_header_only(30000, 30000),
}

STATE = {"port": 0, "log": None, "lock": threading.Lock()}


def log(*fields_):
    line = "\t".join(str(f) for f in fields_)
    with STATE["lock"]:
        STATE["log"].write(line + "\n")
        STATE["log"].flush()


def json_string(value):
    """A JSON string by the reply's own rules (as a service writes it)."""
    out = []
    for ch in value:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "/":
            out.append("\\/")
        elif ord(ch) < 0x20 or ord(ch) > 0x7E:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def picture_url(name, kind):
    if name == "offsite":
        return {"flyer": "http://198.51.100.7/img/x.png", "title": "https://example.invalid/img/x.png",
                "ingame": "http://127.0.0.1:%d/bounce_far" % STATE["port"]}[kind]
    quoted = urllib.parse.quote(name, safe="")
    return "http://127.0.0.1:%d/img/%s/%s.png?resize=0&v=1" % (STATE["port"], quoted, kind)


def full_reply(name):
    f = FULL[name]
    members = [("title", f["title"]), ("short_title", f["short_title"]), ("year", f["year"]),
               ("manufacturer", f["manufacturer"]), ("genre", f["genre"]), ("history", f["history"])]
    members += [("url_image_" + kind, picture_url(name, kind)) for kind in f["pictures"]]
    body = ",\n".join('      %s : %s' % (json_string(k), json_string(v)) for k, v in members)
    return ('{\n  "release": 2,\n  "result": [\n    {\n' + body + "\n    }\n  ]\n}\n").encode("utf-8")


def cache_escape(value):
    """The cache file's escapes: every byte from 0x20 up as it is, the
    others (and the double quote and backslash) escaped."""
    named = {0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r", 0x22: '\\"', 0x5C: "\\\\"}
    out = []
    for byte in value.encode("utf-8"):
        if byte in named:
            out.append(named[byte])
        elif byte < 0x20:
            out.append("\\u%04x" % byte)
        else:
            out.append(chr(byte))
    return "".join(out).encode("latin-1").decode("utf-8")


# The pictures a scraper must not keep: cut at the cap, 64 bytes or less,
# redirected off http, addressed off this machine, or to be written where a
# link stands (the test puts one at linked.flyer.png).
REFUSED = {("linked", "flyer"), ("hugepic", "flyer"), ("endlesspic", "flyer"), ("redirpic", "flyer"), ("tiny", "flyer"),
           ("offsite", "flyer"), ("offsite", "title"), ("offsite", "ingame")}


def kept_pictures(name):
    return ["%s.%s.png" % (name, kind) for kind in FULL[name]["pictures"] if (name, kind) not in REFUSED]


def expected_cache(name):
    if name in FULL:
        f = FULL[name]
        values = [("found", "true"), ("title", f["short_title"] or f["title"]), ("year", f["year"]),
                  ("manufacturer", f["manufacturer"]), ("genre", f["genre"]),
                  ("images", ",".join(kept_pictures(name))), ("description", f["history"])]
    else:
        values = [("found", "false")] + [(k, "") for k in ("title", "year", "manufacturer", "genre", "images",
                                                            "description")]
    lines = ["{"]
    for i, (key, value) in enumerate(values):
        lines.append('  "%s": "%s"%s' % (key, cache_escape(value), "," if i < len(values) - 1 else ""))
    lines.append("}")
    return ("\n".join(lines) + "\n").encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, status=200, kind="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        log("redirect", self.path, location)
        self.send(b"", 302, headers=(("Location", location),))

    def stream(self, name, head, length=None):
        """`head` then zeros: `length` bytes in all, or chunked without end."""
        sent = 0
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if length is None:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(length))
            self.end_headers()
            block = head + b"0" * (65536 - len(head))
            deadline = time.monotonic() + 60
            while (length is None or sent < length) and time.monotonic() < deadline:
                piece = block if length is None else block[:length - sent]
                if length is None:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                sent += len(piece)
                block = b"0" * 65536
        except (BrokenPipeError, ConnectionResetError):
            pass
        log("cut", name, sent)
        self.close_connection = True

    def stall(self, name):
        log("stall", name)
        # Silent until the client hangs up (or a minute passes).
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable and not self.connection.recv(1, socket.MSG_PEEK):
                break
        log("hung up", name)
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/service_scraper.php":
            name = query.get("game_name", [""])[0]
            log("query", name, self.headers.get("User-Agent", ""), query.get("ajax", [""])[0],
                query.get("lang", [""])[0])
            return self.answer(name)
        if url.path.startswith("/img/"):
            log("picture", self.path)
            parts = url.path.split("/")
            name, kind = urllib.parse.unquote(parts[2]), parts[3][:-4]
            if name in ("hugepic", "endlesspic") and kind == "flyer":
                return self.stream(name + "." + kind, b"\x89PNG\r\n\x1a\n",
                                   100 * MIB if name == "hugepic" else None)
            if name == "redirpic" and kind == "flyer":
                return self.redirect("file:///etc/passwd")
            if (name, kind) in PICTURE_BODIES:
                return self.send(PICTURE_BODIES[(name, kind)], kind="image/png")
            if name == "cutjpg":
                return self.send(cut_jpeg(), kind="image/jpeg")
            return self.send(png(200, 280, COLOURS.get(kind, (128, 128, 128))), kind="image/png")
        if url.path.startswith("/hop/"):
            hop = int(url.path[5:])
            if hop < 6:
                return self.redirect("/hop/%d" % (hop + 1))
            return self.send(full_reply("full"))
        if url.path == "/bounce_far":
            return self.redirect("http://198.51.100.7/img/x.png")
        log("unknown", self.path)
        self.send(b"not here", 404, kind="text/plain")

    def answer(self, name):
        if name in FULL:
            return self.send(full_reply(name))
        if name == "empty":
            return self.send(b'{"release": 2, "result": [ \n\t ]}')
        if name == "noresult":
            return self.send(b'{"release": 2, "error": "no such game"}')
        if name == "hugereply":
            return self.stream(name, b'{"result": [ {"title": "', 100 * MIB)
        if name == "endlessreply":
            return self.stream(name, b'{"result": [ {"title": "')
        if name == "stall":
            return self.stall(name)
        if name == "missing":
            return self.send(b"gone", 404, kind="text/plain")
        redirects = {"redir_file": "file:///etc/passwd",
                     "redir_ftp": "ftp://127.0.0.1:%d/x" % STATE["port"],
                     "redir_gopher": "gopher://127.0.0.1:%d/x" % STATE["port"],
                     "redir_far": "http://198.51.100.7/service_scraper.php",
                     "redir_chain": "/hop/1"}
        if name in redirects:
            return self.redirect(redirects[name])
        # Any other set: the service does not know it.
        return self.send(b'{"release": 2, "result": []}')


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    log_path = args[0]
    expected = None
    lifetime = 600.0
    i = 1
    while i < len(args):
        if args[i] == "--expected":
            expected = args[i + 1]
            i += 2
        elif args[i] == "--lifetime":
            lifetime = float(args[i + 1])
            i += 2
        else:
            print("unknown argument " + args[i], file=sys.stderr)
            return 2
    STATE["log"] = open(log_path, "a", encoding="utf-8")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    STATE["port"] = server.server_address[1]
    if expected:
        os.makedirs(expected, exist_ok=True)
        for name in list(FULL) + ["empty", "noresult"]:
            if "/" in name or name.startswith("."):
                continue
            with open(os.path.join(expected, name + ".json"), "wb") as f:
                f.write(expected_cache(name))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % STATE["port"], flush=True)

    # Ends with the caller: its end of our standard input closes.
    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
    watcher = threading.Thread(target=watch_stdin, daemon=True)
    watcher.start()
    watcher.join(lifetime)
    server.shutdown()
    log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
