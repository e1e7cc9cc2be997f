"""The tuner's arithmetic and its two file formats: the registry it reads
and patches, and the games it counts. Run by ctest (python3 -m unittest)."""

import datetime
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spsa  # noqa: E402

P = spsa.Param("P", 100, 50, 150, 10)
Q = spsa.Param("Q", 5, 1, 9, 1)
PARAMS = {"P": P, "Q": Q}


class ScheduleTest(unittest.TestCase):
    def test_gains_end_at_the_step_and_the_learning_rate(self):
        s = spsa.Schedule(200, r_end=0.002)
        for p in (P, Q):
            self.assertAlmostEqual(s.c(200, p), p.step)
            self.assertAlmostEqual(s.a(200, p) / s.c(200, p) ** 2, 0.002)
            self.assertAlmostEqual(s.c(1, p), p.step * 200 ** 0.101)
            self.assertAlmostEqual(s.a(1, p), 0.002 * p.step ** 2 * (220 / 21) ** 0.602)

    def test_gains_fall_with_every_iteration(self):
        s = spsa.Schedule(50)
        for k in range(1, 50):
            self.assertGreater(s.c(k, P), s.c(k + 1, P))
            self.assertGreater(s.a(k, P), s.a(k + 1, P))


class PerturbationTest(unittest.TestCase):
    def test_plus_and_minus_lie_either_side_rounded_and_within_range(self):
        s = spsa.Schedule(100)
        c = s.c(100, P)  # 10 exactly at the last iteration
        cases = [
            # theta, sign, expected plus, expected minus
            (100.0, 1, 110, 90),
            (100.0, -1, 90, 110),
            (100.4, 1, 110, 90),      # rounded after the shift
            (145.0, 1, 150, 135),     # the plus side clamped at the maximum
            (52.0, -1, 50, 62),       # the plus side clamped at the minimum
        ]
        for theta, sign, plus, minus in cases:
            with self.subTest(theta=theta, sign=sign):
                got = spsa.perturbed({"P": theta}, PARAMS, {"P": sign}, 100, s)
                self.assertEqual(got, ({"P": plus}, {"P": minus}))
                self.assertIsInstance(got[0]["P"], int)
        self.assertAlmostEqual(c, 10)

    def test_signs_are_plus_or_minus_one_and_both_occur(self):
        rng = random.Random(3)
        seen = set()
        for _ in range(50):
            signs = spsa.draw_signs(["P", "Q"], rng)
            self.assertEqual(set(signs), {"P", "Q"})
            seen.update(signs.values())
        self.assertEqual(seen, {1, -1})


class UpdateTest(unittest.TestCase):
    def test_theta_moves_towards_the_side_that_won(self):
        s = spsa.Schedule(100, r_end=0.01)
        step = s.a(100, P) / s.c(100, P)  # 0.1 per point of W - L
        cases = [
            # sign, result (W - L of plus), expected theta
            (1, 2, 100 + 2 * step),
            (-1, 2, 100 - 2 * step),
            (1, -3, 100 - 3 * step),
            (-1, -3, 100 + 3 * step),
            (1, 0, 100),
        ]
        for sign, result, expected in cases:
            with self.subTest(sign=sign, result=result):
                got = spsa.updated({"P": 100.0}, PARAMS, {"P": sign}, 100, s, result)
                self.assertAlmostEqual(got["P"], expected)

    def test_theta_stays_within_the_range(self):
        s = spsa.Schedule(10, r_end=10.0)
        self.assertEqual(spsa.updated({"P": 140.0}, PARAMS, {"P": 1}, 1, s, 5)["P"], 150)
        self.assertEqual(spsa.updated({"P": 60.0}, PARAMS, {"P": 1}, 1, s, -5)["P"], 50)

    def test_finds_the_optimum_of_a_noiseless_match(self):
        # Plus beats minus by how much closer it is to the optimum: a sign
        # error anywhere sends theta to the wrong end of its range.
        optimum = {"P": 130.0, "Q": 3.0}
        params = {"P": spsa.Param("P", 80, 50, 150, 5), "Q": spsa.Param("Q", 8, 1, 9, 1)}
        s = spsa.Schedule(400, r_end=0.05)
        rng = random.Random(1)
        theta = {n: float(p.default) for n, p in params.items()}

        def loss(values):
            return sum(((values[n] - optimum[n]) / params[n].step) ** 2 for n in params)

        for k in range(1, 401):
            signs = spsa.draw_signs(list(params), rng)
            plus, minus = spsa.perturbed(theta, params, signs, k, s)
            theta = spsa.updated(theta, params, signs, k, s, loss(minus) - loss(plus))
        self.assertAlmostEqual(theta["P"], 130, delta=5)
        self.assertAlmostEqual(theta["Q"], 3, delta=1)


