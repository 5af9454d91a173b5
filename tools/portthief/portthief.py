#!/usr/bin/env python3
"""Takes every IPv4 loopback TCP port the moment its last user lets it go, and holds it listening.

A test that frees a port (a server it stops, a socket it binds and closes) and then counts on nothing answering there
is shown wrong: this program listens on that port a moment later and accepts (and at once closes) every connection
made to it. It watches the sockets of its network namespace through the kernel's socket diagnostics, bound-only
sockets included (Linux 6.7 and later), so it must share the namespace of the programs it watches: Wine creates a
program's sockets in its wineserver, so the wineserver must start inside the namespace as well. A socket that is
bound and closed again between two looks (about a millisecond apart) escapes it.

    tools/portthief/beside <command> [arguments]

sets up such a namespace and runs the command beside this program, which then ends with the command's exit code;
without a command this program runs until it is stopped.
"""
import argparse
import resource
import selectors
import signal
import socket
import struct
import subprocess
import sys
import time

NETLINK_SOCK_DIAG = 4
SOCK_DIAG_BY_FAMILY = 20
NLM_F_REQUEST, NLM_F_DUMP = 0x1, 0x300
NLMSG_ERROR, NLMSG_DONE = 2, 3
TCP_TIME_WAIT, TCP_BOUND_INACTIVE = 6, 13
# Every state but TIME_WAIT: a port left only to connections in TIME_WAIT counts as let go. Bound sockets that neither
# listen nor connect are dumped only when their state is asked for.
STATES = ((1 << (TCP_BOUND_INACTIVE + 1)) - 1) & ~(1 << TCP_TIME_WAIT)


def ports_in_use(diag, seq):
    """The local ports of the TCP sockets on 127.0.0.0/8 or 0.0.0.0 that are not in TIME_WAIT."""
    request = struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 0, 0, STATES) + bytes(48)
    diag.send(struct.pack("=IHHII", 16 + len(request), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, seq, 0) + request)
    ports = set()
    while True:
        data = diag.recv(1 << 20)
        offset = 0
        while offset + 16 <= len(data):
            length, kind = struct.unpack_from("=IH", data, offset)
            if kind == NLMSG_DONE:
                return ports
            if kind == NLMSG_ERROR:
                raise OSError("socket diagnostics refused the dump")
            port = struct.unpack_from(">H", data, offset + 16 + 4)[0]
            address = data[offset + 16 + 8]
            if address in (0, 127):
                ports.add(port)
            offset += (length + 3) & ~3


class Thief:
    def __init__(self, hold_seconds, verbose):
        self.hold_seconds = hold_seconds
        self.verbose = verbose
        self.selector = selectors.DefaultSelector()
        self.held = {}  # port -> (listening socket, time taken)
        self.pending = {}  # port -> time to give up taking it
        self.taken = 0
        self.accepted = 0

    def take(self, port, fixed=False):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Sharing the address lets the bind pass connections left in TIME_WAIT. Wine sets the same option on every
        # TCP socket of its own, so such a bind could share a port a Wine socket still holds: only ports that no
        # socket holds any more are tried.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind(("127.0.0.1", port))
            listener.listen(64)
        except OSError:
            listener.close()
            return False
        listener.setblocking(False)
        self.selector.register(listener, selectors.EVENT_READ, port)
        self.held[port] = (listener, None if fixed else time.monotonic())
        if not fixed:
            self.taken += 1
            if self.verbose:
                print(f"portthief: took port {port}", file=sys.stderr, flush=True)
        return True

    def release_old(self, now):
        for port, (listener, since) in list(self.held.items()):
            if since is not None and now - since > self.hold_seconds:
                self.selector.unregister(listener)
                listener.close()
                del self.held[port]

    def answer(self, timeout):
        for key, _ in self.selector.select(timeout):
            try:
                connection, _ = key.fileobj.accept()
                connection.close()
                self.accepted += 1
            except OSError:
                pass

    def run(self, stop):
        diag = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_SOCK_DIAG)
        seq = 1
        seen = ports_in_use(diag, seq) - set(self.held)
        while not stop():
            seq += 1
            now = time.monotonic()
            current = ports_in_use(diag, seq) - set(self.held)
            for port in seen - current:
                self.pending[port] = now + 1.0
            for port, give_up in list(self.pending.items()):
                if port in current or self.take(port) or now > give_up:
                    del self.pending[port]
            seen = current
            self.release_old(now)
            self.answer(0.0005)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--hold", type=float, default=120.0, help="seconds a taken port is held (default 120)")
    parser.add_argument("--fixed", default="", help="ports to listen on for the whole run, e.g. 1-1023")
    parser.add_argument("--verbose", action="store_true", help="name each port taken")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- command to run beside the thief")
    arguments = parser.parse_args()
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command

    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    thief = Thief(arguments.hold, arguments.verbose)
    if arguments.fixed:
        first, _, last = arguments.fixed.partition("-")
        for port in range(int(first), int(last or first) + 1):
            thief.take(port, fixed=True)

    stopped = []
    signal.signal(signal.SIGTERM, lambda *_: stopped.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopped.append(1))
    child = subprocess.Popen(command) if command else None
    try:
        thief.run(lambda: stopped or (child is not None and child.poll() is not None))
    finally:
        print(f"portthief: {thief.taken} ports taken, {thief.accepted} connections accepted and closed", file=sys.stderr, flush=True)
    if child is not None:
        if child.poll() is None:
            child.terminate()
        sys.exit(child.wait())


if __name__ == "__main__":
    main()
