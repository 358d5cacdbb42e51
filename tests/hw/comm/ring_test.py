#!/usr/bin/env python3
"""Links several comm_node processes into a ring on 127.0.0.1 and checks what
each one received: ring_test.py <comm_node> <scenario>.

Every node listens on a port the system chooses and is told its next node's
port once all are up, so parallel runs never collide. Each node runs a fixed
number of frames and stops by itself; every wait here is bounded."""
import os
import random
import socket
import subprocess
import sys
import threading
import time

TOOL = None
FAILURES = []
FRAMES = 600
MIN_BLOCKS = 50  # distinct blocks each receive slot must see after linking


def check(condition, message):
    if not condition:
        FAILURES.append(message)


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
        self.reader = threading.Thread(target=self._read, daemon=True)

    def start(self, next_port):
        self.reader.start()
        self.proc.stdin.write(f"next {next_port}\n")
        self.proc.stdin.close()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.split())
            if line.startswith("linked"):
                self.linked.set()

    def finish(self, timeout=60):
        try:
            self.code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.code = -1
        self.reader.join(timeout=5)
        self.err = self.proc.stderr.read()
        self.state = {}
        self.sent = {}
        self.recv = {}
        for words in self.lines:
            if words[0] == "state":
                self.state = dict(w.split("=") for w in words[1:])
            elif words[0] == "sent":
                self.sent[int(words[1])] = words[2]
            elif words[0] == "recv":
                self.recv.setdefault(int(words[1]), []).append((int(words[2]), int(words[3]), words[4]))


def run_ring(board, roles, frames=FRAMES, stranger=None, frame_us=1000):
    nodes = [Node(board, role, tag, frames, frame_us) for tag, role in enumerate(roles)]
    for i, node in enumerate(nodes):
        node.start(nodes[(i + 1) % len(nodes)].port)
    if stranger:
        stranger(nodes)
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


def m2_ring(roles, ids):
    nodes = run_ring("m2", roles)
    check_linked(nodes, ids)
    for i, node in enumerate(nodes):
        # End nodes pass frames on unchanged, so a node's data comes from the
        # nearest upstream node that is not an end node.
        up = (i - 1) % len(nodes)
        while nodes[up].role == "end":
            up = (up - 1) % len(nodes)
        check_blocks(f"m2 node {i} ({node.role})", node.recv.get(0, []), nodes[up])


def m1_ring(roles, ids):
    nodes = run_ring("m1", roles)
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
    run_ring(board, ["master", "relay"], frames=1000, stranger=flood)


SCENARIOS = {
    "m2_pair": lambda: m2_ring(["master", "relay"], [1, 2]),
    "m2_ring_of_three": lambda: m2_ring(["master", "relay", "relay"], [1, 3, 2]),
    "m2_with_end_node": lambda: m2_ring(["master", "end", "relay"], [1, 0, 2]),
    "m1_pair": lambda: m1_ring(["master", "relay"], [1, 2]),
    "m1_ring_of_three": lambda: m1_ring(["master", "relay", "relay"], [1, 2, 3]),
    "m2_stranger": lambda: stranger("m2"),
    "m1_stranger": lambda: stranger("m1"),
    "m2_empty_flood": m2_empty_flood,
}


def main():
    global TOOL
    TOOL = sys.argv[1]
    SCENARIOS[sys.argv[2]]()
    for failure in FAILURES[:20]:
        print("FAIL:", failure)
    sys.exit(1 if FAILURES else 0)


main()
