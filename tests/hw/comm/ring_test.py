#!/usr/bin/env python3
"""Links several comm_node or net_node processes into a ring on 127.0.0.1 and
checks what each one received: ring_test.py <comm_node|net_node> <scenario>
(the net_* scenarios take net_node).

Every node listens on a port the system chooses and is told its next node's
port once all are up, so parallel runs never collide. A comm_node ring runs
until every node has seen enough blocks, and then the test tells each node to
stop: how soon a ring links depends on how busy the host is. Every wait here
is bounded."""
import os
import random
import socket
import subprocess
import sys
import threading
import time
import zlib

TOOL = None
FAILURES = []
FRAMES = 600  # frames each comm node runs at the least
MIN_BLOCKS = 50  # distinct blocks each receive slot must see after linking
RUN_LIMIT_S = 180  # the longest a ring is left running for its blocks
FRAME_LIMIT = 200000  # no comm node runs more frames: 200 s at 1 ms a frame
PROGRESS = threading.Condition()  # notified at each line a comm node prints


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def read_output(node):
    """The lines both tools print: "state"/"timing" KEY=VALUE records, "sent
    FRAME HASH" and "recv SLOT TAG FRAME HASH"."""
    node.state, node.timing, node.sent, node.recv = {}, {}, {}, {}
    for words in node.lines:
        try:
            if words[0] in ("state", "timing"):
                setattr(node, words[0], dict(w.split("=") for w in words[1:]))
            elif words[0] == "sent":
                node.sent[int(words[1])] = words[2]
            elif words[0] == "recv":
                node.recv.setdefault(int(words[1]), []).append((int(words[2]), int(words[3]), words[4]))
        except (IndexError, ValueError):
            pass  # the last line of a killed node may be cut short


