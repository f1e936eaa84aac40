"""The whole run of tallomira-host on generated 4K and 8K image files, side by side with its
peers: `oiiotool FILE --printstats` and a numpy 310-bin histogram over OpenImageIO's Python
binding. Prints the Markdown section of BENCH.md: median wall time and peak memory of each,
and the tool's ratio to each peer.

    python3 bench_files.py TOOL WORK_DIR [REPETITIONS]
"""
import os
import statistics
import subprocess
import sys

SIZES = {"4K": (3840, 2160), "8K": (7680, 4320)}
# name, oiiotool arguments that write it from the base image
FILES = [
    ("OpenEXR ZIP, half", "zip.exr", ["-d", "half", "--compression", "zip"]),
    ("OpenEXR PIZ, half", "piz.exr", ["-d", "half", "--compression", "piz"]),
    ("PNG, 16-bit", "png16.png", ["-d", "uint16"]),
    ("JPEG, quality 90", "photo.jpg", ["-d", "uint8", "--quality", "90"]),
    ("Radiance HDR", "radiance.hdr", []),
]
HERE = os.path.dirname(os.path.abspath(__file__))


def generate(work, size, w, h):
    """A photo-like image: smooth gradients with values above 1.0, and mild noise."""
    base = os.path.join(work, size + "-base.exr")
    if not os.path.exists(base):
        subprocess.run(["oiiotool", "--pattern",
                        "fill:topleft=0.1,0.2,0.4:topright=0.9,0.6,0.3:bottomleft=0.05,0.3,0.1:bottomright=1.5,1.2,0.9",
                        f"{w}x{h}", "3", "--noise:type=gaussian:mean=0:stddev=0.03", "-o", base], check=True)
    paths = []
    for label, name, args in FILES:
        path = os.path.join(work, size + "-" + name)
        if not os.path.exists(path):
            subprocess.run(["oiiotool", base] + args + ["-o", path], check=True)
        paths.append((label, path))
    return paths


def measure(command):
    """Wall seconds and peak resident kilobytes of one run."""
    out = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    seconds, kilobytes = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kilobytes)


def main(tool, work, repetitions):
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    runs = {
        "tallomira-host": lambda f: [tool, "--out", out, f],
        "oiiotool --printstats": lambda f: ["oiiotool", f, "--printstats"],
        "numpy": lambda f: ["/usr/bin/python3", os.path.join(HERE, "bench_peer_histogram.py"), f],
    }
    rows = []
    for size, (w, h) in SIZES.items():
        for label, path in generate(work, size, w, h):
            times = {name: [] for name in runs}
            memory = {name: [] for name in runs}
            for _ in range(repetitions):  # in turns, so that a drift of the machine falls on all
                for name, command in runs.items():
                    seconds, kilobytes = measure(command(path))
                    times[name].append(seconds)
                    memory[name].append(kilobytes)
            t = {name: statistics.median(v) for name, v in times.items()}
            m = {name: statistics.median(v) for name, v in memory.items()}
            rows.append((size, label, os.path.getsize(path), t, m))
    print("## Whole runs on image files\n")
    print(f"`tallomira-host FILE` (the default run: the file chosen, its histogram computed, the view and the")
    print(f"panel drawn and written as PNG files) against `oiiotool FILE --printstats` and a numpy 310-bin")
    print(f"histogram over OpenImageIO's Python binding (`scripts/bench_peer_histogram.py`), on generated")
    print(f"photo-like files. Each runs {repetitions} times, the three in turns; medians of wall time and of")
    print(f"peak resident memory. A ratio below 1 means the tool took less.\n")
    print("| size | file | bytes | tool | oiiotool | numpy | time vs oiiotool | time vs numpy | tool memory | oiiotool | numpy | memory vs oiiotool | memory vs numpy |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for size, label, nbytes, t, m in rows:
        a, b, c = (t[n] for n in runs)
        ma, mb, mc = (m[n] / 1024 for n in runs)
        print(f"| {size} | {label} | {nbytes} | {a:.2f} s | {b:.2f} s | {c:.2f} s | {a / b:.2f} | {a / c:.2f} | "
              f"{ma:.0f} MB | {mb:.0f} MB | {mc:.0f} MB | {ma / mb:.2f} | {ma / mc:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5)