class RegistryTest(unittest.TestCase):
    TEXT = (
        "#define TARQ_TUNABLES(X) \\\n"
        "  /* a comment */ \\\n"
        "  X(LMR_DIVISOR,            195,    120,    300,   8) \\\n"
        "  X(NMP_R_BASE,             823,    600,   1100,  30) \\\n"
        "  X(SE_MARGIN,                2,      1,      5,   1)\n"
    )

    def test_reads_every_entry(self):
        got = spsa.read_registry(self.TEXT)
        self.assertEqual(list(got), ["LMR_DIVISOR", "NMP_R_BASE", "SE_MARGIN"])
        self.assertEqual(got["NMP_R_BASE"], spsa.Param("NMP_R_BASE", 823, 600, 1100, 30))

    def test_patch_changes_the_defaults_only_and_keeps_the_columns(self):
        new = spsa.patched_registry(self.TEXT, {"LMR_DIVISOR": 201, "SE_MARGIN": 3, "NMP_R_BASE": 1000})
        lines, old = new.splitlines(), self.TEXT.splitlines()
        self.assertEqual(lines[2], "  X(LMR_DIVISOR,            201,    120,    300,   8) \\")
        self.assertEqual(lines[3], "  X(NMP_R_BASE,            1000,    600,   1100,  30) \\")
        self.assertEqual(lines[4], "  X(SE_MARGIN,                3,      1,      5,   1)")
        self.assertEqual(lines[:2], old[:2])
        self.assertEqual(spsa.read_registry(new)["SE_MARGIN"].default, 3)

    def test_the_patch_is_a_unified_diff_of_the_registry_file(self):
        patch = spsa.registry_patch(self.TEXT, {"SE_MARGIN": 3})
        self.assertTrue(patch.startswith("--- a/src/search/tunables.h\n+++ b/src/search/tunables.h\n@@ "))
        self.assertIn("\n-  X(SE_MARGIN,                2,", patch)
        self.assertIn("\n+  X(SE_MARGIN,                3,", patch)
        self.assertEqual(spsa.registry_patch(self.TEXT, {"SE_MARGIN": 2}), "")

    def test_the_engine_registry_parses_whole(self):
        text = spsa.read_file(spsa.REGISTRY)
        params = spsa.read_registry(text)
        entries = [l for l in text.splitlines() if l.lstrip().startswith("X(")]
        self.assertEqual(len(params), len(entries), "an X(...) line the tuner cannot read")
        for p in params.values():
            self.assertTrue(p.min <= p.default <= p.max and p.step > 0, p)


class DeadlineTest(unittest.TestCase):
    def test_the_next_such_time_of_day_even_past_midnight(self):
        utc = datetime.timezone.utc
        now = datetime.datetime(2026, 12, 25, 23, 18, tzinfo=utc)
        self.assertEqual(spsa.deadline("00:20", now), datetime.datetime(2026, 12, 26, 0, 20, tzinfo=utc))
        self.assertEqual(spsa.deadline("23:40", now), datetime.datetime(2026, 12, 25, 23, 40, tzinfo=utc))
        self.assertIsNone(spsa.deadline(None, now))


class GamesTest(unittest.TestCase):
    PGN = "\n".join([
        '[Event "?"]', '[White "plus"]', '[Black "minus"]', '[Result "1-0"]', '', '1. e4 1-0', '',
        '[Event "?"]', '[White "minus"]', '[Black "plus"]', '[Result "1-0"]',
        '[Termination "time forfeit"]', '', '1. e4 1-0', '',
        '[Event "?"]', '[White "minus"]', '[Black "plus"]', '[Result "0-1"]', '', '1. e4 0-1', '',
        '[Event "?"]', '[White "plus"]', '[Black "minus"]', '[Result "1/2-1/2"]', '', '1. e4 1/2-1/2', '',
        '[Event "?"]', '[White "plus"]', '[Black "minus"]', '[Result "*"]', '', '1. e4 *', '',
    ])

    def test_counts_from_the_plus_side(self):
        self.assertEqual(spsa.game_results(self.PGN), (2, 1, 1, 1))

    def test_both_sides_get_their_values_and_the_wrapper(self):
        class Args:
            tc, hash, openings, pairs, concurrency = "3+0.03", 16, "o.epd", 3, 3
        cmd = spsa.fastchess_command("/w/tarq", {"P": 110}, {"P": 90}, Args, 7, "g.pgn")
        plus, minus = cmd.index("name=plus"), cmd.index("name=minus")
        self.assertEqual(cmd[plus - 1], "cmd=/w/tarq")
        self.assertEqual(cmd[plus + 1], "option.P=110")
        self.assertEqual(cmd[minus + 1], "option.P=90")
        self.assertLessEqual(int(cmd[cmd.index("-concurrency") + 1]), 3)


if __name__ == "__main__":
    unittest.main()