class Node:
    def __init__(self, board, role, tag, frames, frame_us):
        self.role = role
        self.tag = tag
        self.proc = subprocess.Popen(
            [TOOL, "--board", board, "--role", role, "--tag", str(tag), "--frames", str(frames),
             "--frame-us", str(frame_us)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.lines = []
        self.linked = threading.Event()
        # Under PROGRESS: the recv lines so far by slot, the last frame sent,
        # and whether the output has ended.
        self.counts = {}
        self.last_sent = -1
        self.ended = False
        self.reader = threading.Thread(target=self._read, daemon=True)

    def start(self, next_port):
        """Standard input stays open: a "stop" line or its end stops the
        node."""
        self.reader.start()
        self.proc.stdin.write(f"next {next_port}\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.proc.stdin.write("stop\n")
            self.proc.stdin.close()
        except (BrokenPipeError, OSError, ValueError):
            pass  # it has exited already

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            self.lines.append(words)
            with PROGRESS:
                try:
                    if words[0] == "recv":
                        self.counts[int(words[1])] = self.counts.get(int(words[1]), 0) + 1
                    elif words[0] == "sent":
                        self.last_sent = int(words[1])
                except (IndexError, ValueError):
                    pass
                PROGRESS.notify_all()
            if line.startswith("linked"):
                self.linked.set()
        with PROGRESS:
            self.ended = True
            PROGRESS.notify_all()

    def finish(self, timeout=60):
        try:
            self.code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.code = -1
        self.stop()
        self.reader.join(timeout=5)
        self.err = self.proc.stderr.read()
        read_output(self)


def run_until_enough(nodes, sources, frames):
    """Leaves the ring running until every node has sent frame `frames` - 1
    and seen MIN_BLOCKS more blocks than now in each slot `sources` names for
    it, or a node has stopped by itself, or RUN_LIMIT_S have passed; then
    tells every node to stop. Slots that did not fill are a failure."""
    with PROGRESS:
        before = [dict(node.counts) for node in nodes]

        def enough():
            return all(node.last_sent >= frames - 1 and
                       all(node.counts.get(slot, 0) - seen.get(slot, 0) >= MIN_BLOCKS for slot, _ in slots)
                       for node, seen, slots in zip(nodes, before, sources))

        PROGRESS.wait_for(lambda: enough() or any(node.ended for node in nodes), timeout=RUN_LIMIT_S)
        check(enough(), "the ring stopped short of its blocks: new blocks by node and slot " +
              str([{slot: node.counts.get(slot, 0) - seen.get(slot, 0) for slot, _ in slots}
                   for node, seen, slots in zip(nodes, before, sources)]) +
              f", last frames sent {[node.last_sent for node in nodes]}")
    for node in nodes:
        node.stop()


def run_ring(board, roles, sources=None, frames=FRAMES, stranger=None, frame_us=1000):
    """Links a ring of `roles` and lets `stranger` act on it. With `sources`,
    for each node its receive slots as (slot, index of the node whose blocks
    it holds), the ring runs at least `frames` frames and until those slots
    have filled (after the stranger); without, each node runs `frames`
    frames and stops by itself."""
    limit = FRAME_LIMIT if sources else frames
    nodes = [Node(board, role, tag, limit, frame_us) for tag, role in enumerate(roles)]
    for i, node in enumerate(nodes):
        node.start(nodes[(i + 1) % len(nodes)].port)
    if stranger:
        stranger(nodes)
    if sources:
        run_until_enough(nodes, sources, frames)
    for node in nodes:
        node.finish()
    for i, node in enumerate(nodes):
        label = f"{board} node {i} ({node.role})"
        check(node.code == 0, f"{label}: exit {node.code}\n{node.err}")
        check("ERROR: AddressSanitizer" not in node.err and "runtime error" not in node.err,
              f"{label}: sanitizer report\n{node.err}")
        check(node.state.get("guard") == "ok", f"{label}: guard {node.state}")
    return nodes


def check_linked(nodes, ids):
    for i, node in enumerate(nodes):
        label = f"node {i} ({node.role})"
        check(node.state.get("linked") == "1", f"{label}: not linked: {node.state}")
        check(node.state.get("id") == str(ids[i]), f"{label}: id {node.state.get('id')}, expected {ids[i]}")
        check(node.state.get("count") == str(len([r for r in nodes if r.role != "end"])),
              f"{label}: count {node.state.get('count')}")


def check_blocks(label, blocks, source, min_blocks=MIN_BLOCKS):
    """Every block seen in one slot is one `source` sent, hash for hash, in
    frame order, and enough of them arrived."""
    check(len(blocks) >= min_blocks, f"{label}: only {len(blocks)} blocks from node tag {source.tag}")
    last = -1
    for tag, frame, digest in blocks:
        check(tag == source.tag, f"{label}: block from tag {tag}, expected {source.tag}")
        check(frame > last, f"{label}: frame {frame} after {last}")
        last = frame
        check(source.sent.get(frame) == digest,
              f"{label}: frame {frame} hash {digest}, upstream sent {source.sent.get(frame)}")


def m2_sources(roles):
    """A Model 2 node's one receive slot holds the blocks of the nearest
    upstream node that is not an end node: end nodes pass frames on
    unchanged."""
    sources = []
    for i in range(len(roles)):
        up = (i - 1) % len(roles)
        while roles[up] == "end":
            up = (up - 1) % len(roles)
        sources.append([(0, up)])
    return sources


def m1_sources(ids):
    """A Model 1 node has a slot for every other node, by its id."""
    return [[(other, j) for j, other in enumerate(ids) if j != i] for i in range(len(ids))]


def m2_ring(roles, ids):
    sources = m2_sources(roles)
    nodes = run_ring("m2", roles, sources)
    check_linked(nodes, ids)
    for i, node in enumerate(nodes):
        check_blocks(f"m2 node {i} ({node.role})", node.recv.get(0, []), nodes[sources[i][0][1]])


def m1_ring(roles, ids):
    nodes = run_ring("m1", roles, m1_sources(ids))
    check_linked(nodes, ids)
    by_id = {int(n.state.get("id", -1)): n for n in nodes}
    for i, node in enumerate(nodes):
        for other_id, other in by_id.items():
            if other is node:
                continue
            check_blocks(f"m1 node {i} slot {other_id}", node.recv.get(other_id, []), other)
        check(set(node.recv) <= set(by_id) - {int(node.state.get("id", -1))},
              f"m1 node {i}: blocks in unexpected slots {sorted(node.recv)}")


def flood(nodes):
    """A stranger on the same host: random datagrams of 0 to 5000 bytes, many
    starting with the ring's control bytes, at every node once they are
    linked."""
    for node in nodes:
        check(node.linked.wait(timeout=30), f"node {node.tag} never linked before the flood")
    rng = random.Random(os.getpid())
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    controls = [0xff, 0xfe, 0xfd, 0xfc, 0, 1, 2, 3, 9, 0x80]
    end = time.monotonic() + 0.4
    sent = 0
    while time.monotonic() < end:
        size = rng.randint(0, 5000)
        data = bytearray(rng.getrandbits(8) for _ in range(size)) if size < 64 else bytearray(os.urandom(size))
        if size and rng.random() < 0.6:
            data[0] = rng.choice(controls)
        for node in nodes:
            try:
                s.sendto(bytes(data), ("127.0.0.1", node.port))
            except OSError:
                pass
        sent += 1
        if sent % 50 == 0:
            time.sleep(0.002)
    s.close()
    check(sent > 200, f"the stranger sent only {sent} datagrams")


def empty_flood(nodes):
    """Empty datagrams at about 4,000 a second to every node while the ring
    runs: each must be dropped without costing the board its pass."""
    for node in nodes:
        check(node.linked.wait(timeout=30), f"node {node.tag} never linked before the flood")
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    start = time.monotonic()
    sent = 0
    while time.monotonic() - start < 20 and any(n.proc.poll() is None for n in nodes):
        due = int((time.monotonic() - start) * 4000)
        while sent < due:
            for node in nodes:
                try:
                    s.sendto(b"", ("127.0.0.1", node.port))
                except OSError:
                    pass
            sent += 1
        time.sleep(0.001)
    s.close()
    check(sent > 400, f"the flood sent only {sent} empty datagrams")


def m2_empty_flood():
    quiet = os.environ.get("NO_FLOOD") == "1"  # the same ring without the flood, for comparison
    # The nodes run their 800 frames and stop by themselves.
    nodes = run_ring("m2", ["master", "relay"], frames=800, stranger=None if quiet else empty_flood,
                     frame_us=int(os.environ.get("FRAME_US", "4000")))
    check_linked(nodes, [1, 2])
    for i, node in enumerate(nodes):
        blocks = node.recv.get(0, [])
        print(f"m2 node {i} ({node.role}): {len(blocks)} blocks in 800 frames under the flood")
        # Unflooded, the pair moves about 570 blocks in 800 frames; when each
        # empty datagram cost a pass it moved fewer than 140. The nodes pace
        # their frames by the wall clock, so a host busy with other tests
        # lowers the count a little: the bound sits between the two.
        check_blocks(f"m2 node {i} ({node.role})", blocks, nodes[1 - i], min_blocks=220)


def stranger(board):
    # The ring runs on after the flood until the blocks have gone round again.
    sources = m2_sources(["master", "relay"]) if board == "m2" else m1_sources([1, 2])
    run_ring(board, ["master", "relay"], sources, frames=1000, stranger=flood)


# ---- The Model 3 net board (net_node) ----

NET_FRAMES = 600
NET_MIN_BLOCKS = 300  # consecutive blocks each slot must see
BUILD_ID = bytes([ord(c) for c in "TVNBRNG"]) + bytes([1])


class NetNode:
    """One net_node process; its output lines are read as they come, each
    stderr line with the time it arrived."""

    def __init__(self, variant, role, tag, frames, frame_us=1000, extra=()):
        self.role = role
        self.tag = tag
        self.proc = subprocess.Popen(
            [TOOL, "--variant", str(variant), "--role", role, "--tag", str(tag), "--frames", str(frames),
             "--frame-us", str(frame_us), *[str(e) for e in extra]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.lines = []
        self.errors = []  # (arrival time, line)
        self.linked = threading.Event()
        self.done = threading.Event()
        self.broken_at = None
        self.latest_sent = -1
        self.linked_frame = None
        self.readers = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=self._read_errors, daemon=True)]

    def start(self, next_port):
        for reader in self.readers:
            reader.start()
        self.proc.stdin.write(f"next {next_port}\n")
        self.proc.stdin.flush()

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            if not words:
                continue
            self.lines.append(words)
            if words[0] == "sent":
                self.latest_sent = int(words[1])
            elif words[0] == "linked":
                self.linked_frame = int(words[1])
                self.linked.set()
            elif words[0] == "broken" and self.broken_at is None:
                self.broken_at = time.monotonic()
            elif words[0] == "done":
                self.done.set()

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append((time.monotonic(), line.rstrip("\n")))

    def logged(self, text):
        return any(text in line for _, line in self.errors)

    def quit(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except (BrokenPipeError, OSError, ValueError):
            pass

    def finish(self, timeout=60):
        try:
            self.code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.code = -1
        for reader in self.readers:
            reader.join(timeout=5)
        self.err = "\n".join(line for _, line in self.errors)
        read_output(self)


class Proxy:
    """Stands on one hop of the ring and loses or doubles datagrams."""

    def __init__(self, target_port, drop, double, seed):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.target = ("127.0.0.1", target_port)
        self.drop, self.double = drop, double
        self.rng = random.Random(seed)
        self.dropped = self.doubled = self.passed = 0
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping:
            try:
                data = self.sock.recv(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            r = self.rng.random()
            if r < self.drop:
                self.dropped += 1
                continue
            copies = 2 if r < self.drop + self.double else 1
            self.doubled += copies - 1
            self.passed += 1
            for _ in range(copies):
                try:
                    self.sock.sendto(data, self.target)
                except OSError:
                    pass

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)
        self.sock.close()


def run_net(variant, count, frames=NET_FRAMES, extra=None, during=None, loss=None, frame_us=1000,
            done_timeout=120):
    """Starts `count` nodes (the first starts the ring), lets `during` act on
    them, waits until every live node has run its frames and then lets them
    all go."""
    extra = extra or {}
    nodes = [NetNode(variant, "master" if i == 0 else "slave", i, frames, frame_us, extra.get(i, ()))
             for i in range(count)]
    proxies = []
    for i, node in enumerate(nodes):
        next_port = nodes[(i + 1) % count].port
        if loss:
            proxies.append(Proxy(next_port, loss[0], loss[1], seed=os.getpid() * 10 + i))
            next_port = proxies[-1].port
        node.start(next_port)
    if during:
        during(nodes)
    deadline = time.monotonic() + done_timeout
    for node in nodes:
        while not node.done.wait(timeout=0.2):
            if node.proc.poll() is not None or time.monotonic() > deadline:
                break
    for node in nodes:
        node.quit()
    for node in nodes:
        node.finish()
    for proxy in proxies:
        proxy.stop()
    for i, node in enumerate(nodes):
        label = f"net node {i} ({node.role})"
        check(node.code in (0, -9), f"{label}: exit {node.code}\n{node.err}")
        check("ERROR: AddressSanitizer" not in node.err and "runtime error" not in node.err,
              f"{label}: sanitizer report\n{node.err}")
        if node.timing:
            print(f"{label}: exchange_frame mean {node.timing['mean_ms']} ms, p99 {node.timing['p99_ms']} ms, "
                  f"{node.timing['bytes_per_frame']} bytes sent a frame; {node.state}")
    if proxies:
        print("proxies: " + ", ".join(f"{p.dropped} dropped, {p.doubled} doubled of {p.passed + p.dropped}"
                                       for p in proxies))
    return nodes


def check_net_linked(nodes, min_blocks=NET_MIN_BLOCKS):
    """Node i is cabinet i + 1 of n, and slot k holds, frame after frame, the
    block of the cabinet k places before it."""
    n = len(nodes)
    for i, node in enumerate(nodes):
        label = f"net node {i}"
        check(node.logged(f"net board: linked as cabinet {i + 1} of {n} ("),
              f"{label}: no 'linked as cabinet {i + 1} of {n}' line\n{node.err}")
        check(node.state.get("linked") == "1", f"{label}: not linked at the end: {node.state}")
        check(node.state.get("id") == str(i) and node.state.get("count") == str(n),
              f"{label}: id {node.state.get('id')} count {node.state.get('count')}")
        check(set(node.recv) <= set(range(1, n)), f"{label}: blocks in slots {sorted(node.recv)}")
        for k in range(1, n):
            source = nodes[(i - k) % n]
            blocks = node.recv.get(k, [])
            where = f"{label} slot {k}"
            check(len(blocks) >= min_blocks, f"{where}: only {len(blocks)} blocks from tag {source.tag}")
            last = None
            for tag, frame, digest in blocks:
                check(tag == source.tag, f"{where}: block from tag {tag}, expected {source.tag}")
                check(last is None or frame == last + 1, f"{where}: frame {frame} after {last}")
                last = frame
                check(source.sent.get(frame) == digest,
                      f"{where}: frame {frame} hash {digest}, the sender wrote {source.sent.get(frame)}")


def net_ring(variant, count):
    check_net_linked(run_net(variant, count))


def net_loss():
    nodes = run_net(0, 3, frames=500, loss=(0.05, 0.02))
    check_net_linked(nodes)
    asked = sum(int(n.state.get("asked", 0)) for n in nodes)
    answered = sum(int(n.state.get("answered", 0)) for n in nodes)
    print(f"resend requests sent {asked}, answered {answered}")
    check(asked > 0 and answered > 0, f"no resends seen: asked {asked}, answered {answered}")


def net_leave():
    """The game on cabinet 2 switches its board off: the others break."""
    nodes = run_net(0, 3, frames=400, extra={1: ("--leave-at", 250)})
    for i in (0, 2):
        check(nodes[i].logged("net board: link broken (another cabinet left the ring)"),
              f"net node {i}: no 'another cabinet left the ring'\n{nodes[i].err}")
        check(nodes[i].state.get("board") == "4", f"net node {i}: state {nodes[i].state}")
    check(nodes[1].state.get("enabled") == "0" and nodes[1].state.get("board") == "0",
          f"net node 1: {nodes[1].state}")


def net_other_build():
    # Neither node's next cabinet is the other: both hear only the stranger.
    nodes = [NetNode(0, role, tag, 300) for tag, role in enumerate(["master", "slave"])]
    sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sink.bind(("127.0.0.1", 0))
    for node in nodes:
        node.start(sink.getsockname()[1])
    other = bytes([1]) + b"OTHERBLD"
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    end = time.monotonic() + 20
    while time.monotonic() < end and not all(n.logged("unable to verify") for n in nodes):
        for node in nodes:
            s.sendto(other, ("127.0.0.1", node.port))
        time.sleep(0.05)
    s.close()
    for node in nodes:
        node.done.wait(timeout=30)
        node.quit()
        node.finish()
    sink.close()
    for i, node in enumerate(nodes):
        check(node.code == 0, f"net node {i}: exit {node.code}\n{node.err}")
        check(node.logged("net board: unable to verify connection; make sure all cabinets run the same build"),
              f"net node {i}: no 'unable to verify connection'\n{node.err}")
        check(node.state.get("board") == "4" and node.state.get("linked") == "0", f"net node {i}: {node.state}")


def net_killed_peer():
    """A cabinet dies without a word: the other gives up within 6 s."""
    killed = {}

    def kill(nodes):
        check(nodes[1].linked.wait(timeout=30), "node 1 never linked")
        time.sleep(0.5)
        killed["at"] = time.monotonic()
        nodes[1].proc.kill()

    nodes = run_net(0, 2, frames=9000, during=kill)
    survivor = nodes[0]
    check(survivor.logged("net board: link broken (nothing heard for 5 s)"),
          f"net node 0: no 'nothing heard for 5 s'\n{survivor.err}")
    check(survivor.broken_at is not None, "net node 0 never broke")
    if survivor.broken_at is not None and "at" in killed:
        after = survivor.broken_at - killed["at"]
        print(f"the link broke {after:.2f} s after the kill")
        check(4.5 <= after <= 6.0, f"broke {after:.2f} s after the kill")


def hostile_flood(nodes):
    """Once the ring runs: empty datagrams, other types of every size, and
    segments that must not land: senders outside the ring, numbers past
    2^31, deflate bombs and cut streams at the numbers the cabinets expect."""
    for node in nodes:
        check(node.linked.wait(timeout=30), f"node {node.tag} never linked before the flood")
    n = len(nodes)
    rng = random.Random(os.getpid())
    bomb = zlib.compress(bytes(60 << 20), 9)  # 60 MiB of zeros
    deflater = zlib.compressobj(9)
    giant = bytearray()
    for _ in range(1024):  # the head of a 1 GiB stream of zeros
        giant += deflater.compress(bytes(1 << 20))
        if len(giant) > 60000:
            break
    giant = bytes(giant[:60000])
    cut = zlib.compress(os.urandom(200), 1)[:-5]

    def segment(sender, sequence, body):
        return bytes([4, sender & 0xFF]) + (sequence & 0xFFFFFFFF).to_bytes(4, "little") + bytes([1]) + body

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    end = time.monotonic() + 3
    sent = 0
    while time.monotonic() < end and all(node.proc.poll() is None for node in nodes):
        for node in nodes:
            expected = max(0, node.latest_sent - (node.linked_frame or 0) - 8)
            choice = rng.random()
            if choice < 0.15:
                data = b""
            elif choice < 0.45:
                kind = rng.choice([0, 2, 3, 5] + list(range(7, 256)))
                size = rng.choice([1, 2, 3, 7, 9, rng.randint(1, 2000), rng.randint(1, 65507)])
                data = bytes([kind]) + os.urandom(size - 1)
            elif choice < 0.55:
                data = segment(rng.randint(n, 255), rng.randint(0, 2000), os.urandom(rng.randint(0, 300)))
            elif choice < 0.65:
                data = segment(rng.randrange(n), (1 << 31) + rng.randint(0, 1 << 30), cut)
            else:
                body = rng.choice([bomb, giant, cut])
                data = segment(rng.randrange(n), expected + rng.randint(0, 16), body)
            try:
                s.sendto(data, ("127.0.0.1", node.port))
                sent += 1
            except OSError:
                pass
        if sent % 30 == 0:
            time.sleep(0.003)
    s.close()
    print(f"the stranger sent {sent} datagrams")
    check(sent > 300, f"the stranger sent only {sent} datagrams")


def net_stranger():
    nodes = run_net(0, 3, frames=1500, during=hostile_flood)
    check_net_linked(nodes)


def net_bench():
    """The frame step's cost with 8 KiB segments (not a pass/fail case)."""
    for count in (2, 3):
        for delay in (0, 6):
            print(f"-- {count} nodes, delay {delay}, 8 KiB segments, 3600 frames")
            run_net(0, count, frames=3600, extra={i: ("--segment", 8192, "--delay", delay, "--quiet", 1)
                                                 for i in range(count)})


SCENARIOS = {
    "m2_pair": lambda: m2_ring(["master", "relay"], [1, 2]),
    "m2_ring_of_three": lambda: m2_ring(["master", "relay", "relay"], [1, 3, 2]),
    "m2_with_end_node": lambda: m2_ring(["master", "end", "relay"], [1, 0, 2]),
    "m1_pair": lambda: m1_ring(["master", "relay"], [1, 2]),
    "m1_ring_of_three": lambda: m1_ring(["master", "relay", "relay"], [1, 2, 3]),
    "m2_stranger": lambda: stranger("m2"),
    "m1_stranger": lambda: stranger("m1"),
    "m2_empty_flood": m2_empty_flood,
    "net_pair": lambda: net_ring(0, 2),
    "net_pair_v1": lambda: net_ring(1, 2),
    "net_ring_of_three": lambda: net_ring(0, 3),
    "net_ring_of_three_v1": lambda: net_ring(1, 3),
    "net_loss": net_loss,
    "net_leave": net_leave,
    "net_other_build": net_other_build,
    "net_killed_peer": net_killed_peer,
    "net_stranger": net_stranger,
    "net_bench": net_bench,
}


def main():
    global TOOL
    TOOL = sys.argv[1]
    SCENARIOS[sys.argv[2]]()
    for failure in FAILURES[:20]:
        print("FAIL:", failure)
    sys.exit(1 if FAILURES else 0)


main()
