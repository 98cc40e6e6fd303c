#!/usr/bin/python3
"""Prints where a test command's time went: each phase in the order it ended (phases that
ran side by side overlap) with its CPU time, user and system, when it was recorded; under
a phase that ran suites, each suite's time from CTest's JUnit file. A suite is the tests
that share the name before the first dot (a GoogleTest fixture, `app_capture`, `layers`);
its time adds up its tests' own times, which overlap when CTest runs two at once. Then the
programs Wine failed to start and tried again, and last a line counting the tests of all
those files that passed, failed and were skipped.

It only reports: a line it cannot read is shown as such and skipped, and it exits 0
whatever it found.

Usage: timing-report.py TIMINGS_FILE [PHASE=JUNIT_FILE ...] [--wine-start-retries=FILE]
"""
import collections
import sys
import xml.etree.ElementTree as ElementTree

SUITES_SHOWN = 12


def minutes(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60:3d} min {seconds % 60:02d} s"


def read_phase(line):
    """(name, seconds, user, system) of a timings line, the CPU figures None when not
    recorded; None when the line cannot be read."""
    fields = line.rstrip("\n").split("\t")
    if len(fields) not in (2, 4) or not fields[0]:
        return None
    try:
        figures = [float(field) for field in fields[1:]]
    except ValueError:
        return None
    if any(figure < 0 for figure in figures):
        return None
    if len(figures) == 1:
        figures += [None, None]
    return (fields[0], *figures)


def read_junit(junit_path):
    """Seconds and tests per suite, the count of tests by outcome, and what could not be
    read (None when all was)."""
    suites = collections.Counter()
    tests = collections.Counter()
    outcomes = collections.Counter()
    try:
        root = ElementTree.parse(junit_path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        return suites, tests, outcomes, str(error)
    for case in root.iter("testcase"):
        # "Prefix/Fixture.Test/3" belongs to Fixture.
        suite = case.get("name", "").split(".")[0].split("/")[-1]
        try:
            suites[suite] += float(case.get("time", "0") or 0)
        except ValueError:
            pass
        tests[suite] += 1
        if case.find("failure") is not None or case.find("error") is not None:
            outcomes["failed"] += 1
        elif case.find("skipped") is not None:
            outcomes["skipped"] += 1
        else:
            outcomes["passed"] += 1
    return suites, tests, outcomes, None


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as lines:
            return [line.rstrip("\n") for line in lines if line.strip()], None
    except OSError as error:
        return [], str(error)


def print_phase(name, seconds, user, system):
    line = f"{name:<42} {minutes(seconds)}"
    if user is not None:
        line += f"   CPU {minutes(user + system)} (user {minutes(user).strip()}, system {minutes(system).strip()})"
    print(line)


def print_suites(junit_path, outcomes):
    suites, tests, phase_outcomes, problem = read_junit(junit_path)
    if problem:
        print(f"    (its suites' times could not be read: {problem})")
    outcomes.update(phase_outcomes)
    for suite, seconds_spent in suites.most_common(SUITES_SHOWN):
        print(f"    {suite:<38} {minutes(seconds_spent)}  ({tests[suite]} tests)")
    rest = suites.most_common()[SUITES_SHOWN:]
    if rest:
        spent = sum(seconds_spent for _, seconds_spent in rest)
        count = sum(tests[suite] for suite, _ in rest)
        print(f"    {len(rest)} more suites{'':<26} {minutes(spent)}  ({count} tests)")


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 0
    junit = {}
    retries_path = None
    for arg in argv[2:]:
        if arg.startswith("--wine-start-retries="):
            retries_path = arg.split("=", 1)[1]
        elif "=" in arg:
            phase, path = arg.split("=", 1)
            junit[phase] = path
    print("== Where the time went ==")
    lines, problem = read_lines(argv[1])
    if problem:
        print(f"(no timings could be read: {problem})")
    outcomes = collections.Counter()
    for line in lines:
        phase = read_phase(line)
        if phase is None:
            print(f"(a timing that could not be read: {line!r})")
            continue
        print_phase(*phase)
        if phase[0] in junit:
            print_suites(junit[phase[0]], outcomes)
    if retries_path:
        retries, problem = read_lines(retries_path)
        if retries:
            print(f"Wine failed to start a program and tried again {len(retries)} time(s);"
                  " each test then passed or failed on that second start:")
            for retry in retries:
                print(f"    {retry}")
        elif problem and "No such file" not in problem:
            print(f"(the record of Wine's start failures could not be read: {problem})")
    line = f"tests: {outcomes['passed']} passed, {outcomes['failed']} failed"
    if outcomes["skipped"]:
        line += f", {outcomes['skipped']} skipped"
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
