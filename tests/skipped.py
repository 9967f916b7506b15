#!/usr/bin/env python3
"""Names each test a CTest run skipped, with its reason, from the run's
JUnit file (ctest --output-junit): the line after GoogleTest's "Skipped",
a script's "skipped: ..." line (status 77), or pytest's "SKIPPED [n] ..."
summary lines (pytest -rs), which name the skipped cases inside a test
that passed.
    tests/skipped.py JUNIT_FILE"""

import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1]:
            return lines[i + 1]
        if line.lower().startswith("skipped:"):
            return line[len("skipped:"):].strip()
    return next((line for line in lines if line), "no reason given")


def main():
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None or case.get("status") == "notrun":
            print("skipped: %s: %s" % (case.get("name"), reason(output)))
        for line in output.splitlines():
            if line.startswith("SKIPPED ["):
                print("skipped: %s: %s" % (case.get("name"), line))


if __name__ == "__main__":
    main()
