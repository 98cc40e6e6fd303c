#!/usr/bin/python3
"""Prints where a test command's time went: each phase in the order it ended (phases that
ran side by side overlap), and under a phase that ran suites, each suite's time from
CTest's JUnit file. A suite is the tests that share the name before the first dot (a
GoogleTest fixture, `app_capture`, `layers`); its time adds up its tests' own times,
which overlap when CTest runs two at once. The last line counts the tests of all those
files that passed, failed and were skipped.

Usage: timing-report.py TIMINGS_FILE [PHASE=JUNIT_FILE ...]
"""
import collections
import sys
import xml.etree.ElementTree as ElementTree

SUITES_SHOWN = 12


def minutes(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60:3d} min {seconds % 60:02d} s"


def read_junit(junit_path):
    """Seconds and tests per suite, and the count of tests by outcome."""
    suites = collections.Counter()
    tests = collections.Counter()
    outcomes = collections.Counter()
    try:
        root = ElementTree.parse(junit_path).getroot()
    except (OSError, ElementTree.ParseError):
        return suites, tests, outcomes
    for case in root.iter("testcase"):
        # "Prefix/Fixture.Test/3" belongs to Fixture.
        suite = case.get("name", "").split(".")[0].split("/")[-1]
        suites[suite] += float(case.get("time", "0") or 0)
        tests[suite] += 1
        if case.find("failure") is not None or case.find("error") is not None:
            outcomes["failed"] += 1
        elif case.find("skipped") is not None:
            outcomes["skipped"] += 1
        else:
            outcomes["passed"] += 1
    return suites, tests, outcomes


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    junit = dict(arg.split("=", 1) for arg in argv[2:])
    try:
        with open(argv[1], encoding="utf-8") as timings:
            phases = [line.rstrip("\n").split("\t") for line in timings if "\t" in line]
    except OSError as error:
        print(f"no timings: {error}", file=sys.stderr)
        return 1
    print("== Where the time went ==")
    outcomes = collections.Counter()
    for name, seconds in phases:
        print(f"{name:<40} {minutes(int(seconds))}")
        if name in junit:
            suites, tests, phase_outcomes = read_junit(junit[name])
            outcomes.update(phase_outcomes)
            for suite, seconds_spent in suites.most_common(SUITES_SHOWN):
                print(f"    {suite:<36} {minutes(seconds_spent)}  ({tests[suite]} tests)")
            rest = suites.most_common()[SUITES_SHOWN:]
            if rest:
                spent = sum(seconds_spent for _, seconds_spent in rest)
                count = sum(tests[suite] for suite, _ in rest)
                print(f"    {len(rest)} more suites{'':<24} {minutes(spent)}  ({count} tests)")
    line = f"tests: {outcomes['passed']} passed, {outcomes['failed']} failed"
    if outcomes["skipped"]:
        line += f", {outcomes['skipped']} skipped"
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
