#!/usr/bin/env python3
"""Fits the win/draw/loss model that UCI_ShowWDL prints, from self-play games.

Input: PGN files whose moves are in coordinate notation (e2e4) and carry
the engine's score in each move comment, "{+0.35/12 0.051s}" (side to move's
view, pawns; "+M5" for mates), as a tournament manager writes them. Every
scored position counts once, with the game's result from the side to move's
view and the material on the board (pawn 1, knight and bishop 3, rook 5,
queen 9: 78 at the start).

Model, s = score in centipawns as the engine prints it, x = material / 78:
    P(win)  = 1 / (1 + exp(-(s - a(x)) / b(x)))
    P(loss) = 1 / (1 + exp(-(-s - a(x)) / b(x)))
    P(draw) = 1 - P(win) - P(loss)
    a(x) = a0 + a1 x + a2 x^2 + a3 x^3,  b(x) likewise
a is the score at which a win is as likely as not, b how fast that changes.

Fitting: first (a, b) per material count by maximum likelihood, then cubics
through them weighted by the number of positions, then all eight
coefficients together by maximum likelihood from there (Nelder-Mead on the
positions binned by material and score). Prints the coefficients and a
table of observed against modelled rates.

    tools/wdl/fit_wdl.py games.pgn [more.pgn ...]
"""
import math
import re
import sys
from collections import defaultdict

VALUES = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}
MAX_CP = 2000          # larger scores are clamped: they carry little information
MIN_PLY = 0            # positions scored from this ply of the game on
COMMENT = re.compile(r"\{([^}]*)\}")
TOKEN = re.compile(r"([a-h][1-8][a-h][1-8][nbrq]?)\s*(\{[^}]*\})?")


def board_from_fen(fen):
    board = {}
    rows = fen.split()[0].split("/")
    for r, row in enumerate(rows):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                board[(f, 7 - r)] = c
                f += 1
    return board, fen.split()[1]


def square(text):
    return (ord(text[0]) - 97, int(text[1]) - 1)


def material(board):
    return sum(VALUES[p.lower()] for p in board.values())


