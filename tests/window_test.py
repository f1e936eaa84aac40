"""The window for real, under Xvfb, driven by xdotool.

    python3 window_test.py TOOL WORK_DIR

1. The same acts (a chooser pick, a channel, a probe, a drag in the view, Selection, a drag
   button, the options menu, the Info message, Reset) done with the mouse on the window and
   replayed offscreen (--replay): the two reports must be equal, and the window's screenshot
   must equal the panel pictured at its close and the replay's picture.
2. A file changed on disk while the window is open: with Autoupdate on, its histogram is
   computed again with the new pixels; with it off, not.
3. The window never waits on a file: with a listed file left alone, replaced by a pipe nobody
   writes to, by a damaged file, by a header declaring a huge image, or deleted, Esc closes the
   window at once; a file that cannot be read again is said, and its item keeps its last image
   with the read-outs that go with it.
Exits 77 (skipped) where Xvfb, xdotool or xwd is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwd_to_png  # noqa: E402

TOOL = WORK = None  # set by main

# The acts, as frames of (x, y, button down) in window pixels, at scale 1.
FRAMES = [
    (50, 10, 0), (50, 10, 1), (50, 10, 0),        # the chooser's list
    (40, 45, 0), (40, 45, 1), (40, 45, 0),        # its first image
    (181, 10, 0), (181, 10, 1), (181, 10, 0),     # channel G
    (150, 100, 0),                                # a probe
    (60, 100, 0), (60, 100, 1), (100, 100, 1), (140, 100, 1), (140, 100, 0),  # a range marked
    (97, 186, 0), (97, 186, 1), (97, 186, 0),     # Selection
    (17, 186, 0), (17, 186, 1), (21, 186, 1), (25, 186, 1), (29, 186, 1), (29, 186, 0),  # zoom drag
    (280, 10, 0), (280, 10, 1), (280, 10, 0),     # the options menu
    (280, 45, 0), (280, 45, 1), (280, 45, 0),     # Autoupdate
    (280, 10, 0), (280, 10, 1), (280, 10, 0),     # the options menu again
    (280, 28, 0), (280, 28, 1), (280, 28, 0),     # Info
    (40, 160, 0), (40, 167, 0), (40, 167, 1), (40, 167, 0),  # its OK
    (200, 100, 0),                                # a last probe
]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def xdotool(display, *args, check=True):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=check,
                          capture_output=True, text=True).stdout


def open_window(display, args, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    out = open(os.path.join(folder, "report.json"), "w")
    tool = subprocess.Popen([TOOL, "--window", "--json", "--out", folder, *args], env=dict(os.environ, DISPLAY=display),
                            stdout=out, stderr=subprocess.PIPE, text=True)
    window = xdotool(display, "search", "--sync", "--onlyvisible", "--name", "Tallomira").split()[0]
    time.sleep(0.5)
    return tool, window


def close_window(display, tool, window, folder, key="ctrl+q"):
    """Sends the key that closes the window and waits for the tool: its report and stderr."""
    # (The window may be gone before xdotool sends the key's release, which it then calls a failure.)
    xdotool(display, "key", "--window", window, key, check=False)
    try:
        tool.wait(timeout=30)
    except subprocess.TimeoutExpired:
        tool.kill()
        fail("the window did not close on %s" % key)
    stderr = tool.stderr.read()
    if tool.returncode != 0:
        fail("the window ended with %d: %s" % (tool.returncode, stderr))
    return json.load(open(os.path.join(folder, "report.json"))), stderr


def pixels(png):
    """The RGB rows of a PNG this project wrote (8-bit RGB, any filter), through Python's zlib."""
    import struct
    import zlib
    data = open(png, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    at, idat = 8, b""
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw, rows, stride, previous = zlib.decompress(idat), [], width * 3, bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def differing(first, second):
    (w1, h1, a), (w2, h2, b) = pixels(first), pixels(second)
    if (w1, h1) != (w2, h2):
        return None
    return sum(1 for y in range(h1) for x in range(w1 * 3) if a[y][x] != b[y][x])


def same_state(first, second):
    keep = lambda r: {k: v for k, v in r.items() if k not in ("view", "panel")}
    return keep(first) == keep(second)


def acts_on_the_window(display):
    frames = os.path.join(WORK, "acts.frames")
    with open(frames, "w") as f:
        f.writelines("%d %d %d\n" % frame for frame in FRAMES)
    replayed = os.path.join(WORK, "replayed")
    shutil.rmtree(replayed, ignore_errors=True)
    run = subprocess.run([TOOL, "--do", "choose 0", "--replay", frames, "--json", "--out", replayed],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("the replay failed: " + run.stderr)
    replay = json.loads(run.stdout)

    folder = os.path.join(WORK, "window")
    tool, window = open_window(display, ["--do", "choose 0"], folder)
    down = 0
    for x, y, button in FRAMES:
        xdotool(display, "mousemove", "--window", window, str(x), str(y))
        time.sleep(0.08)
        if button != down:
            xdotool(display, "mousedown" if button else "mouseup", "1")
            down = button
            time.sleep(0.15)
    xdotool(display, "mousemove", "790", "590")  # away from the window: nothing hovered
    time.sleep(0.4)
    shot = os.path.join(folder, "screenshot")
    with open(shot + ".xwd", "wb") as dump:
        subprocess.run(["xwd", "-silent", "-id", window], env=dict(os.environ, DISPLAY=display), stdout=dump, check=True)
    xwd_to_png.write_png(shot + ".png", *xwd_to_png.read_xwd(shot + ".xwd"))
    report, _ = close_window(display, tool, window, folder)

    if not same_state(report, replay):
        fail("the window's state %s differs from the replay's %s" % (report, replay))
    if report["channel"] != "G" or report["imageIndex"] != 1 or not report["options"]["Autoupdate"]:
        fail("the acts did not reach the module: %s" % report)
    if report["readouts"]["Pos"] is None:
        fail("the probe reached no read-out")
    for first, second in ((shot + ".png", os.path.join(folder, "panel.png")),
                          (os.path.join(folder, "panel.png"), os.path.join(replayed, "panel.png")),
                          (os.path.join(folder, "view.png"), os.path.join(replayed, "view.png"))):
        count = differing(first, second)
        if count != 0:
            fail("%s and %s differ (%s pixels)" % (first, second, count))
    print("the window took %d frames of acts as the replay did; its screenshot equals the pictures" % len(FRAMES))


def write_ppm(path, value):
    with open(path + ".new", "wb") as f:
        f.write(b"P6\n8 8\n255\n" + bytes([value]) * (8 * 8 * 3))
    os.replace(path + ".new", path)  # as a renderer puts a finished file in place


def a_file_changed_on_disk(display):
    image = os.path.join(WORK, "grey.ppm")
    for autoupdate in (True, False):
        write_ppm(image, 64)
        actions = (["--do", "option Autoupdate"] if autoupdate else []) + ["--do", "choose 1"]
        folder = os.path.join(WORK, "changed-%s" % ("on" if autoupdate else "off"))
        tool, window = open_window(display, [*actions, image], folder)
        write_ppm(image, 191)
        time.sleep(1.0)
        report, _ = close_window(display, tool, window, folder)
        high = report["readouts"]["High"]
        want = 0.74902 if autoupdate else 0.250980
        if abs(high - want) > 1e-6:
            fail("with Autoupdate %s, High is %s after the change, not %s" % ("on" if autoupdate else "off", high, want))
    print("a changed file was computed again with Autoupdate on, and not with it off")


ESC_SECONDS = 0.1  # the longest from Esc to the window's end, as the tool measures it (--frame-stats)
EXIT_SECONDS = 2.0  # and from Esc to the tool's end, its report printed, as seen from here


def close_by_esc(display, tool, window, folder):
    """Esc; the seconds the window took to close, as the tool measured them; the report and stderr."""
    start = time.monotonic()
    report, stderr = close_window(display, tool, window, folder, "Escape")
    if time.monotonic() - start > EXIT_SECONDS:
        fail("the tool took %.1f s to end after Esc" % (time.monotonic() - start))
    closed = [line for line in stderr.splitlines() if "the window closed" in line]
    if not closed:
        fail("the tool did not say when the window closed: %r" % stderr)
    seconds = float(closed[0].split("closed ")[1].split(" ms")[0]) / 1000
    return seconds, report, stderr


def never_waits_on_a_file(display):
    image = os.path.join(WORK, "watched.ppm")
    bomb = os.path.join(WORK, "bomb.hdr")
    with open(bomb, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 18900 +X 18900\n")
    def replace_by_pipe():
        fifo = image + ".fifo"
        os.mkfifo(fifo)
        os.replace(fifo, image)
    def replace_by(data):
        def replace():
            with open(image + ".new", "wb") as f:
                f.write(data)
            os.replace(image + ".new", image)
        return replace
    cases = [
        ("left alone", None, None),
        ("replaced by a pipe nobody writes to", replace_by_pipe, None),
        ("replaced by a damaged file", replace_by(b"P6\n8 8\n255\n" + bytes(10)), "truncated"),
        ("replaced by a huge header", lambda: os.replace(shutil.copy(bomb, image + ".new"), image), "truncated"),
        ("deleted", lambda: os.remove(image), "the file is gone"),
    ]
    slowest = 0
    for what, change, said in cases:
        write_ppm(image, 64)
        folder = os.path.join(WORK, "esc-" + what.replace(" ", "-"))
        tool, window = open_window(display, ["--frame-stats", "--do", "option Autoupdate", "--do", "choose 1", image], folder)
        if change:
            change()
            time.sleep(1.0)
        seconds, report, stderr = close_by_esc(display, tool, window, folder)
        slowest = max(slowest, seconds)
        if seconds > ESC_SECONDS:
            fail("with the file %s, Esc took %.3f s to close the window" % (what, seconds))
        if said and said not in stderr:
            fail("with the file %s, nothing was said: %r" % (what, stderr))
        if report["readouts"]["High"] != 0.25098 or report["readouts"]["Low"] != 0.25098:
            fail("with the file %s, the last image and its read-outs were not kept: %s" % (what, report["readouts"]))
        if os.path.exists(image) and not os.path.isfile(image):
            os.remove(image)
    print("Esc closed the window within %.3f s with a file left alone, replaced by a pipe, a damaged file or a "
          "huge header, or deleted; each failure was said and the last image kept" % slowest)


def main():
    global TOOL, WORK
    TOOL, WORK = sys.argv[1], sys.argv[2]
    for program in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(program):
            print("SKIPPED: %s is not installed" % program)
            sys.exit(77)
    os.makedirs(WORK, exist_ok=True)
    server, display = start_xvfb()
    try:
        acts_on_the_window(display)
        a_file_changed_on_disk(display)
        never_waits_on_a_file(display)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
