from rawthread import attach, run_alone


class Guard(object):
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def fail():
    attach()
    with Guard():
        raise KeyError("with")


run_alone(fail)
