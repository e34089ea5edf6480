#!/usr/bin/env python3
"""What a user waits for, measured in an 80 x 25 pseudo-terminal.

Starts tapedex on a generated collection and times, as medians over several runs, the
start up to the first page of the list by tape, the keys of a list (Down on the bottom
line, PgDn, Ctrl-PgDn, a locator character, F3), a whole listing by description to a
file, and a start after one key of VIDEO was dropped. Each figure stands beside its peer
measured in the same run: the sqlite3 tool (with the project's extension loaded) doing
the same reads, and `less` paging a text dump of the same list; and a character typed
in the word search of the list (Ctrl-F) beside a LIKE scan of the same word. The part
`words` (not run unless named) times the word index's remaking and its cost on writes.

    bench/pty_bench.py --build build --dir /tmp/tapedex-bench/100000 [--runs 7]

The collection is never written to: the runs that drop a key work on a copy made in a
scratch directory next to it (--scratch), removed at the end.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
HERE = os.path.dirname(os.path.abspath(__file__))

DOWN = b"\x1b[B"
RIGHT = b"\x1b[C"
PGDN = b"\x1b[6~"
PGUP = b"\x1b[5~"
CTRL_PGDN = b"\x1b[6;5~"
CTRL_PGUP = b"\x1b[5;5~"
F3 = b"\x1bOR"
ESC = b"\x1b"
BACKSPACE = b"\x7f"
ENTER = b"\r"
CTRL_F = b"\x06"


class Pty:
    """A child process on the slave side of a fresh 80 x 25 pseudo-terminal."""

    def __init__(self, argv, cwd=None, env=None):
        self.started = time.perf_counter()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                # Raw from the start, so keys typed ahead arrive as the program will read
                # them (a cooked line discipline would turn CR into LF).
                mode = termios.tcgetattr(0)
                mode[0] &= ~(termios.ICRNL | termios.IXON)
                mode[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN)
                termios.tcsetattr(0, termios.TCSANOW, mode)
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, env or os.environ)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.started = time.perf_counter()
        self.screen = bytearray()
        self.ended = False

    def send(self, data):
        os.write(self.fd, data)
        return time.perf_counter()

    def _read(self, timeout):
        """Output within `timeout` seconds: (bytes, time of arrival), b"" at the end."""
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return None, None
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        now = time.perf_counter()
        if not data:
            self.ended = True
        self.screen += data
        del self.screen[:-200000]
        return data, now

    def quiet(self, quiet_s, since, marker=None, limit_s=600.0):
        """Reads until nothing comes for `quiet_s` (after `marker` was seen, if given).
        Returns (seconds from `since` to the last byte, bytes read)."""
        last, count, seen = since, 0, marker is None
        window = b""
        deadline = time.perf_counter() + limit_s
        while time.perf_counter() < deadline:
            data, at = self._read(quiet_s if seen else 1.0)
            if data is None:
                if seen:
                    break
                continue
            if not data:
                break
            last, count = at, count + len(data)
            if not seen:
                window = (window + data)[-4096:]
                seen = marker in window
        return last - since, count

    def close(self):
        if not self.ended:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def run_to_end(argv, cwd=None):
    """Whole-process time of a command in the pseudo-terminal, up to its end of output."""
    p = Pty(argv, cwd)
    count = 0
    while True:
        data, _ = p._read(60)
        if not data:
            break
        count += len(data)
    os.waitpid(p.pid, 0)
    elapsed = time.perf_counter() - p.started
    os.close(p.fd)
    return elapsed, count


def timed(argv, cwd=None):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def parse_cores(text):
    """"11-14" or "1,3,5-6" as a set of core numbers."""
    cores = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cores.update(range(int(low), int(high or low) + 1))
    return cores


def median(values):
    return statistics.median(values) if values else float("nan")


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.tapedex = os.path.join(self.build, "app", "tapedex")
        self.ext = os.path.join(self.build, "tools", "tapedex")
        self.dir = os.path.abspath(args.dir)
        self.rows = []

    def report(self, what, ours, peer_name="", peer=None, unit="ms"):
        """One line: our median, the peer's, and the median of the paired ratios with
        their spread (lowest to highest). `ours` and `peer` are lists taken in pairs (the
        i-th of each under the same load), or single values."""
        ours = ours if isinstance(ours, list) else [ours]
        scale = 1000.0 if unit == "ms" else 1.0

        def fig(values):
            m = median(values) * scale
            if len(values) < 2:
                return f"{m:10.2f} {unit:<4}{'':17}"
            return (f"{m:10.2f} {unit:<4} ({min(values) * scale:.2f}-"
                    f"{max(values) * scale:.2f})").ljust(33)

        line = f"{what:<34} {fig(ours)}"
        if peer is not None:
            peer = peer if isinstance(peer, list) else [peer] * len(ours)
            ratios = [o / p for o, p in zip(ours, peer) if o and p]
            line += f" {peer_name:<30} {fig(peer)}"
            if ratios:
                line += f" ratio {median(ratios):5.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
        print(line, flush=True)
        self.rows.append((what, ours, peer_name, peer, unit))

    def sqlite(self, db, sql, cwd=None):
        return ["sqlite3", "-cmd", f".load {self.ext}", db, sql]

    # -- start ---------------------------------------------------------------------

    def start_list(self, directory, marker=b" LINES", quiet=0.15, extra=b""):
        """tapedex started with Enter Enter typed ahead: the time from exec to the last
        byte of the first page of the list by tape."""
        p = Pty([self.tapedex, "-C", directory])
        p.send(ENTER + ENTER + extra)
        elapsed, _ = p.quiet(quiet, p.started, marker=marker)
        return p, elapsed

    def measure_start(self):
        """Each start beside the sqlite3 tool printing the rows of the same first page:
        the list's 20 videos with their rating and type texts, and the record count."""
        ours, peer = [], []
        sql = ".read " + os.path.join(HERE, "list20.sql")
        for _ in range(self.args.runs):
            p, t = self.start_list(self.dir)
            p.close()
            ours.append(t)
            peer.append(run_to_end(self.sqlite("VIDEO.DAT", sql), cwd=self.dir)[0])
        self.report("start to first page", ours, "sqlite3 CLI, same 20 joined rows", peer)

    # -- keys of a list --------------------------------------------------------------

    @staticmethod
    def press(p, key, undo=None, quiet=0.05):
        """One press: (seconds to the last byte of the answer, its bytes); then `undo`."""
        t, n = p.quiet(quiet, p.send(key))
        if undo:
            p.quiet(quiet, p.send(undo))
        return t, n

    def key_runs(self, p, key, undo=None, runs=None, quiet=0.05):
        got = [self.press(p, key, undo, quiet) for _ in range(runs or self.args.keys)]
        return median([t for t, _ in got]), median([n for _, n in got])

    def less_dump(self, path):
        """A text dump of the list by tape, one line per video as the list shows it."""
        sql = ("SELECT printf('%s%06d%s %8d %-60.60s', ALPHA, TAPENUM, DUP, TIME, TITLE) "
               "FROM VIDEO ORDER BY ALPHA, TAPENUM, DUP, TIME, RECNO")
        with open(path, "wb") as out:
            subprocess.run(self.sqlite(os.path.join(self.dir, "VIDEO.DAT"), sql), check=True,
                           stdout=out)

    def paired_runs(self, ours, peer, key, peer_key, undo=None, peer_undo=None, quiet=0.05):
        """Presses `key` in tapedex and `peer_key` in the peer by turns, so that both see
        the same load on the machine: (times, bytes) of each, press by press."""
        mine, theirs = [], []
        for _ in range(self.args.keys):
            mine.append(self.press(ours, key, undo, quiet))
            theirs.append(self.press(peer, peer_key, peer_undo, quiet))
        return tuple(([t for t, _ in got], [n for _, n in got]) for got in (mine, theirs))

    def measure_keys(self, scratch):
        dump = os.path.join(scratch, "list.txt")
        self.less_dump(dump)
        env = dict(os.environ, LESS="", LESSHISTFILE="-")
        q = Pty(["less", dump], env=env)
        q.quiet(0.15, q.started)
        for _ in range(ROWS):
            q.quiet(0.03, q.send(b"j"))
        p, _ = self.start_list(self.dir)
        for _ in range(ROWS - 6):
            p.quiet(0.03, p.send(DOWN))
        down, l_down = self.paired_runs(p, q, DOWN, b"j")
        pgdn, l_pgdn = self.paired_runs(p, q, PGDN, b" ")
        end, l_end = self.paired_runs(p, q, CTRL_PGDN, b"G", undo=CTRL_PGUP, peer_undo=b"g")
        locator, l_find = self.paired_runs(p, q, b"5", b"/5\r", undo=CTRL_PGUP, peer_undo=b"g")
        q.send(b"q")
        q.close()
        # F3 switches the order of the list by year.
        p.quiet(0.1, p.send(ESC))
        p.quiet(0.1, p.send(RIGHT))
        p.quiet(0.15, p.send(ENTER))
        f3 = [self.press(p, F3) for _ in range(self.args.keys)]
        p.close()
        f3 = ([t for t, _ in f3], [n for _, n in f3])

        self.report("Down on the bottom line", down[0], "less, j", l_down[0])
        self.report("  bytes written", median(down[1]), "less, j", median(l_down[1]), unit="B")
        self.report("PgDn", pgdn[0], "less, space", l_pgdn[0])
        self.report("  bytes written", median(pgdn[1]), "less, space", median(l_pgdn[1]), unit="B")
        self.report("Ctrl-PgDn", end[0], "less, G", l_end[0])
        self.report("  bytes written", median(end[1]), "less, G", median(l_end[1]), unit="B")
        self.report("locator character", locator[0], "less, /5 Enter", l_find[0])
        self.report("  bytes written", median(locator[1]), "less, /5 Enter", median(l_find[1]), unit="B")
        self.report("F3 (order of the list by year)", f3[0], "", None)
        self.report("  bytes written", median(f3[1]), "", None, unit="B")

    # -- the word search -------------------------------------------------------------

    def measure_find(self):
        """A character typed in the search of the list (Ctrl-F) to the results settled,
        for a selective word and for the broadest one-letter start, each beside the same
        word as a LIKE scan over title and description in the sqlite3 tool."""
        p, _ = self.start_list(self.dir)
        p.quiet(0.3, p.send(CTRL_F))
        for word in self.args.find_words.split(","):
            for ch in word[:-1].encode():
                p.quiet(0.3, p.send(bytes([ch])))
            got = [self.press(p, word[-1:].encode(), BACKSPACE, 0.1)[0]
                   for _ in range(self.args.keys)]
            for _ in word[:-1]:
                p.quiet(0.3, p.send(BACKSPACE))
            sql = (f"SELECT count(*) FROM VIDEO WHERE TITLE LIKE '%{word}%' "
                   f"OR DESCRIPTION LIKE '%{word}%'")
            likes = [run_to_end(self.sqlite("VIDEO.DAT", sql), cwd=self.dir)[0]
                     for _ in range(self.args.runs)]
            self.report(f"search, last key of '{word}'", median(got), "sqlite3 CLI, LIKE scan",
                        median(likes))
            print(f"  spread {min(got) * 1000:.2f}-{max(got) * 1000:.2f} ms, LIKE "
                  f"{min(likes) * 1000:.0f}-{max(likes) * 1000:.0f} ms", flush=True)
        p.close()

    # -- a whole listing -----------------------------------------------------------

    def listing_once(self, name):
        """The listing by description, every title up to Z, into `name` in the
        collection's directory; (seconds, bytes)."""
        path = os.path.join(self.dir, name)
        if os.path.exists(path):
            os.unlink(path)
        p = Pty([self.tapedex, "-C", self.dir], cwd=self.dir)
        p.quiet(0.15, p.started)
        p.send(b"R" + ENTER)
        p.quiet(0.1, time.perf_counter())
        p.send(name.encode() + ENTER + DOWN + DOWN + ENTER)
        p.quiet(0.1, time.perf_counter())
        p.send(ENTER + b"Z" + ENTER)
        p.quiet(0.1, time.perf_counter())
        t0 = p.send(ENTER)
        # Done when the file ends with a page's form feed and stops growing.
        last_size, stable, done_at = -1, 0, t0
        deadline = t0 + 3600
        while stable < 5:
            if time.perf_counter() > deadline:
                p.close()
                raise RuntimeError("the listing did not end within an hour")
            p._read(0.02)
            try:
                size = os.path.getsize(path)
            except OSError:
                size = -1
            if size == last_size and size > 0:
                with open(path, "rb") as f:
                    f.seek(max(size - 2, 0))
                    tail = f.read()
                stable = stable + 1 if tail.endswith(b"\f\r") else 0
            else:
                stable, last_size, done_at = 0, size, time.perf_counter()
        p.close()
        os.unlink(path)
        return done_at - t0, last_size

    def listing_peer(self, out):
        """The same rows with the same five lookups and the actors, through sqlite3."""
        db = os.path.join(self.dir, "VIDEO.DAT")
        attach = "".join(f"ATTACH '{os.path.join(self.dir, f)}.DAT' AS {f};"
                         for f in ("STATUS", "SPEED", "RATING", "COLOR", "TYPE", "ACTORS"))

        def actor(n):
            return (f"(SELECT trim(LASTN) || ',' || trim(FIRSTN) FROM ACTORS.ACTORS "
                    f"WHERE ACTORSNUM = v.STAR{n})")
        sql = (attach + "\n.output " + out + "\n" +
               "SELECT printf('%7s%s%06d%s %8d/%04d %-68s %8d %4d %3s %-5s %15s   %4s  %3s', "
               "'', ALPHA, TAPENUM, DUP, TIME, LOCATION, TITLE, LENGTH, YEAR, "
               "(SELECT SPEEDDESC FROM SPEED.SPEED s WHERE s.SPEEDNUM = v.SPEEDNUM), "
               "(SELECT RATEDESC FROM RATING.RATING r WHERE r.RATENUM = v.RATENUM), "
               "(SELECT TYPEDESC FROM TYPE.TYPE t WHERE t.TYPENUM = v.TYPENUM), "
               "(SELECT STATUSDESC FROM STATUS.STATUS s WHERE s.STATUSNUM = v.STATUSNUM), "
               "(SELECT COLORDESC FROM COLOR.COLOR c WHERE c.COLORNUM = v.COLORNUM)), "
               f"{actor(1)}, {actor(2)}, {actor(3)}, {actor(4)}, DESCRIPTION "
               "FROM main.VIDEO v ORDER BY TITLE, RECNO;\n")
        start = time.perf_counter()
        subprocess.run(["sqlite3", "-cmd", f".load {self.ext}", db], input=sql.encode(),
                       check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        size = os.path.getsize(out)
        os.unlink(out)
        return elapsed, size

    def measure_listing(self, scratch):
        ours, peer = [], []
        for i in range(self.args.listing_runs):
            ours.append(self.listing_once(f"bench{os.getpid()}.txt"))
            peer.append(self.listing_peer(os.path.join(scratch, "peer.txt")))
        self.report("listing by description, time", [t for t, _ in ours],
                    "sqlite3 CLI, same rows+lookups", [t for t, _ in peer], unit="s")
        self.report("  MB/s", [n / t / 1e6 for t, n in ours], "sqlite3 CLI",
                    [n / t / 1e6 for t, n in peer], unit="MB/s")
        self.report("  size", ours[0][1] / 1e6, "sqlite3 CLI", peer[0][1] / 1e6, unit="MB")

    # -- a start that rebuilds keys ------------------------------------------------

    def measure_rebuild(self, scratch):
        copy = os.path.join(scratch, "collection")
        shutil.copytree(self.dir, copy, ignore=shutil.ignore_patterns("*.txt", "*-wal",
                                                                      "*-shm"))
        video = os.path.join(copy, "VIDEO.DAT")
        key = self.args.drop_key
        create = subprocess.run(
            ["sqlite3", video, f"SELECT sql FROM sqlite_schema WHERE name = '{key}'"],
            check=True, capture_output=True, text=True).stdout.strip()
        drop = f'DROP INDEX "{key}"'
        ours, made, reindex = [], [], []
        for _ in range(self.args.rebuild_runs):
            subprocess.run(self.sqlite(video, drop), check=True)
            made.append(timed(self.sqlite(video, create)))
            subprocess.run(self.sqlite(video, drop), check=True)
            p, t = self.start_list(copy, quiet=0.3)
            p.close()
            ours.append(t)
            reindex.append(timed(self.sqlite(video, "REINDEX VIDEO")))
        self.report(f"start, {key} dropped", ours, f"CREATE INDEX {key}", made, unit="s")
        self.report("", ours, "REINDEX VIDEO", reindex, unit="s")
        if self.args.full_rebuild:
            full = []
            for _ in range(max(1, self.args.rebuild_runs // 2)):
                subprocess.run(self.sqlite(video, "UPDATE tapedex_meta SET value = 'old' "
                                                  "WHERE name = 'keys'"), check=True)
                p, t = self.start_list(copy, quiet=0.3)
                p.close()
                full.append(t)
            self.report("start, every key rebuilt", full, "REINDEX VIDEO",
                        reindex[:len(full)], unit="s")

    # -- the word index: its making and its cost on writes ---------------------------

    def measure_words(self, scratch):
        """In a copy of the collection: a start that remakes the word index of VIDEO.DAT
        (its fold version marked stale) beside FTS5's own 'rebuild' of the same index in
        the sqlite3 tool; then an add, a put and a delete of a video, each its own
        transaction as the program writes them, with the index's triggers and without."""
        copy = os.path.join(scratch, "words")
        shutil.copytree(self.dir, copy, ignore=shutil.ignore_patterns("*.txt", "*-wal",
                                                                      "*-shm"))
        video = os.path.join(copy, "VIDEO.DAT")
        stale = "UPDATE tapedex_meta SET value = 'stale' WHERE name = 'words'"
        rebuild = "INSERT INTO tapedex_words(tapedex_words) VALUES('rebuild')"
        ours, peer = [], []
        for _ in range(self.args.rebuild_runs):
            subprocess.run(self.sqlite(video, stale), check=True)
            p, t = self.start_list(copy, quiet=0.3)
            p.close()
            ours.append(t)
            peer.append(timed(self.sqlite(video, rebuild)))
        self.report("start, word index remade", ours, "FTS5 'rebuild'", peer, unit="s")
        cols = subprocess.run(["sqlite3", video, "SELECT name FROM pragma_table_info('VIDEO') "
                               "WHERE name <> 'RECNO'"], check=True, capture_output=True,
                              text=True).stdout.split()
        names = ", ".join(f'"{c}"' for c in cols)
        n = self.args.write_runs
        base = 1 << 30  # record numbers of their own, above the collection's
        steps = {
            "add": [f'INSERT INTO VIDEO("RECNO", {names}) SELECT {base + i}, {names} FROM '
                    f'VIDEO WHERE "RECNO" = {1 + i};' for i in range(n)],
            "put": [f'UPDATE VIDEO SET "TITLE" = \'Put \' || "TITLE", "DESCRIPTION" = '
                    f'\'changed words\' WHERE "RECNO" = {base + i};' for i in range(n)],
            "delete": [f'DELETE FROM VIDEO WHERE "RECNO" = {base + i};' for i in range(n)],
        }
        triggers = subprocess.run(
            ["sqlite3", video, "SELECT sql || ';' FROM sqlite_schema WHERE type = 'trigger' "
             "AND name LIKE 'tapedex_words_%'"], check=True, capture_output=True,
            text=True).stdout
        drop = "".join(f"DROP TRIGGER {t};" for t in
                       ("tapedex_words_add", "tapedex_words_delete", "tapedex_words_change"))
        times = {}
        for indexed in (True, False, True, False):
            if not indexed:
                subprocess.run(self.sqlite(video, drop), check=True)
            for what, sql in steps.items():
                t = timed(self.sqlite(video, "PRAGMA synchronous = FULL;" + "".join(sql)))
                times.setdefault((what, indexed), []).append(t / n)
            if not indexed:
                subprocess.run(self.sqlite(video, triggers), check=True)
        for what in steps:
            self.report(f"{what} of a video, word index kept", times[(what, True)],
                        "the same without the index", times[(what, False)])

    def run(self):
        os.makedirs(self.args.scratch, exist_ok=True)
        scratch = tempfile.mkdtemp(prefix=f"pty-bench-{os.getpid()}-", dir=self.args.scratch)
        try:
            parts = self.args.only.split(",") if self.args.only else [
                "start", "keys", "find", "listing", "rebuild"]
            if self.args.cores:
                os.sched_setaffinity(0, parse_cores(self.args.cores))
            # Both programs and their peers are children of this one: they share its cores.
            cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
            print(f"collection {self.dir}, {self.args.runs} runs, cores {cores}; medians "
                  "(lowest-highest), ratios of pairs taken under the same load", flush=True)
            if "start" in parts:
                self.measure_start()
            if "keys" in parts:
                self.measure_keys(scratch)
            if "find" in parts:
                self.measure_find()
            if "listing" in parts:
                self.measure_listing(scratch)
            if "rebuild" in parts:
                self.measure_rebuild(scratch)
            if "words" in parts:
                self.measure_words(scratch)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build", help="the build directory")
    ap.add_argument("--dir", required=True, help="a collection made by tapedex-gen")
    ap.add_argument("--runs", type=int, default=7, help="runs of each start")
    ap.add_argument("--keys", type=int, default=15, help="presses of each key")
    ap.add_argument("--listing-runs", type=int, default=3)
    ap.add_argument("--rebuild-runs", type=int, default=3)
    ap.add_argument("--drop-key", default="YEAR_KEY")
    ap.add_argument("--full-rebuild", action="store_true",
                    help="also a start that rebuilds every key")
    ap.add_argument("--scratch", default=tempfile.gettempdir(),
                    help="where the copy for the rebuild runs is made")
    ap.add_argument("--find-words", default="57,s",
                    help="comma-separated words typed in the word search")
    ap.add_argument("--cores", help="run on these cores only, e.g. 11-14 (default: as started)")
    ap.add_argument("--write-runs", type=int, default=200,
                    help="videos added, put and deleted by the words part")
    ap.add_argument("--only", help="comma-separated: start,keys,find,listing,rebuild,words")
    Bench(ap.parse_args()).run()


if __name__ == "__main__":
    main()
