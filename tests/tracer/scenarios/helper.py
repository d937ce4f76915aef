def work(k):
    value = k + 1
    return value * 3
