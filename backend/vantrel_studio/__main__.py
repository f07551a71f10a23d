import sys


def _run():
    if sys.argv[1:] != ["--gui-server"]:
        sys.stderr.write("usage: python3 -m vantrel_studio --gui-server\n")
        return 2
    from .server import main
    return main()


if __name__ == "__main__":
    sys.exit(_run())
