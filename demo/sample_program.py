"""A small program for the demo: computes and prints a few Fibonacci numbers."""

import sys


def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


def main(count):
    values = [fib(i) for i in range(count)]
    print("fib:", values)
    return len(values)


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 5))
