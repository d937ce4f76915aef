def fail():
    raise ValueError("boom")


def caller():
    try:
        fail()
    except ValueError:
        handled = True
    return handled


ok = caller()
done = ok
