"""How many of a reference's names a completer offers, per position and
pooled over many, with the positions where it offers nothing and the
requests that raised: the measure of tools/check/typedcompletionscheck.py
(the runtime's public names, ours and Jedi's) and of
tools/check/localcompletionsjedicheck.py (Jedi's public names, ours)."""

import collections


def public(names):
    """The public attribute names of a completion list (keyword arguments,
    "name=", left out)."""
    return {n for n in names if not n.startswith("_") and not n.endswith("=")}


class Recall:
    """One completer's recall of a reference's names over positions."""

    def __init__(self):
        self.positions = 0   # positions with at least one reference name
        self.wanted = 0      # reference names, summed
        self.found = 0       # of them offered, summed
        self.extra = 0       # public names offered that the reference lacks, summed
        self.empty = 0       # positions where nothing was offered
        self.raised = collections.Counter()  # what a request raised -> times
        self.shares = []     # recall per position

    def add(self, reference, offered, raised=None):
        """Counts one position; returns its recall (None when the reference
        has no names, which counts no position)."""
        if raised is not None:
            self.raised[raised] += 1
            offered = set()
        if not reference:
            return None
        hit = len(reference & offered)
        self.positions += 1
        self.wanted += len(reference)
        self.found += hit
        self.extra += len(offered - reference)
        self.empty += not offered
        share = hit / len(reference)
        self.shares.append(share)
        return share

    def merge(self, other):
        """Counts another tally's positions in this one."""
        for field in ("positions", "wanted", "found", "extra", "empty"):
            setattr(self, field, getattr(self, field) + getattr(other, field))
        self.raised.update(other.raised)
        self.shares.extend(other.shares)

    def pooled(self):
        """Offered reference names over all reference names (1.0 without any)."""
        return self.found / self.wanted if self.wanted else 1.0

    def precision(self):
        """Offered names the reference has over all public names offered,
        pooled (1.0 where nothing was offered)."""
        offered = self.found + self.extra
        return self.found / offered if offered else 1.0

    def mean(self):
        return sum(self.shares) / len(self.shares) if self.shares else 1.0

    def below(self, share):
        return sum(1 for s in self.shares if s < share)

    def summary(self, goal=0.9):
        return ("%.1f%% of the names (%d of %d), %.1f%% per position on average; nothing at %d of %d positions, "
                "below %.0f%% at %d; %d extra names; %d requests raised" % (
                    100 * self.pooled(), self.found, self.wanted, 100 * self.mean(), self.empty, self.positions,
                    100 * goal, self.below(goal), self.extra, sum(self.raised.values())))
