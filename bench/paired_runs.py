#!/usr/bin/env python3
"""Paired runs of whole processes on a busy machine.

usage: paired_runs.py [--prepare=COMMAND] RUNS NAME=COMMAND [NAME=COMMAND...]

Runs every COMMAND once per round, in an order that changes from round to
round, RUNS rounds, so that a disturbance of the shared machine falls on all
of them alike. COMMAND is split into words like a shell
would and run without one; a trailing "> FILE" sends its standard output to
FILE, a single word (opened inside the timed part, as a shell would). Prints, for each, the median wall
time and the 10th and 90th percentiles of its runs, then the median of the
per-round ratios of each command to the last one. --prepare runs its command
(by /bin/sh, untimed) before each timed run, for example to remove outputs.
"""
import shlex
import statistics
import subprocess
import sys
import time


def main(argv):
    prepare = None
    if len(argv) > 1 and argv[1].startswith("--prepare="):
        prepare = argv[1][len("--prepare="):]
        argv = argv[:1] + argv[2:]
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    runs = int(argv[1])
    commands = []
    for word in argv[2:]:
        name, _, command = word.partition("=")
        output = None
        head, _, tail = command.rpartition(" > ")
        if head and tail.strip() and not any(c in tail.strip() for c in " '\";"):
            command, output = head, tail.strip()
        commands.append((name, (shlex.split(command), output)))
    times = {name: [] for name, _ in commands}
    for round_number in range(runs + 1):
        order = commands[round_number % len(commands):] + commands[:round_number % len(commands)]
        for name, (words, output) in order:
            if prepare is not None:
                subprocess.call(prepare, shell=True)
            start = time.perf_counter()
            if output is None:
                status = subprocess.call(words)
            else:
                with open(output, "wb") as out:
                    status = subprocess.call(words, stdout=out)
            elapsed = time.perf_counter() - start
            if status != 0:
                print(f"paired_runs: {name} failed with status {status}", file=sys.stderr)
                return 1
            if round_number > 0:  # the first round only warms the caches
                times[name].append(elapsed)
    reference = commands[-1][0]
    for name, _ in commands:
        values = sorted(times[name])
        low = values[len(values) // 10]
        high = values[(len(values) * 9) // 10]
        ratios = [a / b for a, b in zip(times[name], times[reference])]
        print(f"  {name:<44} median {statistics.median(values) * 1000:9.2f} ms"
              f"  (10%-90%: {low * 1000:.2f}-{high * 1000:.2f})"
              f"  x {reference}: {statistics.median(ratios):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
