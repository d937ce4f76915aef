"""Stand-in for the IDE's bootstrap script: reports how it was started.

Prints one JSON object with its sys.argv and sys.flags, so that a launcher's
start of the interpreter can be compared with a direct start.
"""

import json
import sys


def main():
    names = getattr(type(sys.flags), "__match_args__", ())
    flags = {name: getattr(sys.flags, name) for name in names}
    print(json.dumps({"argv": sys.argv, "flags": flags}))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
