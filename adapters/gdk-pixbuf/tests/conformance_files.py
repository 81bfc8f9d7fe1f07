#!/usr/bin/python3
"""Writes the conformance run's PCX files into a directory, for the gdk-pixbuf loader's tests.

Usage: conformance_files.py DIR

Every encoding of tests/conformance/conformance.py at each of its sizes, and each file it
expects pcxhost to refuse; the loader must give what pcxhost gives for all of them.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/conformance"))
import conformance  # noqa: E402


def main():
    out = sys.argv[1]
    count = 0
    for index, (_, encode, picture, mode, _, _) in enumerate(conformance.ENCODINGS):
        for w, h in conformance.SIZES:
            encode(conformance.draw(picture, w, h), os.path.join(out, "case%02d-%dx%d.pcx" % (index, w, h)), mode)
            count += 1
    for index, (_, encode, picture, _) in enumerate(getattr(conformance, "EXPECTED_FAILURES", [])):
        encode(conformance.draw(picture, *conformance.SIZES[0]), os.path.join(out, "refused%02d.pcx" % index), "RGB")
        count += 1
    for name in os.listdir(out):
        if not name.endswith(".pcx"):
            os.remove(os.path.join(out, name))      # the encoders' own inputs
    print("conformance files: %d written" % count)


if __name__ == "__main__":
    main()
