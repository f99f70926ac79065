"""A tiny style checker: prints one line per warning in the given file.

Warns about lines longer than 79 characters, tab characters and trailing
white space.
"""

import sys

MAX_LENGTH = 79


def warnings(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        for number, line in enumerate(handle, start=1):
            line = line.rstrip("\n")
            if len(line) > MAX_LENGTH:
                yield (f"{path}:{number}: line too long "
                       f"({len(line)} > {MAX_LENGTH})")
            if "\t" in line:
                yield f"{path}:{number}: tab character"
            if line != line.rstrip():
                yield f"{path}:{number}: trailing white space"


if __name__ == "__main__":
    for warning in warnings(sys.argv[1]):
        print(warning)
