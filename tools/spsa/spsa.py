#!/usr/bin/env python3
"""SPSA tuning of Tarq's search constants, in games.

Each iteration perturbs every chosen tunable by +-c_k at once (the signs
drawn at random), plays game pairs between the engine set to theta + c_k*D
and the one set to theta - c_k*D (each opening with both colours), and moves
theta along the result:

    theta_i += a_k * (W - L) / (c_k,i * D_i)        then clamped to the range

with W - L counted from the plus side. The schedule is the usual one:

    c_k,i = step_i * (N / k)^gamma           (the step at the last iteration)
    a_k,i = r_end * step_i^2 * ((A + N) / (A + k))^alpha,   A = N / 10

so r_end = a_N / c_N^2 is the learning rate at the end, independent of the
parameter's scale. The names, defaults, ranges and steps come from the
registry (src/search/tunables.h); the engine must be a tuning build
(cmake -DTARQ_TUNING=ON), where each tunable is a UCI option. Games go
through fastchess on PATH, which this script never builds or fetches, with
Tarq behind a filter that drops the CR of its CR LF lines; they are
adjudicated (a draw at a level score from move 40, a loss at 10 pawns
down on both sides' word).

    tools/spsa/spsa.py --engine build-tune/tarq \\
        --params RFP_MARGIN,FUTILITY_MARGIN,NMP_R_BASE --iterations 200 \\
        --tc 3+0.03 --concurrency 3 --openings openings.epd \\
        --patch tuned.patch

It prints theta after every iteration and writes the patch (a unified diff
of the registry's default column, for `git apply`) after every iteration, so
an interrupted run leaves its latest values. --state keeps theta and the
iteration in a JSON file and resumes from it.
"""

import argparse
import datetime
import difflib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REGISTRY = os.path.join(ROOT, "src", "search", "tunables.h")
REGISTRY_PATH = "src/search/tunables.h"  # as the patch names it

# One registry line: X(NAME, default, min, max, step), the default column
# kept with the blanks before it so that a patch keeps the alignment.
LINE = re.compile(r"^(\s*X\((\w+),)(\s*)(-?\d+)(,\s*(-?\d+),\s*(-?\d+),\s*(\d+)\).*)$")


@dataclass
class Param:
    name: str
    default: int
    min: int
    max: int
    step: int


def read_file(path):
    with open(path) as f:
        return f.read()


def read_registry(text):
    """The tunables of the registry text, in its order, by name."""
    params = {}
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            name = m.group(2)
            params[name] = Param(name, int(m.group(4)), int(m.group(6)), int(m.group(7)), int(m.group(8)))
    return params


def patched_registry(text, values):
    """The registry text with the defaults of `values` (name -> int)."""
    out = []
    for line in text.splitlines(keepends=True):
        m = LINE.match(line)
        if m and m.group(2) in values:
            width = len(m.group(3)) + len(m.group(4))
            number = str(int(values[m.group(2)]))
            line = m.group(1) + number.rjust(max(width, len(number) + 1)) + m.group(5) + line[len(line.rstrip("\r\n")):]
        out.append(line)
    return "".join(out)


def registry_patch(text, values):
    """A unified diff that sets the registry's defaults to `values`."""
    new = patched_registry(text, values)
    return "".join(difflib.unified_diff(text.splitlines(keepends=True), new.splitlines(keepends=True),
                                        "a/" + REGISTRY_PATH, "b/" + REGISTRY_PATH))


class Schedule:
    """The gain sequences over `iterations` iterations, k counted from 1."""

    def __init__(self, iterations, r_end=0.002, alpha=0.602, gamma=0.101, a_ratio=0.1):
        self.n = iterations
        self.r_end, self.alpha, self.gamma = r_end, alpha, gamma
        self.big_a = a_ratio * iterations

    def c(self, k, param):
        return param.step * (self.n / k) ** self.gamma

    def a(self, k, param):
        return self.r_end * param.step ** 2 * ((self.big_a + self.n) / (self.big_a + k)) ** self.alpha


