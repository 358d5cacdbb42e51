#!/usr/bin/env python3
"""The far end of the network-utility tests, run as a second process.

  net_peer.py send PORT SIZE...   one UDP datagram of each size to
                                  127.0.0.1:PORT (byte i is i*7+size mod 256)
  net_peer.py hold-udp            binds UDP on 127.0.0.1, prints the port
  net_peer.py hold-tcp            listens on TCP on 127.0.0.1, prints the port
  net_peer.py connect PORT        connects to 127.0.0.1:PORT; prints "ok" or
                                  "refused"
The hold commands keep the port until their standard input closes, and every
command gives up after ten seconds."""
import select
import socket
import sys


def pattern(size):
    return bytes((i * 7 + size) % 256 for i in range(size))


def hold(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    if kind == socket.SOCK_STREAM:
        s.listen(4)
    print(s.getsockname()[1], flush=True)
    select.select([sys.stdin], [], [], 10.0)
    s.close()


def main():
    command = sys.argv[1]
    if command == "send":
        port = int(sys.argv[2])
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        for size in sys.argv[3:]:
            s.sendto(pattern(int(size)), ("127.0.0.1", port))
        print("sent", flush=True)
    elif command == "hold-udp":
        hold(socket.SOCK_DGRAM)
    elif command == "hold-tcp":
        hold(socket.SOCK_STREAM)
    elif command == "connect":
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(10.0)
        try:
            s.connect(("127.0.0.1", int(sys.argv[2])))
            print("ok", flush=True)
        except ConnectionRefusedError:
            print("refused", flush=True)
        s.close()
    else:
        sys.exit(2)


main()
