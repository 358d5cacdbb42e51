#!/usr/bin/env python3
"""The network outputs against real TCP clients on 127.0.0.1: outputs_feed
runs the outputs with the real backend, driven line by line from here.

usage: outputs_network_test.py OUTPUTS_FEED
"""
import os
import random
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

FEED = None


class Feed:
    def __init__(self):
        self.proc = subprocess.Popen([FEED], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)

    def cmd(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        reply = self.proc.stdout.readline()
        if not reply:
            raise AssertionError(f"outputs_feed ended at {line!r}: {self.proc.stderr.read()}")
        return reply.strip()

    def poll(self, count=1):
        return float(self.cmd(f"poll {count}").split()[1])

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self.proc.wait(timeout=10)
        self.proc.stderr.close()
        self.proc.stdout.close()
        return self.proc.returncode


def connect(port, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.connect(("127.0.0.1", port))
    return s


def drain(s, wait=0.2):
    """Everything that arrives until the line is quiet for `wait` seconds;
    None for end of stream once nothing more came."""
    s.settimeout(wait)
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            return data
        except ConnectionResetError:
            return data if data else None
        if not chunk:
            return data if data else None
        data += chunk


def lines(data):
    return [line for line in data.decode().split("\r") if line]


class NetworkOutputs(unittest.TestCase):
    def setUp(self):
        self.feed = Feed()
        reply = self.feed.cmd("configure 1 0 0")
        self.port = int(reply.split()[1])
        self.assertNotEqual(self.port, 0)
        self.sockets = []

    def tearDown(self):
        for s in self.sockets:
            s.close()
        self.assertEqual(self.feed.close(), 0)

    def client(self, **kw):
        s = connect(self.port, **kw)
        self.sockets.append(s)
        return s

    def test_clients_get_identical_streams(self):
        clients = [self.client() for _ in range(3)]
        self.feed.poll(3)
        for c in clients:
            self.assertEqual(drain(c, 0.05), b"")  # nothing before a game starts
        self.feed.cmd("game daytonat daytona")
        for lamps, drive in (("84", "10 10 25"), ("04", "25"), ("00", "30 31")):
            self.feed.cmd(f"frame {lamps} {drive}")
        self.feed.cmd("pause 1")
        self.feed.cmd("stop")
        self.feed.poll(2)
        streams = [drain(c) for c in clients]
        self.assertEqual(streams[0], streams[1])
        self.assertEqual(streams[0], streams[2])
        got = lines(streams[0])
        self.assertEqual(got[0], "game_start = daytonat")
        names = [line.split(" = ")[0] for line in got[1:17]]
        self.assertEqual(names[:7], ["lamp0", "lamp1", "lamp2", "lamp3", "lamp4", "lamp5", "LampStart"])
        self.assertEqual(names[7:12], ["LampView1", "LampView2", "LampView3", "LampView4", "LampLeader"])
        self.assertEqual(names[12:14], ["RawLamps", "RawDrive"])
        changes = got[15:]
        self.assertIn("RawLamps = 132", changes)
        self.assertEqual([c for c in changes if c.startswith("RawDrive")][:3],
                         ["RawDrive = 16", "RawDrive = 37", "RawDrive = 48"])
        self.assertEqual(changes[-2:], ["pause = 1", "game_stop = 1"])

    def test_late_joiner_while_paused(self):
        self.feed.cmd("game srallyc")
        self.feed.cmd("frame 84 10")
        self.feed.cmd("pause 1")
        late = self.client()
        self.feed.poll()
        got = lines(drain(late))
        self.assertEqual(got[0], "game_start = srallyc")
        self.assertIn("LampStart = 1", got)
        self.assertIn("RawDrive = 16", got)
        self.assertEqual(got[-1], "pause = 1")
        self.assertEqual(len(got), 1 + 7 + 2 + 2 + 1)

    def test_a_client_that_never_reads_is_dropped_alone(self):
        self.feed.cmd("game test")
        idle = self.client(rcvbuf=4096)
        reader = self.client()
        self.feed.poll(2)
        received = bytearray()
        stop = threading.Event()

        def read():
            reader.settimeout(0.1)
            while not stop.is_set():
                try:
                    chunk = reader.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                received.extend(chunk)

        t = threading.Thread(target=read)
        t.start()
        frame = "frame 0 " + " ".join(["10", "25"] * 1000)  # 2000 changes, about 30 KB
        for _ in range(150):
            self.feed.cmd(frame)
        self.feed.cmd("frame 0 77")
        self.feed.poll(20)
        stop.set()
        t.join()
        self.assertTrue(bytes(received).endswith(b"RawDrive = 119\r"))
        # The idle client was cut off: its stream ends, short of the last
        # frame, once the system's buffers and our backlog were full.
        idle.settimeout(5)
        data, ended = bytearray(), False
        while True:
            try:
                chunk = idle.recv(1 << 20)
            except ConnectionResetError:
                ended = True
                break
            except socket.timeout:
                break
            if not chunk:
                ended = True
                break
            data.extend(chunk)
        self.assertTrue(ended)
        self.assertLess(len(data), len(received))
        self.assertNotIn(b"RawDrive = 119", data)

    def test_closing_reset_and_half_closed_clients(self):
        self.feed.cmd("game test")
        gone = self.client()
        gone.close()
        reset = self.client()
        reset.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        half = self.client()
        half.shutdown(socket.SHUT_WR)
        self.feed.poll(2)
        reset.close()
        for i in range(10):
            self.feed.cmd(f"frame {i:x} {i + 1:x}")
        self.feed.poll(3)
        fresh = self.client()
        self.feed.poll(2)
        self.assertTrue(lines(drain(fresh))[0] == "game_start = test")
        self.assertIn(self.feed.cmd("echo alive"), ("alive",))

    def test_junk_and_a_connection_flood_are_ignored(self):
        self.feed.cmd("game test")
        baseline = self.feed.poll(20)
        flooder = self.client()
        junk_sent = [0]

        def flood():
            rng = random.Random(7)
            block = bytes(rng.getrandbits(8) for _ in range(65536))
            try:
                while junk_sent[0] < 8 << 20:
                    flooder.sendall(block)
                    junk_sent[0] += len(block)
            except OSError:
                pass

        t = threading.Thread(target=flood)
        t.start()
        worst = 0.0
        while t.is_alive():
            self.feed.cmd("frame 1 10 11")
            worst = max(worst, self.feed.poll(5))
        t.join()
        self.assertGreaterEqual(junk_sent[0], 8 << 20)
        # Reading is bounded per poll, so polls stay short while megabytes
        # arrive (a generous bound: a blocked poll would take seconds).
        self.assertLess(worst, max(50_000.0, baseline * 50))

        crowd = [self.client() for _ in range(200)]
        for _ in range(20):
            self.feed.poll()
        served = sum(1 for c in crowd if (drain(c, 0.05) or b"").startswith(b"game_start"))
        self.assertLessEqual(served, 64 - 1)  # at most 64 clients, the flooder among them
        self.assertGreater(served, 0)
        for c in crowd:
            c.close()
        self.feed.poll(5)
        late = self.client()
        self.feed.poll(3)
        self.assertTrue(drain(late).startswith(b"game_start = test"))
        self.assertEqual(self.feed.cmd("echo alive"), "alive")

    def test_port_change_and_a_taken_port(self):
        self.feed.cmd("game test")
        old = self.client()
        self.feed.poll(2)
        self.assertTrue(drain(old).startswith(b"game_start"))
        blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        blocker.bind(("0.0.0.0", 0))
        blocker.listen(1)
        taken = blocker.getsockname()[1]
        try:
            # The port is taken: no listener, but the outputs carry on.
            self.assertEqual(self.feed.cmd(f"configure 1 {taken} 0"), "port 0")
            self.assertIsNone(drain(old))  # the old clients went without a stop line
            self.assertEqual(self.feed.cmd("echo alive"), "alive")
        finally:
            blocker.close()
        reply = self.feed.cmd("configure 1 0 0")
        port = int(reply.split()[1])
        self.assertNotEqual(port, 0)
        fresh = connect(port)
        self.sockets.append(fresh)
        self.feed.poll(3)
        self.assertTrue(drain(fresh).startswith(b"game_start = test"))
        # Turning the network off flushes the stop line first.
        self.feed.cmd("configure 0 0 0")
        self.assertEqual(lines(drain(fresh) or b"")[-1:], ["game_stop = 1"])


if __name__ == "__main__":
    FEED = sys.argv.pop(1)
    unittest.main()
