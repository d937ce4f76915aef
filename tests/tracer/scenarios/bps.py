import helper


class Box(object):
    def __init__(self, n):
        self.n = n

    def twice(self):
        return self.n * 2


def squares(n):
    return [i * i for i in range(n)]


def countdown(n):
    while n > 0:
        yield n
        n -= 1


total = 0
for k in range(3):
    total += Box(k).twice()
    total += helper.work(k)
total += sum(squares(3))
total += sum(countdown(2))
done = total
