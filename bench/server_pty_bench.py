#!/usr/bin/env python3
"""Round trips and times of a user's actions on a collection on a server.

Runs tapedex in an 80 x 25 pseudo-terminal (pty_bench.py's harness) on a server
collection reached through a small TCP relay on the loopback, which counts the round
trips of the whole program: every time the program sends after the server has answered
is one trip, whatever sent it (the connection's start, its settings, every file's open,
each statement). For each action the trips up to the last byte on the screen (what the
user waits for) and those of the idle work after it (read-ahead) are shown apart.

    bench/server_pty_bench.py --build build --host 10.0.0.1 --port 5432 \\
        --database 'dbname=bench user=postgres sslmode=disable' [--schema bench_100000]

The server may lie behind a real delayed link (network namespaces and vde2, see
bench/README.md); --delay-ms adds a delay in the relay instead, for a quick look.
"""

import argparse
import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_bench import (CTRL_PGDN, CTRL_PGUP, DOWN, ENTER, ESC, F3, PGDN, PGUP, RIGHT,  # noqa
                       ROWS, Pty)


class Relay:
    """Forwards one listening port on the loopback to the server, counting trips."""

    def __init__(self, host, port, delay_s=0.0):
        self.target = (host, port)
        self.delay = delay_s
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.trips = []  # the time each trip began
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(self.target)
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            state = {"last": "server"}
            with self.lock:
                self.connections += 1
            threading.Thread(target=self._pump, args=(client, server, "client", state),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, "server", state),
                             daemon=True).start()

    def _pump(self, src, dst, side, state):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            if not data:
                for s in (src, dst):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                return
            with self.lock:
                if side == "client" and state["last"] != "client":
                    self.trips.append(time.perf_counter())
                state["last"] = side
            if self.delay:
                time.sleep(self.delay)
            try:
                dst.sendall(data)
            except OSError:
                return

    def count(self, since, until=None):
        with self.lock:
            return sum(1 for t in self.trips if t >= since and (until is None or t <= until))


class Bench:
    def __init__(self, args):
        self.args = args
        self.tapedex = os.path.join(os.path.abspath(args.build), "app", "tapedex")
        self.relay = Relay(args.host, args.port, args.delay_ms / 1000.0)
        self.database = f"host=127.0.0.1 port={self.relay.port} {args.database}"
        self.env = dict(os.environ)
        if args.schema:
            self.env["TAPEDEX_SCHEMA"] = args.schema

    def report(self, what, times, trips, idle):
        """The median time of the runs with their spread, and the median trips."""
        ms = [1000 * t for t in times]
        print(f"{what:<28} {statistics.median(ms):9.1f} ms ({min(ms):.1f}-{max(ms):.1f}) "
              f"{trips:6.1f} trips   (+{idle:.1f} idle)", flush=True)

    def start(self):
        p = Pty([self.tapedex, "--database", self.database], env=self.env)
        since = p.started
        p.send(ENTER + ENTER)
        elapsed, _ = p.quiet(0.3, p.started, marker=b" LINES")
        end = since + elapsed
        trips = self.relay.count(since, end)
        time.sleep(0.3)
        return p, elapsed, trips, self.relay.count(end)

    def press(self, p, key, quiet):
        sent = p.send(key)
        took, _ = p.quiet(quiet, sent)
        end = sent + took
        time.sleep(quiet)
        return took, self.relay.count(sent, end), self.relay.count(end)

    def keys(self, p, what, key, undo=None, before=None):
        got = []
        for _ in range(self.args.presses):
            if before:
                self.press(p, before, self.args.quiet)
            got.append(self.press(p, key, self.args.quiet))
            if undo:
                self.press(p, undo, self.args.quiet)
        self.report(what, [g[0] for g in got], statistics.median(g[1] for g in got),
                    statistics.median(g[2] for g in got))

    def run(self):
        starts = []
        for _ in range(self.args.starts):
            p, elapsed, trips, idle = self.start()
            p.close()
            starts.append((elapsed, trips, idle))
        self.report("start to first page", [s[0] for s in starts],
                    statistics.median(s[1] for s in starts),
                    statistics.median(s[2] for s in starts))
        before = self.relay.connections
        p, _, _, _ = self.start()
        for _ in range(ROWS - 6):
            self.press(p, DOWN, self.args.quiet)
        self.keys(p, "Down on the bottom line", DOWN)
        self.keys(p, "PgDn", PGDN)
        self.keys(p, "PgUp", PGUP)
        self.keys(p, "Ctrl-PgDn", CTRL_PGDN, undo=CTRL_PGUP)
        self.keys(p, "Ctrl-PgUp", CTRL_PGUP, undo=CTRL_PGDN)
        self.keys(p, "locator character", b"5", undo=CTRL_PGUP)
        self.press(p, ESC, 0.2)
        self.press(p, RIGHT, 0.2)
        self.press(p, ENTER, 0.3)
        self.keys(p, "F3 (list by year)", F3)
        self.keys(p, "opening the list (Enter)", ENTER, before=ESC)
        self.keys(p, "opening a video's form", ENTER, undo=ESC)
        # Ctrl-J is Ctrl-Enter where a terminal cannot send it: the form saved unchanged.
        self.keys(p, "a save (Ctrl-Enter)", b"\n", before=ENTER)
        p.close()
        print(f"connections of one station: {self.relay.connections - before}", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--host", required=True, help="the server's address")
    ap.add_argument("--port", type=int, default=5432)
    ap.add_argument("--database", required=True,
                    help="the rest of the connection string (dbname, user, ...)")
    ap.add_argument("--schema", help="TAPEDEX_SCHEMA for the collection")
    ap.add_argument("--delay-ms", type=float, default=0.0, help="added in the relay, each way")
    ap.add_argument("--starts", type=int, default=3)
    ap.add_argument("--presses", type=int, default=7)
    ap.add_argument("--quiet", type=float, default=0.15,
                    help="seconds without output that end an answer")
    Bench(ap.parse_args()).run()


if __name__ == "__main__":
    main()
