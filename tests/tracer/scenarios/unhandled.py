from rawthread import attach, run_alone


def fail():
    attach()
    raise KeyError("plain")


run_alone(fail)
