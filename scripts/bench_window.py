"""The window's frames under Xvfb (llvmpipe) with a 4K image loaded, for BENCH.md: how long a
frame takes while the pointer moves over the view, and that no frame is drawn while idle.

    python3 bench_window.py TOOL IMAGE
"""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from window_test import start_xvfb, xdotool  # noqa: E402


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def session(display, tool, image, idle, moves):
    """Opens the window on the image, waits, moves the pointer over the view, closes it."""
    proc = subprocess.Popen([tool, "--window", "--frame-stats", image], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    window = xdotool(display, "search", "--sync", "--onlyvisible", "--name", "Tallomira").split()[0]
    time.sleep(1.0)  # the first frames
    before = cpu_seconds(proc.pid)
    time.sleep(idle)
    idle_cpu = cpu_seconds(proc.pid) - before
    for i in range(moves):
        xdotool(display, "mousemove", "--window", window, str(20 + (i * 7) % 290), str(40 + (i * 13) % 120))
        time.sleep(0.02)
    xdotool(display, "key", "--window", window, "ctrl+q", check=False)
    stats = proc.communicate(timeout=60)[1]
    found = re.search(r"frames drawn: (\d+), the first ([\d.]+) ms, then median ([\d.]+) ms, 95th percentile ([\d.]+) ms, "
                      r"slowest ([\d.]+) ms", stats)
    if not found:
        sys.exit("no frame statistics: " + stats)
    return (int(found.group(1)), float(found.group(3)), float(found.group(4)), float(found.group(5)), idle_cpu,
            float(found.group(2)))


def main(tool, image):
    server, display = start_xvfb()
    try:
        short = session(display, tool, image, 0.0, 0)
        long = session(display, tool, image, 5.0, 0)
        moving = session(display, tool, image, 0.0, 100)
    finally:
        server.terminate()
    print("## The window\n")
    print("`tallomira-host --window` under Xvfb (Mesa llvmpipe) with a 3840 x 2160 OpenEXR image chosen")
    print("(`scripts/bench_window.py`). Frames are drawn on events only:\n")
    print(f"- While the pointer moves over the view (100 moves, each probing the histogram; a move draws a")
    print(f"  frame and two more for what shows a frame late): {moving[0]} frames, median {moving[1]:.2f} ms a frame,")
    print(f"  95th percentile {moving[2]:.2f} ms, slowest {moving[3]:.2f} ms. The first frame, which uploads the font,")
    print(f"  took {moving[5]:.1f} ms.")
    idle = long[0] - short[0]
    print(f"- Idle: a session left alone for 5 s drew {long[0]} frames in all, and one closed at once {short[0]}:")
    print(f"  {idle} frame{'' if idle == 1 else 's'} while nothing happened; the process used {long[4] * 1000:.0f} ms of processor")
    print(f"  time in those 5 s.")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
