import marker


def loop():
    marker.here()
    x = 1
    return x
