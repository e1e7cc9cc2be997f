"""The SPRT statistics against values worked out independently."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sprt_stats as st  # noqa: E402


def normal_llr(counts, elo0, elo1):
    # The usual large-sample approximation of the generalised LLR.
    n = sum(counts)
    mean = sum(c * a for c, a in zip(counts, st.PAIR_SCORES)) / n
    var = sum(c * (a - mean) ** 2 for c, a in zip(counts, st.PAIR_SCORES)) / n
    s0, s1 = st.elo_to_score(elo0), st.elo_to_score(elo1)
    return n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * var)


class Elo(unittest.TestCase):
    def test_score_and_elo_are_inverse(self):
        for elo in (-400.0, -35.5, 0.0, 5.0, 120.0):
            self.assertAlmostEqual(st.score_to_elo(st.elo_to_score(elo)), elo, places=9)
        self.assertAlmostEqual(st.elo_to_score(400.0), 10.0 / 11.0, places=12)

    def test_estimates(self):
        z = 1.959963984540054

        def elo(score):
            return 400 * math.log10(score / (1 - score))

        cases = [
            # counts, Elo, half-width of the 95% interval
            # mean 0.875, var 1/64, se 1/(8 sqrt 20)
            ([0, 0, 0, 10, 10], elo(0.875),
             (elo(0.875 + z / (8 * math.sqrt(20))) - elo(0.875 - z / (8 * math.sqrt(20)))) / 2),
            # mean 0.5, var 0.075, se sqrt(0.075 / 100): a symmetric interval
            ([10, 20, 40, 20, 10], 0.0, elo(0.5 + z * math.sqrt(0.00075))),
            # mean (10 * 0.25 + 5 * 0.5) / 20 = 0.25
            ([5, 10, 5, 0, 0], elo(0.25), None),
        ]
        for counts, value, err in cases:
            with self.subTest(counts=counts):
                got, got_err = st.elo_estimate(counts)
                self.assertAlmostEqual(got, value, places=6)
                if err is not None:
                    self.assertAlmostEqual(got_err, err, places=6)

    def test_no_games(self):
        self.assertEqual(st.elo_estimate([0] * 5), (0.0, math.inf))
        self.assertEqual(st.llr([0] * 5, 0, 5), 0.0)


class Llr(unittest.TestCase):
    def test_fitted_distribution_has_the_hypothesis_mean(self):
        pdf = [0.05, 0.2, 0.45, 0.25, 0.05]
        for s in (0.45, 0.5, 0.507, 0.6):
            p = st.mle_with_mean(pdf, s)
            self.assertAlmostEqual(sum(p), 1.0, places=12)
            self.assertAlmostEqual(sum(q * a for q, a in zip(p, st.PAIR_SCORES)), s, places=10)
        # At the sample's own mean the fit is the sample itself.
        mean = sum(q * a for q, a in zip(pdf, st.PAIR_SCORES))
        for a, b in zip(st.mle_with_mean(pdf, mean), pdf):
            self.assertAlmostEqual(a, b, places=10)

    def test_agrees_with_the_normal_approximation_on_large_samples(self):
        for counts in ([100, 500, 1000, 600, 150], [40, 300, 900, 310, 45], [200, 400, 800, 400, 150]):
            with self.subTest(counts=counts):
                exact, approx = st.llr(counts, 0, 5), normal_llr(counts, 0, 5)
                self.assertAlmostEqual(exact, approx, delta=0.02 * abs(approx) + 0.02)

    def test_known_values(self):
        # Pinned from this implementation after the checks above; a change in
        # the model (bounds, regularisation, Elo kind) shows here.
        cases = [
            ([100, 500, 1000, 600, 150], 0, 5, 5.366013),
            ([150, 600, 1000, 500, 100], 0, 5, -7.515660),
            ([0, 0, 5, 0, 0], 0, 5, -0.071472),
            ([0, 0, 0, 0, 3], 0, 5, 0.042863),
        ]
        for counts, elo0, elo1, value in cases:
            with self.subTest(counts=counts):
                self.assertAlmostEqual(st.llr(counts, elo0, elo1), value, delta=1e-5 if abs(value) < 6 else 0.01)

    def test_symmetry_of_gain_and_simplification_bounds(self):
        counts = [30, 200, 500, 220, 35]
        mirrored = counts[::-1]
        self.assertAlmostEqual(st.llr(counts, 0, 5), -st.llr(mirrored, -5, 0), places=9)

    def test_verdicts_at_the_bounds(self):
        lower, upper = st.bounds(0.05, 0.05)
        self.assertAlmostEqual(upper, math.log(19), places=12)
        self.assertAlmostEqual(lower, -math.log(19), places=12)
        self.assertEqual(st.verdict(upper, 0.05, 0.05), "H1")
        self.assertEqual(st.verdict(lower, 0.05, 0.05), "H0")
        self.assertIsNone(st.verdict(0.0, 0.05, 0.05))
        self.assertIsNone(st.verdict(upper - 1e-9, 0.05, 0.05))

    def test_pair_outcomes(self):
        cases = [((0, 0), 0), ((0, 0.5), 1), ((1, 0), 2), ((0.5, 0.5), 2), ((1, 0.5), 3), ((1, 1), 4)]
        for (a, b), index in cases:
            self.assertEqual(st.pair_outcome(a, b), index)


if __name__ == "__main__":
    unittest.main()