def clamp(value, param):
    return min(max(value, param.min), param.max)


def draw_signs(names, rng):
    """A random +1 / -1 for every parameter."""
    return {name: rng.choice((1, -1)) for name in names}


def perturbed(theta, params, signs, k, schedule):
    """The engine values (integers within range) of the plus and minus sides."""
    plus, minus = {}, {}
    for name, value in theta.items():
        p = params[name]
        shift = schedule.c(k, p) * signs[name]
        plus[name] = int(clamp(round(value + shift), p))
        minus[name] = int(clamp(round(value - shift), p))
    return plus, minus


def updated(theta, params, signs, k, schedule, result):
    """theta after an iteration whose games ended `result` = W - L for plus."""
    out = {}
    for name, value in theta.items():
        p = params[name]
        gradient = result / (schedule.c(k, p) * signs[name])
        out[name] = clamp(value + schedule.a(k, p) * gradient, p)
    return out


# ---------------------------------------------------------------------------
# Games

def game_results(pgn, plus="plus"):
    """(wins, losses, draws, time losses) of the engine named `plus`."""
    wins = losses = draws = time_losses = 0
    for game in re.split(r"\n(?=\[Event )", pgn):
        white = re.search(r'^\[White "([^"]*)"\]', game, re.M)
        result = re.search(r'^\[Result "([^"]*)"\]', game, re.M)
        if not white or not result or result.group(1) not in ("1-0", "0-1", "1/2-1/2"):
            continue
        if result.group(1) == "1/2-1/2":
            draws += 1
            continue
        plus_won = (result.group(1) == "1-0") == (white.group(1) == plus)
        wins += plus_won
        losses += not plus_won
        if re.search(r'^\[Termination "(time forfeit|timeout)"\]', game, re.M | re.I):
            time_losses += 1
    return wins, losses, draws, time_losses


def engine_wrapper(engine, directory):
    """A script that runs the engine with the CR of its CR LF lines dropped:
    fastchess would keep it in a "bestmove" without "ponder"."""
    path = os.path.join(directory, "tarq")
    with open(path, "w") as f:
        f.write('#!/bin/sh\n"%s" | stdbuf -oL tr -d "\\r"\n' % os.path.abspath(engine))
    os.chmod(path, 0o755)
    return path


def fastchess_command(wrapper, plus, minus, args, seed, pgn):
    def side(name, values):
        return ["-engine", "cmd=" + wrapper, "name=" + name] + ["option.%s=%d" % kv for kv in values.items()]

    return (["fastchess"] + side("plus", plus) + side("minus", minus) +
            ["-each", "tc=" + args.tc, "option.Hash=%d" % args.hash, "option.Threads=1",
             "-openings", "file=" + os.path.abspath(args.openings), "format=epd", "order=random", "-srand", str(seed),
             "-rounds", str(args.pairs), "-games", "2", "-repeat", "-concurrency", str(args.concurrency),
             "-draw", "movenumber=40", "movecount=8", "score=10",
             "-resign", "movecount=4", "score=1000", "twosided=true",
             "-recover", "-ratinginterval", "0", "-pgnout", "file=" + pgn])


