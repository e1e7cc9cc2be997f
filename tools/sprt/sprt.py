#!/usr/bin/env python3
"""Plays a new build against a base build until an SPRT decides.

    tools/sprt/sprt.py NEW BASE --openings FILE.epd [options]
    tools/sprt/sprt.py build/tarq /tmp/tarq-base --openings /tmp/openings.epd \\
        --tc 8+0.08 --concurrency 4 --elo0 0 --elo1 5 --max-games 3000

Games go through `fastchess` (must be on PATH; this script never builds or
fetches one) in pairs: each opening, drawn at random from the EPD file, is
played once with either colour. After every finished pair the pentanomial
counts, Elo +- error, the LLR and its bounds are updated (logistic Elo, see
sprt_stats.py); a line is printed every --report pairs. The run ends as
soon as the LLR crosses a bound, or at --max-games without a verdict.

A stopped test (its final line prints the counts) goes on from where it
stood with --resume N0,N1,N2,N3,N4. Stop it with SIGTERM (or Ctrl-C at a
terminal): a run a script started with `&` ignores SIGINT, as the shell
set it, and would play on.

Exit status: 0 when H1 is accepted (pass), 1 when H0 is accepted (fail),
2 without a verdict, 3 when --stop-on-errors stopped it. Time losses,
crashes, illegal moves and unfinished games are counted and printed.

Bounds: [0, 5] to show a gain, [-5, 0] to show a simplification is no
loss. The concurrency defaults to half the cores.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sprt_stats as st  # noqa: E402

FINISHED = re.compile(r"^Finished game (\d+) \((.+) vs (.+)\): (1-0|0-1|1/2-1/2|\*)\s*(\{.*\})?")
PROBLEMS = ("loses on time", "illegal move", "disconnect", "crash", "stall", "timeout")


def engine_wrapper(directory, name, binary):
    # fastchess keeps the carriage return of a CR LF line in the move of a
    # "bestmove" without "ponder" and calls the move illegal: the engine runs
    # through a filter that drops the CRs.
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\n"%s" | stdbuf -oL tr -d "\\r"\n' % os.path.abspath(binary))
    os.chmod(path, 0o755)
    return path


def default_concurrency():
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 2
    return max(1, cores // 2)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("new")
    ap.add_argument("base")
    ap.add_argument("--openings", required=True, help="EPD file of balanced openings")
    ap.add_argument("--tc", default="8+0.08", help="fastchess time control, seconds+increment")
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--concurrency", type=int, default=default_concurrency())
    ap.add_argument("--elo0", type=float, default=0.0)
    ap.add_argument("--elo1", type=float, default=5.0)
    ap.add_argument("--alpha", type=float, default=0.05)
    ap.add_argument("--beta", type=float, default=0.05)
    ap.add_argument("--max-games", type=int, default=20000)
    ap.add_argument("--report", type=int, default=50, help="print a status line every N pairs")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--pgn", default=None, help="also write the games to this PGN file")
    ap.add_argument("--new-option", action="append", default=[], help="NAME=VALUE for the new build only")
    ap.add_argument("--base-option", action="append", default=[], help="NAME=VALUE for the base build only")
    ap.add_argument("--stop-on-errors", action="store_true")
    ap.add_argument("--resume", default=None, metavar="N0,N1,N2,N3,N4",
                    help="continue a stopped test from its pentanomial counts (same builds and settings)")
    args = ap.parse_args()

    for b in (args.new, args.base):
        if not os.access(b, os.X_OK):
            sys.exit("error: not an executable: %s" % b)
    if not os.path.isfile(args.openings):
        sys.exit("error: no openings file: %s" % args.openings)
    resumed = [0] * 5
    if args.resume:
        try:
            resumed = [int(x) for x in args.resume.split(",")]
        except ValueError:
            resumed = []
        if len(resumed) != 5 or min(resumed) < 0:
            sys.exit("error: --resume takes five counts, e.g. 9,92,160,105,9")
    seed = args.seed if args.seed is not None else int(time.time()) & 0x7FFFFFFF
    lower, upper = st.bounds(args.alpha, args.beta)

    work = tempfile.mkdtemp(prefix="sprt-")
    new = engine_wrapper(work, "new", args.new)
    base = engine_wrapper(work, "base", args.base)
    pairs = max(1, args.max_games // 2 - sum(resumed))
    cmd = ["fastchess",
           "-engine", "cmd=" + new, "name=new", *["option." + o for o in args.new_option],
           "-engine", "cmd=" + base, "name=base", *["option." + o for o in args.base_option],
           "-each", "tc=" + args.tc, "option.Hash=%d" % args.hash, "option.Threads=%d" % args.threads,
           "-openings", "file=" + args.openings, "format=epd", "order=random", "-srand", str(seed),
           "-rounds", str(pairs), "-games", "2", "-repeat", "-concurrency", str(args.concurrency),
           "-recover", "-ratinginterval", "0"]
    if args.pgn:
        cmd += ["-pgnout", "file=" + args.pgn]
    print("sprt: new %s, base %s, tc %s, hash %d, threads %d, concurrency %d, seed %d"
          % (args.new, args.base, args.tc, args.hash, args.threads, args.concurrency, seed))
    print("sprt: H0 elo %.2f, H1 elo %.2f (logistic), alpha %.3f, beta %.3f, LLR bounds [%.3f, %.3f]"
          % (args.elo0, args.elo1, args.alpha, args.beta, lower, upper))
    sys.stdout.flush()

    # A terminated run still stops its games and prints where it stood.
    def interrupted(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupted)

    # In the work folder: the tournament manager saves its state
    # (config.json) where it runs.
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1,
                            start_new_session=True, cwd=work)
    counts = list(resumed)
    pending = {}  # pair index -> score of the new build in the first finished game
    problems = {}
    games = 2 * sum(counts)
    result = None

    def status(tag):
        elo, err = st.elo_estimate(counts)
        value = st.llr(counts, args.elo0, args.elo1)
        print("%s games %d  Elo %+.2f +- %.2f  LLR %.3f [%.3f, %.3f]  ptnml %s%s"
              % (tag, games, elo, err, value, lower, upper, counts,
                 "  problems " + str(problems) if problems else ""))
        sys.stdout.flush()
        return value

    try:
        for line in proc.stdout:
            m = FINISHED.match(line.strip())
            if not m:
                continue
            number, white, black, res, reason = int(m.group(1)), m.group(2), m.group(3), m.group(4), m.group(5) or ""
            games += 1
            low = reason.lower()
            for p in PROBLEMS:
                if p in low:
                    problems[p] = problems.get(p, 0) + 1
                    print("sprt: game %d: %s vs %s %s %s" % (number, white, black, res, reason))
            if res == "*":
                problems["unfinished"] = problems.get("unfinished", 0) + 1
                continue
            white_points = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[res]
            new_points = white_points if white == "new" else 1.0 - white_points
            pair = (number - 1) // 2
            if pair in pending:
                counts[st.pair_outcome(pending.pop(pair), new_points)] += 1
                pairs_done = sum(counts)
                value = st.llr(counts, args.elo0, args.elo1)
                result = st.verdict(value, args.alpha, args.beta)
                if result or pairs_done % args.report == 0:
                    status("sprt:")
                if result:
                    break
            else:
                pending[pair] = new_points
            if problems and args.stop_on_errors:
                result = "errors"
                break
    except KeyboardInterrupt:
        result = None
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        shutil.rmtree(work, ignore_errors=True)  # the wrappers and the manager's saved state

    status("final:")
    elo, err = st.elo_estimate(counts)
    value = st.llr(counts, args.elo0, args.elo1)
    if result == "H1":
        print("verdict: H1 accepted (elo >= %.2f): pass" % args.elo1)
        code = 0
    elif result == "H0":
        print("verdict: H0 accepted (elo <= %.2f): fail" % args.elo0)
        code = 1
    elif result == "errors":
        print("verdict: stopped on game errors")
        code = 3
    else:
        print("verdict: none after %d games" % games)
        code = 2
    print("summary: Elo: %+.1f +- %.1f, %d games, LLR %.2f [%.2f, %.2f] (%+g, %+g), ptnml %s"
          % (elo, err, games, value, lower, upper, args.elo0, args.elo1, counts))
    return code


if __name__ == "__main__":
    sys.exit(main())
