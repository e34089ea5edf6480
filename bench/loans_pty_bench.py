#!/usr/bin/env python3
"""The lists of lending, measured as a user waits for them in an 80 x 25 pseudo-terminal.

On a collection made with loans (tapedex-gen DIR --videos N --loans L), times as medians
with their spread, by turns so that both sides of a pair see the same load:

- the first page of the list of tapes out (F5 in the list by tape) beside the first page
  of the list by tape itself (Enter on its item of the menu), each from the key to the
  last byte of the page;
- F4 on a video whose tape is not out, to the last byte of the lend form.

    bench/loans_pty_bench.py --build build --dir /tmp/tapedex-bench/1000000-loans [--runs 15]

The collection is only read: every window is left with Esc, nothing is saved.
"""

import argparse
import os
import statistics
import subprocess
import sys

# The harness is borrowed from pty_bench.py, without leaving its bytecode in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_bench import ENTER, ESC, Pty  # noqa: E402

DOWN = b"\x1b[B"
F4 = b"\x1bOS"
F5 = b"\x1b[15~"
QUIET = 0.05


def spread(values):
    """Median, first and third quartile, in milliseconds."""
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return statistics.median(values) * 1000, q[0] * 1000, q[2] * 1000


def line(what, values):
    med, q1, q3 = spread(values)
    print(f"{what:<44} median {med:8.2f} ms   quartiles {q1:8.2f} - {q3:8.2f} ms", flush=True)
    return med


class LoansBench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.tapedex = os.path.join(self.build, "app", "tapedex")
        self.ext = os.path.join(self.build, "tools", "tapedex")
        self.dir = os.path.abspath(args.dir)

    def sql(self, db, query):
        out = subprocess.run(["sqlite3", "-cmd", f".load {self.ext}", db, query], check=True,
                             capture_output=True, text=True, cwd=self.dir).stdout
        return [row.split("|") for row in out.splitlines()]

    def downs_to_a_tape_not_out(self):
        """How many lines down the list by tape the first video of a tape not out is."""
        videos = self.sql("VIDEO.DAT", "SELECT ALPHA, TAPENUM, DUP FROM VIDEO ORDER BY ALPHA, "
                          "TAPENUM, DUP, TIME, RECNO LIMIT 200")
        out = {tuple(r) for r in self.sql(
            "LOAN.DAT", "SELECT ALPHA, TAPENUM, DUP FROM LOAN WHERE SHUT = 0 ORDER BY ALPHA, "
            "TAPENUM, DUP LIMIT 400")}
        for n, tape in enumerate(videos):
            if tuple(tape) not in out:
                return n
        sys.exit("no tape that is not out among the first 200 videos")

    def press(self, p, key, undo=None):
        t, _ = p.quiet(QUIET, p.send(key))
        if undo:
            p.quiet(QUIET, p.send(undo))
        return t

    def run(self):
        p = Pty([self.tapedex, "-C", self.dir])
        p.send(ENTER + ENTER)
        p.quiet(0.3, p.started, marker=b" LINES")
        video_list, tapes_out = [], []
        for _ in range(self.args.runs):
            # Esc: from the list back to its menu; Enter there opens the list again.
            p.quiet(QUIET, p.send(ESC))
            video_list.append(self.press(p, ENTER))
            tapes_out.append(self.press(p, F5, ESC))
        downs = self.downs_to_a_tape_not_out()
        for _ in range(downs):
            p.quiet(QUIET, p.send(DOWN))
        lend_form = [self.press(p, F4, ESC) for _ in range(self.args.runs)]
        p.close()
        # The first opening finds nothing kept of borrowers' names and first titles.
        print(f"{'F5: the first opening alone':<44} {tapes_out[0] * 1000:8.2f} ms", flush=True)
        ours = line("F5: first page of the tapes out", tapes_out)
        peer = line("Enter: first page of the list by tape", video_list)
        print(f"{'ratio tapes out / list by tape':<44} {ours / peer:5.2f}")
        line(f"F4: the lend form ({downs} lines down)", lend_form)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build", help="the build directory")
    ap.add_argument("--dir", required=True, help="a collection made by tapedex-gen --loans")
    ap.add_argument("--runs", type=int, default=15, help="presses of each key")
    LoansBench(ap.parse_args()).run()


if __name__ == "__main__":
    main()
