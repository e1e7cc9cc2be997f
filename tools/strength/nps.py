#!/usr/bin/env python3
"""Nodes per second of UCI engines, measured side by side.

    tools/strength/nps.py ENGINE [ENGINE...] [--movetime MS] [--rounds N]
                          [--hash MB] [--threads N] [--fen FEN ...]
                          [--option NAME=VALUE ...]

Every engine searches the same positions (eight middlegame and endgame
positions unless --fen is given) for --movetime milliseconds each; the
engines take turns position by position, so a change in the machine's load
falls on all of them alike. Each engine's figure is its total nodes over its
total search time, from the last "info ... nodes ... time ..." line of each
search; the last column is the ratio to the first engine. --option sets a
UCI option in every engine (EvalFile=net.tqnn, to compare builds on one
net). --rounds repeats the whole run and also prints the best round of each
engine.
"""

import argparse
import subprocess
import sys

POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
]


class Engine:
    def __init__(self, path, hash_mb, threads, options):
        self.path = path
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send(f"setoption name Hash value {hash_mb}")
        self.send(f"setoption name Threads value {threads}")
        for o in options:
            name, _, value = o.partition("=")
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, word):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit(f"error: {self.path} ended before '{word}'")
            if line.split()[:1] == [word]:
                return line

    def search(self, fen, movetime):
        """Nodes and milliseconds of one search."""
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.send(f"go movetime {movetime}")
        nodes = ms = 0
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit(f"error: {self.path} ended during a search")
            words = line.split()
            if words[:1] == ["bestmove"]:
                return nodes, ms
            if words[:1] == ["info"] and "nodes" in words and "time" in words:
                nodes = int(words[words.index("nodes") + 1])
                ms = int(words[words.index("time") + 1])

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=10)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("engines", nargs="+")
    ap.add_argument("--movetime", type=int, default=1500)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--fen", action="append")
    ap.add_argument("--option", action="append", default=[])
    args = ap.parse_args()
    fens = args.fen or POSITIONS

    engines = [Engine(p, args.hash, args.threads, args.option) for p in args.engines]
    totals = [[0, 0] for _ in engines]
    best = [0.0 for _ in engines]
    for r in range(args.rounds):
        this = [[0, 0] for _ in engines]
        for fen in fens:
            for i, e in enumerate(engines):
                n, ms = e.search(fen, args.movetime)
                this[i][0] += n
                this[i][1] += ms
        for i in range(len(engines)):
            totals[i][0] += this[i][0]
            totals[i][1] += this[i][1]
            best[i] = max(best[i], this[i][0] * 1000 / max(this[i][1], 1))
    for e in engines:
        e.close()

    base = totals[0][0] / max(totals[0][1], 1)
    for i, p in enumerate(args.engines):
        nps = totals[i][0] * 1000 / max(totals[i][1], 1)
        line = f"{p}: {nps:,.0f} nodes/s, ratio {nps / 1000 / base:.3f}"
        if args.rounds > 1:
            line += f", best round {best[i]:,.0f}"
        print(line)


if __name__ == "__main__":
    main()
