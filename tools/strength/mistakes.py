#!/usr/bin/env python3
"""What the moves of a strength-limited Tarq cost, next to its opponent's.

Reads the debug log of a cutechess-cli match (tools/strength/xmatch.sh with
DEBUG=1 and LOG=file), takes every game from the "position" commands the
engine under test was sent, scores each position before and after every
move with a full-strength Tarq at a fixed node count, and counts for each
side the moves that gave away 50-100, 100-300 and 300 or more centipawns,
among moves played while the game was still open (the side to move neither
four pawns up nor down).

    tools/strength/mistakes.py LOG NAME [--nodes N] [--engine PATH] [--show K]

NAME is the engine's name in the log (tarq-1400 for xmatch.sh 1400 ...).
--show K prints the K costliest moves of the engine under test with the
position before them, to be looked at on a board.
"""
import argparse
import re
import subprocess
import sys

MATE_CP = 2000   # a mate counts as this many centipawns
OPEN_CP = 400    # positions beyond this are decided: their moves are not counted
BANDS = ((50, 100, "inaccuracies"), (100, 300, "mistakes"), (300, 10**9, "blunders"))


def read_games(path, name):
    """Games as (start, moves, tested_plies): start is 'startpos' or 'fen ...',
    tested_plies the ply numbers the engine under test moved at."""
    pattern = re.compile(r">" + re.escape(name) + r"\((\d+)\): position (startpos|fen [^m]*?)(?: moves (.*))?$")
    current = {}  # engine instance -> [start, moves, plies]
    games = []
    with open(path, errors="replace") as f:
        for line in f:
            m = pattern.search(line.rstrip("\n"))
            if not m:
                continue
            instance, start, moves = m.group(1), m.group(2).strip(), (m.group(3) or "").split()
            game = current.get(instance)
            if game is None or game[0] != start or game[1] != moves[: len(game[1])] or len(moves) < len(game[1]):
                game = [start, moves, []]
                current[instance] = game
                games.append(game)
            game[1] = moves
            game[2].append(len(moves))
    return games


class Engine:
    def __init__(self, path, nodes):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.nodes = nodes
        self.send("uci")
        self.wait("uciok")
        self.send("setoption name Hash value 64")
        self.send("isready")
        self.wait("readyok")

    def send(self, text):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()

    def wait(self, word):
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("error: the analysing engine ended")
            if line.split() and line.split()[0] == word:
                return line

    def new_game(self):
        self.send("ucinewgame")

    def score(self, start, moves):
        """Centipawns for the side to move (mates as +-MATE_CP); None when the
        game is over in this position."""
        self.send("position " + start + (" moves " + " ".join(moves) if moves else ""))
        self.send("go nodes %d" % self.nodes)
        value = None
        while True:
            line = self.p.stdout.readline().strip()
            if not line:
                sys.exit("error: the analysing engine ended")
            words = line.split()
            if words[0] == "bestmove":
                return None if words[1] in ("NONE", "(none)", "0000") else value
            if words[0] == "info" and "score" in words:
                i = words.index("score")
                kind, number = words[i + 1], int(words[i + 2])
                value = number if kind == "cp" else (MATE_CP if number > 0 else -MATE_CP)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("log")
    ap.add_argument("name")
    ap.add_argument("--nodes", type=int, default=150000)
    ap.add_argument("--engine", default="build/tarq")
    ap.add_argument("--show", type=int, default=0)
    args = ap.parse_args()

    games = read_games(args.log, args.name)
    if not games:
        sys.exit("error: no games of %s in %s" % (args.name, args.log))
    engine = Engine(args.engine, args.nodes)
    counted = {True: 0, False: 0}
    bands = {True: [0] * len(BANDS), False: [0] * len(BANDS)}
    losses = {True: 0, False: 0}
    worst = []
    for start, moves, tested in games:
        engine.new_game()
        tested = set(tested)
        scores = [engine.score(start, moves[:i]) for i in range(len(moves) + 1)]
        for ply in range(len(moves)):
            before, after = scores[ply], scores[ply + 1]
            if before is None or abs(before) > OPEN_CP:
                continue
            after = 0 if after is None else after  # a stalemate; a mate given is scored by "before"
            cost = max(before + after, 0)
            side = ply in tested
            counted[side] += 1
            losses[side] += min(cost, MATE_CP)
            for k, (lo, hi, _) in enumerate(BANDS):
                if lo <= cost < hi:
                    bands[side][k] += 1
            if side:
                worst.append((cost, start, moves[:ply], moves[ply], before, -after))
    for side, who in ((True, args.name), (False, "opponent")):
        n = max(counted[side], 1)
        parts = ", ".join("%d %s (%.1f%%)" % (bands[side][k], label, 100.0 * bands[side][k] / n)
                          for k, (_, _, label) in enumerate(BANDS))
        print("%s: %d moves in open positions, %s; average cost %.0f cp a move"
              % (who, counted[side], parts, losses[side] / n))
    print("games: %d, scored at %d nodes a position" % (len(games), args.nodes))
    for cost, start, before, move, s0, s1 in sorted(worst, reverse=True)[: args.show]:
        print("%4d cp  %s: %s -> %s  (position %s moves %s)"
              % (cost, move, s0, s1, start, " ".join(before)))


if __name__ == "__main__":
    main()
