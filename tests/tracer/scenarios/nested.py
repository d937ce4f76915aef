def inner(x):
    y = x + 1
    return y


def outer(x):
    a = inner(x)
    b = inner(a)
    return a + b


result = outer(1)
done = result
