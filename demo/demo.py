"""The Zelvo native layer at work on real files of this machine."""

import sys


def main():
    print("Zelvo native layer demo")
    return 0


if __name__ == "__main__":
    sys.exit(main())
