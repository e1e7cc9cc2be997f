#!/usr/bin/env python3
"""Balanced start positions for engine matches, made with the engine itself.

Each position comes from a few random legal plies from the start position
(the legal moves are read from the engine's "perft 1"), kept only when a
short search finds it roughly level, and written as an EPD line (the FEN of
the engine's "d", without the clocks). The same seed gives the same file.

    tools/openings/make_openings.py build/tarq 2000 > /tmp/openings.epd
    tools/openings/make_openings.py build/tarq 2000 --plies 8 --margin 60 --seed 7
"""
import argparse
import random
import subprocess
import sys


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.p.stdout.readline()  # the start line

    def ask(self, commands, last):
        """Sends the commands and returns the lines up to one starting with `last`."""
        self.p.stdin.write(commands)
        self.p.stdin.flush()
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.rstrip("\r\n")
            lines.append(line)
            if line.startswith(last):
                return lines

    def close(self):
        self.p.stdin.write("quit\n")
        self.p.stdin.flush()
        self.p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("engine")
    ap.add_argument("count", type=int)
    ap.add_argument("--plies", type=int, default=8, help="random plies from the start (default 8)")
    ap.add_argument("--margin", type=int, default=60, help="largest |score| in centipawns kept (default 60)")
    ap.add_argument("--depth", type=int, default=8, help="depth of the check search (default 8)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    engine = Engine(args.engine)
    seen = set()
    while len(seen) < args.count:
        moves = []
        for _ in range(args.plies):
            position = "position startpos moves " + " ".join(moves) + "\n"
            out = engine.ask(position + "perft 1\n", "Nodes/second")
            legal = [line.split(" : ")[0] for line in out if " : " in line and not line.startswith(("Total", "Nodes"))]
            if not legal:
                break
            moves.append(rng.choice(legal))
        else:
            position = "position startpos moves " + " ".join(moves) + "\n"
            out = engine.ask(position + "go depth %d\n" % args.depth, "bestmove")
            scores = [line.split(" score ")[1].split() for line in out if " score " in line]
            if not scores or scores[-1][0] != "cp" or abs(int(scores[-1][1])) > args.margin:
                continue
            fen = [line for line in engine.ask("d\n", "Checkers:") if line.startswith("Fen: ")][0][5:]
            epd = " ".join(fen.split()[:4])
            if epd not in seen:
                seen.add(epd)
                print(epd, flush=True)
    engine.close()


if __name__ == "__main__":
    sys.exit(main())
