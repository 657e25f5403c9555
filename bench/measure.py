#!/usr/bin/env python3
"""measure.py CMD [ARGS...] [:: CMD [ARGS...]]...: runs the commands one after the other (output
discarded, stopping at the first that fails) and prints "SECONDS PEAK_KB EXIT": the wall time of
them all and the peak private memory, the largest RssAnon (anonymous resident memory) of a
command and its children, sampled every millisecond. Unlike max RSS, it leaves out pages of
mapped files, which are the system's cache."""
import os
import signal
import subprocess
import sys
import time


def anon_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def tree_kb(pid):
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += anon_kb(p)
        todo.extend(children(p))
    return total


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    commands, current = [], []
    for arg in sys.argv[1:]:
        if arg == "::":
            commands.append(current)
            current = []
        else:
            current.append(arg)
    commands.append(current)
    devnull = open(os.devnull, "wb")
    running = []

    def stop(signum, _frame):  # an interrupted benchmark leaves no tool running
        for p in running:
            p.kill()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    start = time.monotonic()
    peak, rc = 0, 0
    for command in commands:
        proc = subprocess.Popen(command, stdout=devnull, stderr=devnull)
        running[:] = [proc]
        while proc.poll() is None:
            peak = max(peak, tree_kb(proc.pid))
            time.sleep(0.001)
        rc = proc.returncode
        if rc != 0:
            break
    seconds = time.monotonic() - start
    print(f"{seconds:.3f} {peak} {rc}")


main()
