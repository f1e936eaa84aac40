"""Two builds of tallomira-host on the same files, in alternating runs: a Markdown row a file with
the median wall time of each and their ratio (the second's time over the first's).

    python3 bench_compare.py BEFORE_TOOL AFTER_TOOL OUT_DIR FILE...

For example the tool of an earlier commit (built in a worktree) against this one, on the files
that scripts/bench_files.py generates.
"""
import os
import statistics
import subprocess
import sys
import time


def main(before, after, out, files, runs=5):
    os.makedirs(out, exist_ok=True)
    tools = [before, after]
    for path in files:
        times = {tool: [] for tool in tools}
        for run in range(runs):
            for tool in tools if run % 2 == 0 else reversed(tools):  # neither always first
                start = time.monotonic()
                subprocess.run([tool, "--out", out, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                times[tool].append(time.monotonic() - start)
        b, a = statistics.median(times[before]), statistics.median(times[after])
        print(f"| {os.path.basename(path)} | {b:.3f} s | {a:.3f} s | {a / b:.2f} |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])
