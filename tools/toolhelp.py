"""--help for the tools run by hand: the tool's own description (its module
text), on standard output, before it reads any argument or writes anything.

    import toolhelp
    toolhelp.answer_help(__doc__, __name__)

Does nothing when the tool is imported as a module rather than run.
"""
import sys


def answer_help(doc, name):
    if name != "__main__" or not any(a in ("-h", "--help") for a in sys.argv[1:]):
        return
    print((doc or "").strip())
    sys.exit(0)
