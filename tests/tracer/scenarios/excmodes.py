import re


def handled():
    try:
        raise ValueError("handled")
    except ValueError:
        return 1


def gen():
    yield 1


def iterate():
    return [x for x in gen()]


def printer():
    try:
        raise TypeError("printed")
    except TypeError:
        return 2


class Reporter(object):
    def report(self):
        try:
            raise LookupError("reported")
        except LookupError:
            return 3


re.purge()
patterns = [re.compile(p) for p in (r"(?P<n>\w+)\s*=\s*(\d+)", r"[^\\/]+\Z", r"(?i)a|b(c){2,3}?")]
a = handled()
b = iterate()
c = printer()
d = Reporter().report()
