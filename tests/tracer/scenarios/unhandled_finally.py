from rawthread import attach, run_alone


def fail():
    attach()
    try:
        raise KeyError("finally")
    finally:
        cleaned = True


run_alone(fail)
