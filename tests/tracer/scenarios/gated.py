# A function whose breakpoint conditions call gate(), which the test sets.
gate = None


def work(k):
    value = k + 1
    return value
