"""Sequential probability ratio test on game pairs (pentanomial model).

Games are played in pairs, each opening once with either colour; a pair
scores 0, 0.5, 1, 1.5 or 2 points for the new build, and the test works on
the five counts of those outcomes (the pentanomial), which accounts for the
correlation between the two games of a pair that a per-game model ignores.

Elo here is logistic Elo: a per-game expected score s corresponds to
Elo = -400 log10(1/s - 1). The hypotheses are the logistic Elo bounds
elo0 (H0) and elo1 (H1). The log-likelihood ratio is computed the
generalised way: for each hypothesis, the distribution over the five
outcomes closest to the observed one (maximum likelihood) whose mean pair
score is the hypothesis' score, then LLR = sum n_i log(p1_i / p0_i).
"""

import math

# A pair's score per game, by outcome index (0, 0.5, 1, 1.5, 2 points).
PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)

# Outcomes that were never seen get this much weight, so that a hypothesis
# can put probability on them (the maximum-likelihood fit otherwise gives
# them none and a few games decide the test).
REGULARISATION = 1e-3


def elo_to_score(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def score_to_elo(score):
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def bounds(alpha, beta):
    """LLR at or below the lower bound accepts H0, at or above the upper H1."""
    return math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)


def _regularised_pdf(counts):
    weights = [c if c > 0 else REGULARISATION for c in counts]
    total = sum(weights)
    return [w / total for w in weights]


def mle_with_mean(pdf, s):
    """The distribution over PAIR_SCORES with mean s that maximises the
    likelihood of samples distributed as pdf: p_i = pdf_i / (1 + l (a_i - s))
    with l chosen so the mean is s (the sum then is 1 as well)."""
    d = [a - s for a in PAIR_SCORES]

    def mean_gap(lam):  # sum p_i (a_i - s), decreasing in lam
        return sum(p * x / (1.0 + lam * x) for p, x in zip(pdf, d))

    # Every denominator stays positive for lam in (-1 / max d, -1 / min d).
    lo = -1.0 / max(d) + 1e-12
    hi = -1.0 / min(d) - 1e-12
    for _ in range(200):
        mid = (lo + hi) / 2.0
        if mean_gap(mid) > 0.0:
            lo = mid
        else:
            hi = mid
    lam = (lo + hi) / 2.0
    p = [q / (1.0 + lam * x) for q, x in zip(pdf, d)]
    total = sum(p)
    return [x / total for x in p]


def llr(counts, elo0, elo1):
    """Log-likelihood ratio of H1 (elo1) against H0 (elo0) for the
    pentanomial counts (pairs scoring 0, 0.5, 1, 1.5, 2 points)."""
    if sum(counts) == 0:
        return 0.0
    pdf = _regularised_pdf(counts)
    p0 = mle_with_mean(pdf, elo_to_score(elo0))
    p1 = mle_with_mean(pdf, elo_to_score(elo1))
    return sum(n * math.log(a / b) for n, a, b in zip(counts, p1, p0) if n > 0)


def elo_estimate(counts, z=1.959963984540054):
    """Logistic Elo of the mean score and the half-width of its 95%
    interval (z standard errors of the pair-score mean either side)."""
    n = sum(counts)
    if n == 0:
        return 0.0, math.inf
    mean = sum(c * a for c, a in zip(counts, PAIR_SCORES)) / n
    var = sum(c * (a - mean) ** 2 for c, a in zip(counts, PAIR_SCORES)) / n
    se = math.sqrt(var / n)
    elo = score_to_elo(mean)
    lo = score_to_elo(max(mean - z * se, 1e-9))
    hi = score_to_elo(min(mean + z * se, 1 - 1e-9))
    return elo, (hi - lo) / 2.0


def pair_outcome(first_score, second_score):
    """Index into the counts of a pair the new build scored these points in
    (each 0, 0.5 or 1)."""
    return int(round(2 * (first_score + second_score)))


def verdict(value, alpha, beta):
    lower, upper = bounds(alpha, beta)
    if value >= upper:
        return "H1"
    if value <= lower:
        return "H0"
    return None
