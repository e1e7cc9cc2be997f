#!/usr/bin/env python3
"""How well the win/draw/loss figures of a Tarq foretell its games.

Reads the debug log of a cutechess-cli match in which Tarq printed "wdl"
(tools/strength/xmatch.sh with DEBUG=1, LOG=file, PGN=file and
TARQ_OPTIONS=option.UCI_ShowWDL=true) and the match's PGN. For each move
Tarq played, the last "wdl W D L" it printed gives an expected score,
(W + D / 2) / 1000; the moves are put in bands of expected score and each
band's average expected score is set against the score Tarq made in those
games.

    tools/strength/wdl_check.py LOG PGN NAME [--from-ply N]

NAME is Tarq's name in the log and the PGN (tarq-1670 for xmatch.sh 1670
...). --from-ply leaves out the moves before that ply of the game (the
opening, where the figures all sit near the middle).
"""
import argparse
import re
import sys

BANDS = [(0.0, 0.1), (0.1, 0.3), (0.3, 0.45), (0.45, 0.55), (0.55, 0.7), (0.7, 0.9), (0.9, 1.01)]


def side_of(start, plies):
    """'w' or 'b': who is to move after `plies` plies from `start`."""
    first = "w" if start == "startpos" else start.split()[2]
    return first if plies % 2 == 0 else ("b" if first == "w" else "w")


def read_log(path, name):
    """Games as (start, tarq_colour, [(ply, expected score)])."""
    tag = re.escape(name) + r"\((\d+)\)"
    position = re.compile(">" + tag + r": position (startpos|fen [^m]*?)(?: moves (.*))?$")
    info = re.compile("<" + tag + r": info .* wdl (\d+) (\d+) (\d+) ")
    bestmove = re.compile("<" + tag + r": bestmove ")
    state = {}  # instance -> [start, plies, last expected score, game]
    games = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = position.search(line)
            if m:
                instance, start = m.group(1), m.group(2).strip()
                plies = len((m.group(3) or "").split())
                s = state.get(instance)
                if s is None or s[0] != start or plies < s[1]:
                    game = [start, side_of(start, plies), []]
                    games.append(game)
                    s = state[instance] = [start, plies, None, game]
                s[1], s[2] = plies, None
                continue
            m = info.search(line)
            if m and m.group(1) in state:
                w, d = int(m.group(2)), int(m.group(3))
                state[m.group(1)][2] = (w + d / 2) / 1000
                continue
            m = bestmove.search(line)
            if m and m.group(1) in state:
                s = state[m.group(1)]
                if s[2] is not None:
                    s[3][2].append((s[1], s[2]))
    return games


def read_pgn(path, name):
    """{(start, tarq colour): Tarq's score in the game}; openings played
    more than once with the same colours are left out."""
    results, seen = {}, set()
    for game in open(path, errors="replace").read().split("[Event ")[1:]:
        tags = dict(re.findall(r'\[(\w+) "([^"]*)"\]', game))
        fen = tags.get("FEN")
        start = "startpos" if fen is None else "fen " + fen
        colour = "w" if tags["White"] == name else "b"
        score = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}.get(tags["Result"])
        if score is None:
            continue
        key = (start, colour)
        if key in seen:
            results.pop(key, None)
            continue
        seen.add(key)
        results[key] = score if colour == "w" else 1 - score
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("log")
    ap.add_argument("pgn")
    ap.add_argument("name")
    ap.add_argument("--from-ply", type=int, default=0)
    args = ap.parse_args()
    results = read_pgn(args.pgn, args.name)
    sums = [[0, 0.0, 0.0] for _ in BANDS]  # moves, expected, made
    games = 0
    for start, colour, moves in read_log(args.log, args.name):
        # Positions the log gives in full ("fen ... w - - 0 1") match the tag.
        key = (start, colour)
        if key not in results:
            continue
        games += 1
        for ply, expected in moves:
            if ply < args.from_ply:
                continue
            for k, (lo, hi) in enumerate(BANDS):
                if lo <= expected < hi:
                    sums[k][0] += 1
                    sums[k][1] += expected
                    sums[k][2] += results[key]
    if games == 0:
        sys.exit("error: no game of %s found in both files" % args.name)
    print("%d games; expected score band: moves, average expected, average made" % games)
    for (lo, hi), (n, e, s) in zip(BANDS, sums):
        if n:
            print("  %.2f-%.2f: %5d  %.3f  %.3f" % (lo, min(hi, 1.0), n, e / n, s / n))


if __name__ == "__main__":
    main()
