#!/usr/bin/env python3
"""The window-message outputs on X11: outputs_feed runs the outputs with the
real backend inside its own virtual display, and small python-xlib clients
register with its "TovrinOutput" window.

usage: under_xvfb.py outputs_x11_test.py OUTPUTS_FEED CASE
Exits 77 (skipped) without python-xlib or a display.
"""
import os
import select
import subprocess
import sys
import time

try:
    from Xlib import X, display
    from Xlib.protocol import event
except ImportError:
    print("skipped: python3-xlib is not installed")
    sys.exit(77)

FIRST_ID = 12345


class Feed:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def cmd(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        reply = self.proc.stdout.readline()
        assert reply, f"outputs_feed ended at {line!r}"
        return reply.strip()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        return self.proc.returncode


class Client:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.win = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.d.flush()
        names = ["Start", "Stop", "UpdateState", "Register", "Unregister", "GetIDString", "IDString"]
        self.atom = {n: self.d.intern_atom("TovrinOutput" + n) for n in names}

    def server(self):
        return self.d.get_selection_owner(self.d.intern_atom("TovrinOutput"))

    def send(self, kind, wparam, lparam, to=None, fmt=32):
        target = to if to is not None else self.server()
        data = (fmt, [wparam, lparam, 0, 0, 0] if fmt == 32 else bytes(20))
        ev = event.ClientMessage(window=target, client_type=self.atom[kind] if isinstance(kind, str) else kind,
                                 data=data)
        target.send_event(ev, event_mask=0)
        self.d.flush()

    def messages(self, wait=0.3, until=None, timeout=30):
        """(kind, wparam, lparam) of every ClientMessage until quiet for
        `wait` seconds; with `until`, not before until(messages) holds (or
        `timeout` seconds have passed), however late they come."""
        out = []
        names = {v: k for k, v in self.atom.items()}
        start = time.time()
        deadline = start + wait
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.ClientMessage:
                    fmt, data = e.data
                    out.append((names.get(e.client_type, e.client_type), data[0], data[1]))
                    deadline = time.time() + wait
            left = deadline - time.time()
            waiting = until is not None and not until(out) and time.time() - start < timeout
            if left <= 0 and not waiting:
                return out
            select.select([self.d.fileno()], [], [], max(left, 0.05))

    def id_blocks(self):
        prop = self.win.get_full_property(self.atom["IDString"], X.AnyPropertyType)
        self.win.delete_property(self.atom["IDString"])
        self.d.flush()
        raw = bytes(prop.value) if prop else b""
        blocks = []
        while raw:
            ident = int.from_bytes(raw[:4], "little")
            end = raw.index(b"\0", 4)
            blocks.append((ident, raw[4:end]))
            raw = raw[end + 1:]
        return blocks


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def updates(msgs):
    return [(w, l) for kind, w, l in msgs if kind == "UpdateState"]


def poll_until(feed, client, done, timeout=30):
    """Polls the outputs and gathers what `client` gets until done(messages)
    holds or `timeout` seconds have passed: on a busy machine the outputs
    may see a request only at a later poll, and their answer come late."""
    got = []
    deadline = time.time() + timeout
    while not done(got) and time.time() < deadline:
        feed.cmd("poll 2")
        got += client.messages(until=lambda m: done(got + m), timeout=1)
    return got


def register(feed, client, ident):
    """Registers `client` under `ident`; the state updates it then gets."""
    client.send("Register", client.win.id, ident)
    return updates(poll_until(feed, client, lambda m: bool(updates(m))))


def settle(feed, client):
    """Every message the outputs sent `client` before they took what it sent
    last: a name request goes after it, and its notice comes back after
    them, since the display keeps each client's messages in order."""
    client.send("GetIDString", client.win.id, 0)
    got = poll_until(feed, client, lambda m: any(k == "GetIDString" for k, _, _ in m))
    check(any(m[0] == "GetIDString" for m in got), "the outputs answer a name request")
    return [m for m in got if m[0] != "GetIDString"]


def case_register(feed):
    c = Client()
    feed.cmd("configure 0 0 1")
    feed.cmd("game daytona")
    msgs = c.messages(until=bool)
    check(("Start", c.server().id, 0) in msgs, f"start broadcast reaches a top-level window: {msgs}")
    feed.cmd("frame 84 10")
    got = register(feed, c, 7)
    check(len(got) == 14 + 1, f"full state then pause: {got}")
    check(got[-1] == (1, 0), "pause state last")
    check(got[0] == (FIRST_ID + 0, 1) and got[12] == (FIRST_ID + 12, 132), f"values: {got}")
    feed.cmd("frame 04 25")
    got = updates(c.messages(until=lambda m: bool(updates(m))))
    check((FIRST_ID + 13, 37) in got and (FIRST_ID + 12, 4) in got, f"changes: {got}")
    feed.cmd("pause 1")
    feed.cmd("poll 1")  # what was posted goes out with the next poll
    check(updates(c.messages(until=lambda m: bool(updates(m)))) == [(1, 1)], "pause change")


def case_same_id(feed):
    a, b = Client(), Client()
    feed.cmd("configure 0 0 1")
    feed.cmd("game test")
    a.messages(0.1)
    b.messages(0.1)
    check(len(register(feed, a, 3)) == 9 + 1, "a got the full state")
    check(len(register(feed, b, 3)) == 9 + 1, "b got the full state")
    feed.cmd("frame 84")
    check(updates(a.messages()) == [], "the older window of id 3 is forgotten")
    check(len(updates(b.messages(until=lambda m: len(updates(m)) >= 4))) == 4, "the newer window gets the changes")
    check(len(register(feed, b, 3)) == 9 + 1, "full state again on a second registration")


def case_id_strings(feed):
    c = Client()
    feed.cmd("configure 0 0 1")
    feed.cmd("game srallyc")
    c.messages(0.1)
    register(feed, c, 1)
    asked = [0, 1, FIRST_ID, FIRST_ID + 7, FIRST_ID + 10, FIRST_ID + 11, 999]
    for ident in asked:
        c.send("GetIDString", c.win.id, ident)
    notices = lambda m: [n for n in m if n[0] == "GetIDString"]  # noqa: E731
    msgs = notices(poll_until(feed, c, lambda m: len(notices(m)) >= len(asked)))
    check([m[2] for m in msgs] == asked, f"one notice per request, in order: {msgs}")
    check(all(m[1] == c.server().id for m in msgs), "notices name the server window")
    blocks = c.id_blocks()
    check(blocks == [(0, b"srallyc"), (1, b"pause"), (FIRST_ID, b"lamp0"), (FIRST_ID + 7, b"LampView1"),
                     (FIRST_ID + 10, b"RawDrive"), (FIRST_ID + 11, b""), (999, b"")], f"blocks: {blocks}")
    # Past the list: the id and the terminator only.
    c.send("GetIDString", c.win.id, FIRST_ID + 50)
    poll_until(feed, c, lambda m: bool(notices(m)))
    prop = c.win.get_full_property(c.atom["IDString"], X.AnyPropertyType)
    check(prop is not None and len(bytes(prop.value)) == 5, "a 5-byte block past the list")


def case_stop_forgets(feed):
    c = Client()
    feed.cmd("configure 0 0 1")
    feed.cmd("game test")
    c.messages(0.1)
    check(len(register(feed, c, 5)) == 9 + 1, "registered")
    feed.cmd("stop")
    check(("Stop", c.server().id, 0) in c.messages(until=bool), "stop broadcast")
    feed.cmd("game other")
    check([m[0] for m in c.messages(until=bool)] == ["Start"], "start broadcast only")
    feed.cmd("frame 84 10")
    check(updates(settle(feed, c)) == [], "no updates before registering again")
    check(len(register(feed, c, 5)) == 9 + 1, "registered again")
    c.send("Unregister", 0, 5)
    check(updates(settle(feed, c)) == [], "nothing before the unregistering is taken")
    feed.cmd("frame 00 11")
    check(updates(settle(feed, c)) == [], "unregistered")


def case_destroyed_and_garbage(feed):
    gone, c = Client(), Client()
    feed.cmd("configure 0 0 1")
    feed.cmd("game test")
    gone.send("Register", gone.win.id, 1)
    feed.cmd("poll 2")
    gone.win.destroy()
    gone.d.flush()
    time.sleep(0.1)
    feed.cmd("poll 2")
    feed.cmd("frame 84 10")
    feed.cmd("poll 2")
    # Garbage: unknown types, the wrong format, windows that do not exist,
    # unknown ids, and a destroyed window asking for names.
    junk = c.d.intern_atom("SomethingElse")
    c.send(junk, 1, 2)
    c.send("Register", 0, 0, fmt=8)
    c.send("Register", 0x1234567, 9)
    c.send("Register", 0, 10)
    c.send("Unregister", 0, 4242)
    c.send("GetIDString", 0x1234567, 0)
    c.send("GetIDString", gone.win.id, FIRST_ID)
    c.send(c.atom["UpdateState"], 5, 5)
    for _ in range(200):
        c.send("GetIDString", 0x7654321, 1)
    feed.cmd("poll 5")
    feed.cmd("frame 00 25")
    feed.cmd("poll 5")
    check(feed.cmd("echo alive") == "alive", "still running")
    check(len(register(feed, c, 2)) == 9 + 1, "a new client is served")


CASES = {
    "register": case_register,
    "same_id": case_same_id,
    "id_strings": case_id_strings,
    "stop_forgets": case_stop_forgets,
    "destroyed_and_garbage": case_destroyed_and_garbage,
}


def main():
    feed_path, name = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        sys.exit(77)
    feed = Feed(feed_path)
    CASES[name](feed)
    check(feed.close() == 0, "outputs_feed ended cleanly")
    print("ok:", name)


if __name__ == "__main__":
    main()