def play_pairs(wrapper, plus, minus, args, seed, directory):
    pgn = os.path.join(directory, "games.pgn")
    if os.path.exists(pgn):
        os.remove(pgn)
    # In its own directory: fastchess leaves a config.json where it runs.
    run = subprocess.run(fastchess_command(wrapper, plus, minus, args, seed, pgn), cwd=directory,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    text = read_file(pgn) if os.path.exists(pgn) else ""
    if run.returncode != 0 or not text:
        sys.exit("error: fastchess failed (exit %d):\n%s" % (run.returncode, run.stdout[-2000:]))
    return game_results(text)


# ---------------------------------------------------------------------------

def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", required=True, help="a tuning build of tarq (cmake -DTARQ_TUNING=ON)")
    ap.add_argument("--params", required=True, help="comma-separated tunable names")
    ap.add_argument("--iterations", type=int, default=200, help="N of the schedule")
    ap.add_argument("--pairs", type=int, default=3, help="game pairs per iteration")
    ap.add_argument("--tc", default="3+0.03", help="fastchess time control, seconds")
    ap.add_argument("--concurrency", type=int, default=3)
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--openings", required=True, help="EPD file of balanced openings (tools/openings makes one)")
    ap.add_argument("--r-end", type=float, default=0.002, help="learning rate a_N / c_N^2")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--until", help="start no iteration after this UTC time, HH:MM")
    ap.add_argument("--patch", default="spsa.patch", help="where the result goes")
    ap.add_argument("--state", help="JSON file of theta and the iteration: resumed from, written to")
    ap.add_argument("--registry", default=REGISTRY)
    return ap.parse_args(argv)


def deadline(until, now):
    """The first moment at HH:MM UTC after `now`, or None."""
    if not until:
        return None
    hour, minute = (int(x) for x in until.split(":"))
    end = now.replace(hour=hour, minute=minute, second=0, microsecond=0)
    return end if end > now else end + datetime.timedelta(days=1)


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc)


def write_patch(path, text, theta):
    with open(path, "w") as f:
        f.write(registry_patch(text, {n: round(v) for n, v in theta.items()}))


def main(argv):
    args = parse_args(argv)
    if shutil.which("fastchess") is None:
        sys.exit("error: fastchess is not on PATH")
    text = read_file(args.registry)
    registry = read_registry(text)
    names = [n.strip() for n in args.params.split(",") if n.strip()]
    unknown = [n for n in names if n not in registry]
    if unknown:
        sys.exit("error: not in the registry: " + ", ".join(unknown))
    params = {n: registry[n] for n in names}
    schedule = Schedule(args.iterations, r_end=args.r_end)
    rng = random.Random(args.seed)

    theta = {n: float(params[n].default) for n in names}
    k = 1
    if args.state and os.path.exists(args.state):
        saved = json.loads(read_file(args.state))
        theta = {n: float(saved["theta"].get(n, params[n].default)) for n in names}
        k = int(saved["next"])
        rng.setstate(tuple(x if not isinstance(x, list) else tuple(x) for x in saved["rng"]))

    totals = [0, 0, 0, 0]
    print("tuning " + ", ".join("%s=%d [%d, %d] step %d" % (p.name, p.default, p.min, p.max, p.step)
                                for p in params.values()), flush=True)
    with tempfile.TemporaryDirectory(prefix="tarq-spsa-") as directory:
        wrapper = engine_wrapper(args.engine, directory)
        end = deadline(args.until, utc_now())
        while k <= args.iterations and (end is None or utc_now() < end):
            signs = draw_signs(names, rng)
            plus, minus = perturbed(theta, params, signs, k, schedule)
            started = time.time()
            w, l, d, t = play_pairs(wrapper, plus, minus, args, rng.randrange(1 << 30), directory)
            theta = updated(theta, params, signs, k, schedule, w - l)
            totals = [a + b for a, b in zip(totals, (w, l, d, t))]
            print("iter %d/%d  +%d -%d =%d%s  %.0fs  " % (k, args.iterations, w, l, d, "  %d on time" % t if t else "",
                                                       time.time() - started) +
                  "  ".join("%s %.1f" % (n, theta[n]) for n in names), flush=True)
            k += 1
            write_patch(args.patch, text, theta)
            if args.state:
                state = rng.getstate()
                with open(args.state, "w") as f:
                    json.dump({"theta": theta, "next": k,
                               "rng": [list(x) if isinstance(x, tuple) else x for x in state]}, f)
    write_patch(args.patch, text, theta)
    print("games %d (plus +%d -%d =%d), %d lost on time" % (sum(totals[:3]), *totals), flush=True)
    print("result " + "  ".join("%s %d (from %d)" % (n, round(theta[n]), params[n].default) for n in names))
    print("patch written to " + args.patch)


if __name__ == "__main__":
    main(sys.argv[1:])