def play(board, move):
    a, b = square(move[:2]), square(move[2:4])
    piece = board.pop(a)
    if piece in "pP" and a[0] != b[0] and b not in board:  # en passant
        board.pop((b[0], a[1]), None)
    if piece in "kK" and abs(a[0] - b[0]) == 2:  # castling: the rook moves too
        rook_from = (7 if b[0] > a[0] else 0, a[1])
        rook_to = ((a[0] + b[0]) // 2, a[1])
        board[rook_to] = board.pop(rook_from)
    if len(move) == 5:
        piece = move[4].upper() if piece.isupper() else move[4]
    board[b] = piece


def read_games(paths):
    """Yields (material, score cp, outcome for the side to move: 1, 0.5, 0)."""
    for path in paths:
        text = open(path, encoding="utf-8", errors="replace").read()
        for game in text.split("[Event ")[1:]:
            result = re.search(r'\[Result "([^"]+)"\]', game)
            fen = re.search(r'\[FEN "([^"]+)"\]', game)
            if not result or result.group(1) not in ("1-0", "0-1", "1/2-1/2"):
                continue
            # A game lost to a move the manager refused says nothing about
            # the position (some managers misread a line end).
            if '[Termination "illegal move"]' in game:
                continue
            white_score = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[result.group(1)]
            board, side = board_from_fen(fen.group(1) if fen else
                                         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
            body = game[game.rfind("]") + 1:]
            for ply, m in enumerate(TOKEN.finditer(body)):
                move, comment = m.group(1), m.group(2)
                if comment and ply >= MIN_PLY:
                    word = comment[1:-1].split("/")[0].strip()
                    if word and "M" not in word:
                        try:
                            cp = round(float(word) * 100)
                        except ValueError:
                            cp = None
                        if cp is not None:
                            outcome = white_score if side == "w" else 1.0 - white_score
                            yield material(board), max(-MAX_CP, min(MAX_CP, cp)), outcome
                play(board, move)
                side = "b" if side == "w" else "w"


def sigmoid(z):
    if z < -60:
        return 0.0
    if z > 60:
        return 1.0
    return 1.0 / (1.0 + math.exp(-z))


def model(s, a, b):
    a, b = max(a, 0.0), max(b, 1.0)
    w = sigmoid((s - a) / b)
    l = sigmoid((-s - a) / b)
    return w, max(1.0 - w - l, 0.0), l


def log_likelihood(cells, a, b):
    """cells: list of (score, wins, draws, losses)."""
    total = 0.0
    for s, nw, nd, nl in cells:
        w, d, l = model(s, a, b)
        total += nw * math.log(max(w, 1e-12)) + nd * math.log(max(d, 1e-12)) + nl * math.log(max(l, 1e-12))
    return total


def nelder_mead(f, start, step, iterations):
    n = len(start)
    simplex = [list(start)]
    for i in range(n):
        p = list(start)
        p[i] += step[i]
        simplex.append(p)
    values = [f(p) for p in simplex]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        centre = [sum(p[i] for p in simplex[:-1]) / n for i in range(n)]
        worst = simplex[-1]
        reflected = [c + (c - w) for c, w in zip(centre, worst)]
        fr = f(reflected)
        if fr < values[0]:
            expanded = [c + 2 * (c - w) for c, w in zip(centre, worst)]
            fe = f(expanded)
            simplex[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflected, fr
        else:
            contracted = [c + 0.5 * (w - c) for c, w in zip(centre, worst)]
            fc = f(contracted)
            if fc < values[-1]:
                simplex[-1], values[-1] = contracted, fc
            else:
                best = simplex[0]
                simplex = [best] + [[b + 0.5 * (p_i - b) for b, p_i in zip(best, p)] for p in simplex[1:]]
                values = [values[0]] + [f(p) for p in simplex[1:]]
    i = min(range(n + 1), key=lambda k: values[k])
    return simplex[i], values[i]


def poly(c, x):
    return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]


def weighted_cubic(xs, ys, ws):
    """Least squares cubic through (x, y) with weights: solves the 4x4 normal equations."""
    m = [[sum(w * x ** (i + j) for x, w in zip(xs, ws)) for j in range(4)] for i in range(4)]
    v = [sum(w * y * x ** i for x, y, w in zip(xs, ys, ws)) for i in range(4)]
    for col in range(4):  # Gauss-Jordan with partial pivoting
        pivot = max(range(col, 4), key=lambda r: abs(m[r][col]))
        m[col], m[pivot] = m[pivot], m[col]
        v[col], v[pivot] = v[pivot], v[col]
        for r in range(4):
            if r != col and m[col][col]:
                k = m[r][col] / m[col][col]
                m[r] = [a - k * b for a, b in zip(m[r], m[col])]
                v[r] -= k * v[col]
    return [v[i] / m[i][i] for i in range(4)]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    by_material = defaultdict(lambda: defaultdict(lambda: [0, 0, 0]))
    games_positions = 0
    for mat, cp, outcome in read_games(sys.argv[1:]):
        cell = by_material[mat][5 * round(cp / 5)]  # 5 cp bins keep the joint fit quick
        cell[0 if outcome == 1.0 else 1 if outcome == 0.5 else 2] += 1
        games_positions += 1
    print("positions: %d" % games_positions)

    cells = {m: [(s, c[0], c[1], c[2]) for s, c in d.items()] for m, d in by_material.items()}
    xs, as_, bs, ws = [], [], [], []
    for m in sorted(cells):
        n = sum(c[1] + c[2] + c[3] for c in cells[m])
        if n < max(200, games_positions // 500):
            continue
        (a, b), _ = nelder_mead(lambda p: -log_likelihood(cells[m], p[0], p[1]), [100.0, 60.0], [30.0, 20.0], 150)
        xs.append(m / 78.0)
        as_.append(a)
        bs.append(b)
        ws.append(n)
        print("material %2d: %7d positions  a %7.1f  b %6.1f" % (m, n, a, b))

    if len(xs) < 4:
        print("too few positions for a fit")
        return 1
    ca = weighted_cubic(xs, as_, ws)
    cb = weighted_cubic(xs, bs, ws)
    all_cells = [(m / 78.0, s, nw, nd, nl) for m in cells for (s, nw, nd, nl) in cells[m]]

    def joint(p):
        total = 0.0
        for x, s, nw, nd, nl in all_cells:
            w, d, l = model(s, poly(p[:4], x), poly(p[4:], x))
            total += nw * math.log(max(w, 1e-12)) + nd * math.log(max(d, 1e-12)) + nl * math.log(max(l, 1e-12))
        return -total

    start = ca + cb
    before = joint(start)
    best, after = nelder_mead(joint, start, [max(abs(c) * 0.1, 5.0) for c in start], 800)
    print("log-likelihood per position: cubic fit %.5f, joint fit %.5f" %
          (-before / games_positions, -after / games_positions))
    print("a = [%s]" % ", ".join("%.3f" % c for c in best[:4]))
    print("b = [%s]" % ", ".join("%.3f" % c for c in best[4:]))

    # Observed against modelled, by material range and score range.
    print("\nmaterial  score     n    win obs/model   draw obs/model   loss obs/model")
    for lo, hi in ((0, 20), (20, 40), (40, 60), (60, 79)):
        for slo, shi in ((-2000, -300), (-300, -100), (-100, -25), (-25, 25), (25, 100), (100, 300), (300, 2001)):
            n = ow = od = ol = mw = md = ml = 0
            for x, s, nw, nd, nl in all_cells:
                if lo <= x * 78 < hi and slo <= s < shi:
                    k = nw + nd + nl
                    w, d, l = model(s, poly(best[:4], x), poly(best[4:], x))
                    n += k
                    ow += nw
                    od += nd
                    ol += nl
                    mw += k * w
                    md += k * d
                    ml += k * l
            if n:
                print("%2d-%2d %6d..%-5d %6d   %5.3f/%5.3f     %5.3f/%5.3f     %5.3f/%5.3f" %
                      (lo, hi - 1, slo, shi - 1, n, ow / n, mw / n, od / n, md / n, ol / n, ml / n))
    return 0


if __name__ == "__main__":
    sys.exit(main())
