"""python3 -m imgkit convert SRC... --to png|jpg|webp --out DIR [--size N] [--jobs N] [--scheduler ADDRESS]"""

import sys

USAGE = "usage: python3 -m imgkit convert SRC... --to png|jpg|webp --out DIR [--size N] [--jobs N] " \
        "[--scheduler ADDRESS] [--overwrite]\n"


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        (sys.stdout if argv else sys.stderr).write(USAGE)
        return 0 if argv else 2
    if argv[0] != "convert":
        sys.stderr.write("imgkit: unknown command %s\n" % argv[0] + USAGE)
        return 2
    from .convert import main as convert_main

    return convert_main(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
