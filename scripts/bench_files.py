"""The whole run of tallomira-host on generated image files, side by side with its peers:
`oiiotool FILE --printstats`, ImageMagick's `identify -verbose` and a numpy 310-bin histogram
over OpenImageIO's Python binding. Prints the Markdown section of BENCH.md: median wall time and
peak memory of each, and the tool's ratio to each peer; then the huge files against oiiotool.

    python3 bench_files.py TOOL WORK_DIR [REPETITIONS] [HUGE_REPETITIONS]

Memory is the peak, over samples every 10 ms, of the summed proportional set sizes (Pss) of the
program's processes: the tool's reader process and the tool share the decoded pixels, which
count once, as they take memory once.
"""
import os
import statistics
import subprocess
import sys
import time

SIZES = {"4K": (3840, 2160), "8K": (7680, 4320)}
# name, file name, oiiotool arguments that write it from the base image
FILES = [
    ("OpenEXR ZIP, half", "zip.exr", ["-d", "half", "--compression", "zip"]),
    ("OpenEXR PIZ, half", "piz.exr", ["-d", "half", "--compression", "piz"]),
    ("PNG, 8-bit", "png8.png", ["-d", "uint8"]),
    ("PNG, 16-bit", "png16.png", ["-d", "uint16"]),
    ("JPEG, quality 90", "photo.jpg", ["-d", "uint8", "--quality", "90"]),
    ("TIFF, 16-bit", "tiff16.tif", ["-d", "uint16"]),
    ("Radiance HDR", "radiance.hdr", []),
]
HUGE = [
    ("16000 x 16000", (16000, 16000), "OpenEXR ZIP, half", "zip.exr", ["-d", "half", "--compression", "zip"]),
    ("18000 x 18000", (18000, 18000), "PNG, 8-bit", "png8.png", ["-d", "uint8"]),
]
HERE = os.path.dirname(os.path.abspath(__file__))


def generate(work, size, w, h, files):
    """A photo-like image: smooth gradients with values above 1.0, and mild noise."""
    base = os.path.join(work, size + "-base.exr")
    paths = []
    for label, name, args in files:
        path = os.path.join(work, size + "-" + name)
        if not os.path.exists(path):
            if not os.path.exists(base):
                subprocess.run(["oiiotool", "--pattern",
                                "fill:topleft=0.1,0.2,0.4:topright=0.9,0.6,0.3:bottomleft=0.05,0.3,0.1:bottomright=1.5,1.2,0.9",
                                f"{w}x{h}", "3", "--noise:type=gaussian:mean=0:stddev=0.03", "-d", "half",
                                "--compression", "zip", "-o", base], check=True)
            subprocess.run(["oiiotool", base] + args + ["-o", path], check=True)
        paths.append((label, path))
    return paths


def tree(pid):
    """The process and all it started, as /proc lists them now."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def pss(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(command):
    """Wall seconds and peak summed Pss (kilobytes) of one run."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        peak = max(peak, sum(pss(p) for p in tree(process.pid)))
        time.sleep(0.01)
    seconds = time.monotonic() - start
    if process.returncode != 0:
        raise RuntimeError(f"{command} failed: {process.returncode}")
    return seconds, peak


def side_by_side(runs, path, repetitions):
    times = {name: [] for name in runs}
    memory = {name: [] for name in runs}
    for _ in range(repetitions):  # in turns, so that a drift of the machine falls on all
        for name, command in runs.items():
            seconds, kilobytes = measure(command(path))
            times[name].append(seconds)
            memory[name].append(kilobytes)
    return ({name: statistics.median(v) for name, v in times.items()},
            {name: statistics.median(v) / 1024 for name, v in memory.items()})


def main(tool, work, repetitions, huge_repetitions):
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    runs = {
        "tool": lambda f: [tool, "--out", out, f],
        "oiiotool": lambda f: ["oiiotool", f, "--printstats"],
        "identify": lambda f: ["identify", "-verbose", f],
        "numpy": lambda f: ["/usr/bin/python3", os.path.join(HERE, "bench_peer_histogram.py"), f],
    }
    peers = [n for n in runs if n != "tool"]
    print("## Whole runs on image files\n")
    print("`tallomira-host FILE` (the default run: the file chosen, its histogram computed, the view and the")
    print("panel drawn and written as PNG files) against `oiiotool FILE --printstats`, ImageMagick's")
    print("`identify -verbose` (its statistics of every channel) and a numpy 310-bin histogram over")
    print("OpenImageIO's Python binding (`scripts/bench_peer_histogram.py`), on generated photo-like files.")
    print(f"Each runs {repetitions} times, all in turns; medians of wall time and of peak memory (the")
    print("summed proportional set size of all the program's processes, sampled every 10 ms: the tool's")
    print("reader and the tool share the decoded pixels, which count once). A ratio below 1 means the")
    print("tool took less.\n")
    print("| size | file | bytes | tool | " + " | ".join(peers) + " | " + " | ".join(f"time vs {p}" for p in peers) +
          " | tool memory | " + " | ".join(f"{p} memory" for p in peers) + " | " +
          " | ".join(f"memory vs {p}" for p in peers) + " |")
    print("|---|---|" + "---:|" * (2 + 3 * len(peers) + 1 + len(peers)))
    for size, (w, h) in SIZES.items():
        for label, path in generate(work, size, w, h, FILES):
            t, m = side_by_side(runs, path, repetitions)
            print(f"| {size} | {label} | {os.path.getsize(path)} | {t['tool']:.2f} s | " +
                  " | ".join(f"{t[p]:.2f} s" for p in peers) + " | " +
                  " | ".join(f"{t['tool'] / t[p]:.2f}" for p in peers) + f" | {m['tool']:.0f} MB | " +
                  " | ".join(f"{m[p]:.0f} MB" for p in peers) + " | " +
                  " | ".join(f"{m['tool'] / m[p]:.2f}" for p in peers) + " |", flush=True)
    if huge_repetitions <= 0:
        return
    print(f"\nHuge files, the tool against oiiotool alone ({huge_repetitions} runs each, in turns; medians):\n")
    print("| size | file | bytes | tool | oiiotool | time vs oiiotool | tool memory | oiiotool memory | memory vs oiiotool |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    huge_runs = {name: runs[name] for name in ("tool", "oiiotool")}
    for size, (w, h), label, name, args in HUGE:
        [(_, path)] = generate(work, size.replace(" ", ""), w, h, [(label, name, args)])
        t, m = side_by_side(huge_runs, path, huge_repetitions)
        print(f"| {size} | {label} | {os.path.getsize(path)} | {t['tool']:.2f} s | {t['oiiotool']:.2f} s | "
              f"{t['tool'] / t['oiiotool']:.2f} | {m['tool']:.0f} MB | {m['oiiotool']:.0f} MB | "
              f"{m['tool'] / m['oiiotool']:.2f} |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5,
         int(sys.argv[4]) if len(sys.argv) > 4 else 3)
