#!/usr/bin/env python3
"""Runs the kit's DOS programs in DOSBox and holds them against the stand-in.

    dosbox.py TEST --dos DIR --host DIR [--machine svga_s3|vgaonly]

DIR for --dos holds the .COM files (build-dos/dos), for --host the stand-in's
programs (build/bin). Exit status 77 (skipped) when DOSBox or, for the tests
with a screen, Xvfb or xdotool are missing, or the DOS build is not there.
Every DOSBox run is bounded in time.
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
RUN_SECONDS = 60  # one DOSBox run, start to exit
# Fixed cycles (a fast 486) rather than as many as the host gives: DOSBox
# then sleeps what it does not need, and leaves the other tests their cores.


class Failure(Exception):
    pass


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def need(*programs):
    for program in programs:
        if not shutil.which(program):
            skip(f"{program} is not installed")


# ---- DOSBox ----------------------------------------------------------------------


class Xvfb:
    """A private X server for the runs that show a screen. Its display number
    is drawn at random from a high range: servers of other sessions on the
    same machine may hold low numbers where this one cannot see their lock
    files, and a client would then reach theirs."""

    def __init__(self):
        need("Xvfb", "xdotool")
        self.start()

    def start(self):
        for _attempt in range(10):
            self.display = f":{random.randint(200, 30000)}"
            self.process = subprocess.Popen(
                ["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.ready():
                return
            self.close()
        raise Failure("Xvfb did not start")

    def ready(self):
        env = dict(os.environ, DISPLAY=self.display)
        deadline = time.time() + 10
        while time.time() < deadline and self.process.poll() is None:
            if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True,
                              timeout=10).returncode == 0:
                # Ours, not another that answers on the same number.
                time.sleep(0.2)
                return self.process.poll() is None
            time.sleep(0.1)
        return False

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)

    def restart(self):
        self.close()
        self.start()


class Dosbox:
    """One DOSBox run: drive C: is `drive`, `commands` the batch file it runs."""

    def __init__(self, drive, machine="svga_s3", cycles="fixed 60000", xvfb=None):
        self.drive = drive
        self.machine = machine
        self.cycles = cycles
        self.xvfb = xvfb
        self.captures = os.path.join(drive, "..", "captures")
        os.makedirs(self.captures, exist_ok=True)
        self.process = None
        self.window = None

    def start(self, commands, environment=()):
        # SDL at times fails to open a display that xdotool reaches (on a
        # machine where other sessions run X servers too); DOSBox then ends
        # at once, and a start on a new server works.
        for attempt in range(5):
            if attempt:
                self.xvfb.restart()
            self.start_once(commands, environment)
            if not self.xvfb:
                return
            try:
                self.process.wait(1.5)
            except subprocess.TimeoutExpired:
                return
            if "open X11 display" not in self.log_tail():
                return
        raise Failure(f"DOSBox did not start: {self.log_tail()}")

    def start_once(self, commands, environment):
        with open(os.path.join(self.drive, "RUN.BAT"), "w", newline="\r\n") as bat:
            bat.write("@echo off\n")
            for name, value in environment:
                bat.write(f"set {name}={value}\n")
            bat.write("\n".join(commands) + "\n")
        conf = os.path.join(self.drive, "..", "dosbox.conf")
        with open(conf, "w") as f:
            f.write(f"""[sdl]
fullscreen=false
output=surface
autolock=false
[render]
frameskip=0
aspect=false
scaler=none
[dosbox]
machine={self.machine}
captures={os.path.abspath(self.captures)}
memsize=16
[cpu]
core=normal
cputype=386
cycles={self.cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "{os.path.abspath(self.drive)}"
c:
call RUN.BAT
exit
""")
        env = dict(os.environ)
        if self.xvfb:
            env["DISPLAY"] = self.xvfb.display
            env.pop("SDL_VIDEODRIVER", None)
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        env["SDL_AUDIODRIVER"] = "dummy"
        self.log = open(os.path.join(self.drive, "..", "dosbox.log"), "wb")
        self.process = subprocess.Popen(
            ["dosbox", "-conf", conf, "-exit"],
            cwd=os.path.join(self.drive, ".."), env=env,
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.started = time.time()

    def log_tail(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return " / ".join(f.read().strip().splitlines()[-3:])

    def wait(self):
        try:
            self.process.wait(max(1, RUN_SECONDS - (time.time() - self.started)))
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"DOSBox did not end within {RUN_SECONDS} s")

    def kill(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def run(self, commands, environment=()):
        self.start(commands, environment)
        self.wait()

    # -- the screen, for runs under Xvfb --

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.xvfb.display)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                              timeout=20).stdout.strip()

    def find_window(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            found = self.xdotool("search", "--name", "DOSBox")
            if found:
                self.window = found.split()[0]
                self.xdotool("windowfocus", "--sync", self.window)
                return
            time.sleep(0.1)
        raise Failure("no DOSBox window")

    def key(self, name):
        if not self.window:
            self.find_window()
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", "--delay", "60", name)

    def window_size(self):
        geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def point_at(self, screen, x, y):
        """The pointer to pixel (x, y) of the screen; `screen` is the mode's
        size, which the window may double."""
        width, height = self.window_size()
        # The middle of the window pixels that show screen pixel (x, y).
        wx = (2 * x + 1) * width // (2 * screen[0])
        wy = (2 * y + 1) * height // (2 * screen[1])
        self.xdotool("mousemove", "--window", self.window, str(wx), str(wy))

    def drag(self, screen, x1, y1, x2, y2):
        """The left button pressed at one pixel of the screen, released at
        another."""

        def move(x, y):
            self.point_at(screen, x, y)

        move(x1, y1)
        time.sleep(0.3)
        self.xdotool("mousedown", "1")
        time.sleep(0.3)
        steps = 8
        for i in range(1, steps + 1):
            x = x1 + (x2 - x1) * i // steps
            y = y1 + (y2 - y1) * i // steps
            move(x, y)
            time.sleep(0.05)
        time.sleep(0.3)
        self.xdotool("mouseup", "1")
        time.sleep(0.3)

    def wait_for_file(self, path, content=None, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise Failure(f"DOSBox ended while {os.path.basename(path)} was awaited"
                              f" ({self.log_tail()})")
            if os.path.exists(path):
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    data = None
                fields = data.split() if data else []
                if data is not None and (content is None or fields[:1] == [content]):
                    return fields
            time.sleep(0.05)
        raise Failure(f"{os.path.basename(path)} did not appear (content {content!r})")

    def capture(self):
        """A screenshot through DOSBox's own capture key: its PNG file."""
        before = set(os.listdir(self.captures))
        self.key("ctrl+F5")
        deadline = time.time() + 20
        while time.time() < deadline:
            new = [n for n in os.listdir(self.captures) if n not in before and n.endswith(".png")]
            if new:
                path = os.path.join(self.captures, new[0])
                time.sleep(0.3)  # written in one go, but give it its close
                return path
            time.sleep(0.05)
        raise Failure("DOSBox wrote no capture")


def find_file(folder, name):
    """The file of that name in any case, as DOS sees names, or None."""
    for entry in os.listdir(folder):
        if entry.upper() == name.upper():
            return os.path.join(folder, entry)
    return None


def newpal_differences(drive, host_dir):
    """What differs between the NEWPAL pair written in DOSBox and the stand-in's."""
    failures = []
    for name in ("NEWPAL.PGR", "NEWPAL.DIF"):
        ours, theirs = find_file(drive, name), find_file(host_dir, name)
        if not ours or not theirs:
            failures.append(f"{name}: written in DOSBox {bool(ours)}, on the stand-in {bool(theirs)}")
            continue
        with open(ours, "rb") as a, open(theirs, "rb") as b:
            if a.read() != b.read():
                failures.append(f"{name} differs from the stand-in's")
    return failures


def listing(folder):
    """Every file beneath `folder`: upper-cased relative name -> contents."""
    files = {}
    for root, _dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder).upper()] = f.read()
    return files


def errorlevel_lines(out):
    """Batch lines that write the last program's ERRORLEVEL (0 to 9) to `out`."""
    # (A redirection on an IF line opens its file whatever the condition.)
    lines = ["set EL=0"]
    lines += [f"if errorlevel {n} set EL={n}" for n in range(1, 10)]
    return lines + [f"echo %EL% >{out}"]


# ---- Fixtures ---------------------------------------------------------------------


def pcx_header(width, height):
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<HHHH", header, 4, 0, 0, width - 1, height - 1)
    header[65] = 1
    struct.pack_into("<H", header, 66, width)
    return bytes(header)


def make_fixtures(folder, sample, host):
    """The inputs of the tool cases, some of them made by the stand-in."""
    with open(sample, "rb") as f:
        pcx = f.read()
    files = {
        "SUNSET.PCX": pcx,
        "NOTPCX.PCX": b"this is no picture\r\n" * 20,
        "SMALL.PCX": pcx_header(16, 16) + bytes([0xC1, 7]) * 256 + b"\x0c" + bytes(768),
        "TRUNC.PCX": pcx[:4000],
        "NOPAL.PCX": pcx[:-769],
        "NOTGGR.GGR": b"GGR? not a picture" * 10,
        "REV.DIF": "".join(f"{255 - e} {e}\r\n" for e in range(256)).encode(),
        "BAD.DIF": b"1 2 3\r\n",
        "HOLE.DIF": b"0 1\r\n",
    }
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    # A GGR picture and a short one, from the stand-in's PIXPACK.
    run_host(host, "pixpack", ["SUNSET.PCX"], folder)
    made = find_file(folder, "SUNSET.GGR")
    os.replace(made, os.path.join(folder, "SUNSET.GGR"))
    with open(os.path.join(folder, "SUNSET.GGR"), "rb") as f:
        ggr = f.read()
    with open(os.path.join(folder, "SHORT.GGR"), "wb") as f:
        f.write(ggr[:1000])


def run_host(host, program, args, folder, stdin=b"", environment=None):
    env = dict(os.environ, PC_DISPLAY="headless")
    env.update(environment or {})
    done = subprocess.run([os.path.join(host, program), *args], cwd=folder, input=stdin,
                          capture_output=True, env=env, timeout=120)
    return done.stdout, done.returncode


# Each case: program, arguments and the fixtures it gets ("NAME=FIXTURE" for
# a fixture under another name). DOSBox shows no file as read-only to a
# program run by root, so the refusal to replace one is tested natively only.
TOOL_CASES = [
    ("pixpack", [], []),
    ("pixpack", ["SUNSET"], ["SUNSET.PCX"]),
    ("pixpack", ["sunset.pcx", "OUT"], ["SUNSET.PCX"]),
    ("pixpack", ["SUNSET", "A", "B", "OUT.XYZ"], ["SUNSET.PCX"]),
    ("pixpack", ["SUB\\SUNSET"], ["SUB\\SUNSET.PCX"]),
    ("pixpack", ["NOFILE"], []),
    ("pixpack", ["NOTPCX"], ["NOTPCX.PCX"]),
    ("pixpack", ["SMALL"], ["SMALL.PCX"]),
    ("pixpack", ["TRUNC"], ["TRUNC.PCX"]),
    ("pixpack", ["SUNSET", "OLD"], ["SUNSET.PCX", "OLD.GGR=NOTGGR.GGR"]),
    ("huegrab", [], []),
    ("huegrab", ["SUNSET"], ["SUNSET.PCX"]),
    ("huegrab", ["SUNSET", "PAL.X"], ["SUNSET.PCX"]),
    ("huegrab", ["NOFILE"], []),
    ("huegrab", ["NOTPCX"], ["NOTPCX.PCX"]),
    ("huegrab", ["SMALL"], ["SMALL.PCX"]),
    ("huegrab", ["TRUNC"], ["TRUNC.PCX"]),
    ("huegrab", ["NOPAL"], ["NOPAL.PCX"]),
    ("lookpic", [], []),
    ("lookpic", ["NOFILE"], []),
    ("lookpic", ["NOTGGR"], ["NOTGGR.GGR"]),
    ("lookpic", ["NOTGGR.GGR", "NOFILE"], ["NOTGGR.GGR"]),
    ("ggrmap", [], []),
    ("ggrmap", ["SUNSET", "REV.DIF", "OUT"], ["SUNSET.GGR", "REV.DIF"]),
    ("ggrmap", ["SHORT", "REV.DIF", "OUT"], ["SHORT.GGR", "REV.DIF"]),
    ("ggrmap", ["NOFILE", "REV.DIF", "OUT"], ["REV.DIF"]),
    ("ggrmap", ["NOTGGR", "REV.DIF", "OUT"], ["NOTGGR.GGR", "REV.DIF"]),
    ("ggrmap", ["SUNSET", "BAD.DIF", "OUT"], ["SUNSET.GGR", "BAD.DIF"]),
    ("ggrmap", ["SUNSET", "HOLE.DIF", "OUT"], ["SUNSET.GGR", "HOLE.DIF"]),
    ("ggrmap", ["SUNSET", "NODIF", "OUT"], ["SUNSET.GGR"]),
]


def place_fixtures(fixtures, names, folder):
    for entry in names:
        target, _, source = entry.partition("=")
        source = source or os.path.basename(target.replace("\\", "/"))
        path = os.path.join(folder, *target.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(os.path.join(fixtures, source), path)


def test_tools(args, work):
    fixtures = os.path.join(work, "fixtures")
    make_fixtures(fixtures, args.sample, args.host)
    drive = os.path.join(work, "c")
    os.makedirs(os.path.join(drive, "RES"))
    for name in ("PIXPACK", "HUEGRAB", "LOOKPIC", "GGRMAP"):
        shutil.copyfile(os.path.join(args.dos, name + ".COM"), os.path.join(drive, name + ".COM"))
    commands = []
    expected = []
    for number, (program, arguments, inputs) in enumerate(TOOL_CASES):
        case = f"C{number:02d}"
        host_dir = os.path.join(work, "host", case)
        dos_dir = os.path.join(drive, case)
        for folder in (host_dir, dos_dir):
            os.makedirs(folder)
            place_fixtures(fixtures, inputs, folder)
        expected.append(run_host(args.host, program, arguments, host_dir))
        commands.append(f"cd \\{case}")
        commands.append(f"\\{program.upper()} {' '.join(arguments)} > \\RES\\{case}.TXT")
        commands += errorlevel_lines(f"\\RES\\{case}.EL")
    Dosbox(drive, args.machine).run(commands)
    failures = []
    for number, (program, arguments, _inputs) in enumerate(TOOL_CASES):
        case = f"C{number:02d}"
        what = f"{program.upper()} {' '.join(arguments)}"
        stdout, status = expected[number]
        try:
            with open(os.path.join(drive, "RES", case + ".TXT"), "rb") as f:
                dos_stdout = f.read().replace(b"\r\n", b"\n")
            with open(os.path.join(drive, "RES", case + ".EL"), "rb") as f:
                dos_status = int(f.read().strip() or b"-1")
        except OSError as e:
            failures.append(f"{what}: no result ({e})")
            continue
        if dos_stdout != stdout:
            failures.append(f"{what}: output {dos_stdout!r}, the stand-in's {stdout!r}")
        if dos_status != status:
            failures.append(f"{what}: status {dos_status}, the stand-in's {status}")
        host_files = listing(os.path.join(work, "host", case))
        dos_files = listing(os.path.join(drive, case))
        if sorted(host_files) != sorted(dos_files):
            failures.append(f"{what}: files {sorted(dos_files)}, the stand-in's {sorted(host_files)}")
        else:
            for name in host_files:
                if host_files[name] != dos_files[name]:
                    failures.append(f"{what}: {name} differs from the stand-in's")
    if failures:
        raise Failure("\n".join(failures))
    print(f"{len(TOOL_CASES)} tool runs in DOSBox ({args.machine}) match the stand-in")


# ---- Frames ----------------------------------------------------------------------


def need_pil():
    try:
        import PIL  # noqa: F401  (only the tests with a screen need it)
    except ImportError:
        skip("python3-pil is not installed")


def load_rgb(path):
    from PIL import Image

    with Image.open(path) as image:
        return image.convert("RGB")


def capture_precision(machine):
    """Bits per channel DOSBox's captures keep: the DAC's 6 bits on an SVGA
    machine, 5-6-5 on vgaonly."""
    return (6, 6, 6) if machine == "svga_s3" else (5, 6, 5)


def frame_differences(capture, snapshot, machine, skip_rows=(), moving=None):
    """Pixels that differ at the capture's precision, outside `skip_rows` and
    outside the pixels that differ between `snapshot` and `moving` (a later
    snapshot of the same screen)."""
    a = load_rgb(capture)
    b = load_rgb(snapshot)
    pm = load_rgb(moving).load() if moving else None
    # vgaonly captures double the pixels of low-resolution modes.
    sx, sy = a.size[0] // b.size[0], a.size[1] // b.size[1]
    if (a.size[0] != b.size[0] * sx or a.size[1] != b.size[1] * sy) or not sx or not sy:
        raise Failure(f"capture is {a.size[0]}x{a.size[1]}, the snapshot {b.size[0]}x{b.size[1]}")
    bits = capture_precision(machine)
    width, height = b.size
    pa, pb = a.load(), b.load()
    differ = 0
    first = None

    def quantized(c):
        return tuple(c[i] >> (8 - bits[i]) for i in range(3))

    for y in range(height):
        if any(lo <= y < hi for lo, hi in skip_rows):
            continue
        for x in range(width):
            ca, cb = pa[x * sx, y * sy], pb[x, y]
            if pm and pm[x, y] != cb:
                continue
            if quantized(ca) != quantized(cb):
                differ += 1
                first = first or (x, y, ca, cb)
    # The rows of text in the BIOS font: other glyphs, the same colours.
    for lo, hi in skip_rows:
        ours = {quantized(pa[x * sx, y * sy]) for y in range(lo, hi) for x in range(width)}
        theirs = {quantized(pb[x, y]) for y in range(lo, hi) for x in range(width)}
        if ours != theirs:
            differ += 1
            first = first or (0, lo, sorted(ours), sorted(theirs))
    return differ, first


def expect_same_frame(capture, snapshot, machine, what, skip_rows=(), moving=None):
    differ, first = frame_differences(capture, snapshot, machine, skip_rows, moving)
    if differ:
        x, y, ca, cb = first
        raise Failure(f"{what}: {differ} pixels differ from the stand-in's, the first at ({x}, {y}):"
                      f" {ca} in DOSBox, {cb} on the stand-in")


def picture_fixtures(args, folder):
    """SUNSET.GGR and SUNSET.PGR from the sample, by the stand-in's tools."""
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(args.sample, os.path.join(folder, "SUNSET.PCX"))
    run_host(args.host, "pixpack", ["SUNSET"], folder)
    run_host(args.host, "huegrab", ["SUNSET"], folder)
    for name in ("SUNSET.GGR", "SUNSET.PGR"):
        os.replace(find_file(folder, name), os.path.join(folder, name))
    os.remove(os.path.join(folder, "SUNSET.PCX"))


MARKER = "WAIT.MRK"


def dos_session(args, work, program, arguments, fixtures):
    """DOSBox under Xvfb running one program that writes a wait marker."""
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    for name in fixtures:
        shutil.copyfile(os.path.join(work, "fixtures", name), os.path.join(drive, name))
    shutil.copyfile(os.path.join(args.dos, program + ".COM"), os.path.join(drive, program + ".COM"))
    xvfb = Xvfb()
    box = Dosbox(drive, args.machine, xvfb=xvfb)
    box.start([f"{program} {' '.join(arguments)}"], [("KITWAIT", "C:\\" + MARKER)])
    return drive, xvfb, box


def keys_waited(box, drive, count):
    """Waits until the program has read `count` keys and waits for the next;
    returns the BIOS tick counts of that moment and of the last key's read."""
    fields = box.wait_for_file(os.path.join(drive, MARKER), str(count).encode())
    return int(fields[1]), int(fields[2])


def test_lookpic(args, work):
    need_pil()
    picture_fixtures(args, os.path.join(work, "fixtures"))
    host_dir = os.path.join(work, "host")
    shutil.copytree(os.path.join(work, "fixtures"), host_dir)
    snapshot = os.path.join(work, "snapshot.png")
    stdout, _ = run_host(args.host, "lookpic", ["SUNSET"], host_dir, stdin=b" ",
                         environment={"PC_SNAPSHOT": snapshot})
    drive, xvfb, box = dos_session(args, work, "LOOKPIC", ["SUNSET"], ["SUNSET.GGR", "SUNSET.PGR"])
    try:
        keys_waited(box, drive, 0)
        capture = box.capture()
        box.key("space")
        box.wait()
    finally:
        box.kill()
        xvfb.close()
    expect_same_frame(capture, snapshot, args.machine, "LOOKPIC SUNSET")
    print(f"LOOKPIC's picture in DOSBox ({args.machine}) equals the stand-in's")


# HUEDESK's rows of text in the BIOS's 8 x 14 font, whose glyphs differ
# between DOSBox's BIOS and the stand-in's: the title and the two command
# lines. Everything else (the grid with the program's own font) must agree.
HUEDESK_ROM_TEXT_ROWS = ((0, 14), (507, 533))
# A drag from cell 0 to cell 17 (pitch 23 x 29, grid from row 18).
HUEDESK_DRAG = (5, 25, 28, 54)
HUEDESK_SCREEN = (376, 564)


def test_huedesk(args, work):
    need_pil()
    picture_fixtures(args, os.path.join(work, "fixtures"))
    host_dir = os.path.join(work, "host")
    shutil.copytree(os.path.join(work, "fixtures"), host_dir)
    snapshot = os.path.join(work, "snapshot.png")
    script = os.path.join(work, "session.txt")
    x1, y1, x2, y2 = HUEDESK_DRAG
    with open(script, "w") as f:
        f.write(f"key c\nkey o\nkey b\ndrag {x1} {y1} {x2} {y2}\nkey x\nkey w\n"
                f"snap {snapshot}\nkey q\n")
    run_host(args.host, "huedesk", ["SUNSET.PGR"], host_dir, environment={"PC_SCRIPT": script})
    drive, xvfb, box = dos_session(args, work, "HUEDESK", ["SUNSET.PGR"], ["SUNSET.GGR", "SUNSET.PGR"])
    try:
        keys_waited(box, drive, 0)
        box.find_window()
        for count, key in enumerate("cob", start=1):
            box.key(key)
            keys_waited(box, drive, count)
        box.drag(HUEDESK_SCREEN, x1, y1, x2, y2)
        box.key("x")
        keys_waited(box, drive, 4)
        box.key("w")
        keys_waited(box, drive, 5)
        capture = box.capture()
        box.key("q")
        box.wait()
    finally:
        box.kill()
        xvfb.close()
    failures = newpal_differences(drive, host_dir)
    try:
        expect_same_frame(capture, snapshot, args.machine, "HUEDESK's screen",
                          HUEDESK_ROM_TEXT_ROWS)
    except Failure as e:
        failures.append(str(e))
    if failures:
        raise Failure("\n".join(failures))
    print(f"HUEDESK's session in DOSBox ({args.machine}) wrote the stand-in's files and screen")


# The demo's first screen (mode 1, 320 x 240): its rows of text in the BIOS
# fonts, the title and the 8 x 8 and 8 x 14 lines.
DEMO_ROM_TEXT_ROWS = ((2, 16), (73, 81), (83, 97))
DEMO_STAGES = 4


def test_demo(args, work):
    need_pil()
    host_dir = os.path.join(work, "host")
    os.makedirs(host_dir)
    # Two pictures of the first screen, apart in time: what differs between
    # them is the hue wheel, whose palette turns while the demo waits.
    first, later = os.path.join(work, "first.png"), os.path.join(work, "later.png")
    script = os.path.join(work, "demo.txt")
    with open(script, "w") as f:
        f.write(f"wait 3\nsnap {first}\nwait 40\nsnap {later}\n" + "key Space\n" * DEMO_STAGES)
    _, status = run_host(args.host, "modex_demo", [], host_dir, environment={"PC_SCRIPT": script})
    if status != 0:
        raise Failure(f"the stand-in's demo ended with status {status}")
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    shutil.copyfile(os.path.join(args.dos, "MODEXDEM.COM"), os.path.join(drive, "MODEXDEM.COM"))
    xvfb = Xvfb()
    box = Dosbox(drive, args.machine, xvfb=xvfb)
    try:
        box.start(["MODEXDEM"] + errorlevel_lines("STATUS.TXT"), [("KITWAIT", "C:\\" + MARKER)])
        keys_waited(box, drive, 0)
        capture = box.capture()
        for stage in range(1, DEMO_STAGES + 1):
            box.key("space")
            if stage < DEMO_STAGES:
                keys_waited(box, drive, stage)
        box.wait()
    finally:
        box.kill()
        xvfb.close()
    with open(os.path.join(drive, "STATUS.TXT"), "rb") as f:
        status = f.read().strip()
    if status != b"0":
        raise Failure(f"MODEXDEM ended with ERRORLEVEL {status.decode()}")
    expect_same_frame(capture, first, args.machine, "the demo's first screen", DEMO_ROM_TEXT_ROWS,
                      moving=later)
    print(f"MODEXDEM went through its {DEMO_STAGES} stages in DOSBox ({args.machine}) and ended;"
          " its first screen equals the stand-in's")


V86_MESSAGE = b"Needs real mode: remove EMM386 or any other V86 memory manager.\r\n"


def test_machine(args, work):
    """What the library detects in DOSBox, and the flat model's refusal to
    run under a V86 monitor, through a start-up that pretends to be under one."""
    tests = os.path.join(args.dos, "..", "test")
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    for name in ("DETECT.COM", "V86.COM", "LOCKS.COM"):
        shutil.copyfile(os.path.join(tests, name), os.path.join(drive, name))
    commands = ["DETECT > DETECT.TXT"] + errorlevel_lines("DETECT.EL")
    commands += ["V86 > V86.TXT"] + errorlevel_lines("V86.EL")
    commands += ["LOCKS > LOCKS.TXT"]
    Dosbox(drive, args.machine).run(commands)
    results = {}
    for name in ("DETECT.TXT", "DETECT.EL", "V86.TXT", "V86.EL", "LOCKS.TXT"):
        with open(os.path.join(drive, name), "rb") as f:
            results[name] = f.read()
    # DOSBox emulates a VGA with a colour monitor (display code 08h) on both
    # machines, the 386 its configuration names, a coprocessor and a mouse.
    expected = b"card 6 processor 3 coprocessor 1 mouse 1 dac same\r\n"
    failures = []
    if results["DETECT.TXT"] != expected:
        failures.append(f"detection found {results['DETECT.TXT']!r}, DOSBox emulates {expected!r}")
    if results["V86.TXT"] != V86_MESSAGE:
        failures.append(f"under V86 the flat model printed {results['V86.TXT']!r}")
    # Held once in any spelling, released once; without SHARE no lock file.
    if results["LOCKS.TXT"] != b"0 -1 1 0 -1 0\r\n":
        failures.append(f"locks: {results['LOCKS.TXT']!r}")
    if any(name.endswith("$") for name in os.listdir(drive)):
        failures.append(f"a lock file was left: {sorted(os.listdir(drive))}")
    if results["V86.EL"].strip() != b"1" or results["DETECT.EL"].strip() != b"0":
        failures.append(f"status {results['DETECT.EL'].strip()!r} and {results['V86.EL'].strip()!r}")
    if failures:
        raise Failure("\n".join(failures))
    print(f"detection in DOSBox ({args.machine}) finds what it emulates; V86 is refused in one line;"
          " locks hold within the program")


def readme_example(readme):
    """The program and the CMake lines of the README's own Mode X program."""
    with open(readme) as f:
        text = f.read()
    section = text[text.index("### Your own Mode X program"):]
    blocks = {}
    for kind in ("cpp", "cmake"):
        start = section.index(f"```{kind}\n") + len(kind) + 4
        blocks[kind] = section[start:section.index("```", start)]
    return blocks["cpp"], blocks["cmake"]


def test_install(args, work):
    """The README's example program built against the installed DOS library
    with the installed toolchain file, and run in DOSBox."""
    need_pil()
    build = os.path.dirname(args.dos)
    prefix = os.path.join(work, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   capture_output=True, timeout=120)
    source, cmake_lines = readme_example(args.readme)
    project = os.path.join(work, "mine")
    os.makedirs(project)
    with open(os.path.join(project, "mine.cpp"), "w") as f:
        f.write(source)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(mine CXX)\n" + cmake_lines)
    out = os.path.join(project, "build")
    for command in (["cmake", "-S", project, "-B", out,
                     f"-DCMAKE_TOOLCHAIN_FILE={prefix}/share/modex/dos.cmake",
                     f"-DCMAKE_PREFIX_PATH={prefix}"],
                    ["cmake", "--build", out]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise Failure(f"{' '.join(command[:2])}: {done.stdout[-2000:]}{done.stderr[-2000:]}")
    program = os.path.join(out, "MINE.COM")
    if not os.path.exists(program):
        raise Failure("the build made no MINE.COM")
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    shutil.copyfile(program, os.path.join(drive, "MINE.COM"))
    xvfb = Xvfb()
    box = Dosbox(drive, args.machine, xvfb=xvfb)
    try:
        box.start(["MINE"] + errorlevel_lines("STATUS.TXT"), [("KITWAIT", "C:\\" + MARKER)])
        keys_waited(box, drive, 0)
        capture = box.capture()
        box.key("space")
        box.wait()
    finally:
        box.kill()
        xvfb.close()
    image = load_rgb(capture)
    width, height = image.size
    pixels = image.load()
    bits = capture_precision(args.machine)
    wrong = 0
    for y in range(0, height, 4):
        for x in range(0, width, 4):
            red = x < width // 2
            r, g, b = (pixels[x, y][i] >> (8 - bits[i]) for i in range(3))
            if (r, g, b) != (((1 << bits[0]) - 1 if red else 0), 0, 0):
                wrong += 1
    with open(os.path.join(drive, "STATUS.TXT"), "rb") as f:
        status = f.read().strip()
    if wrong or status != b"0":
        raise Failure(f"MINE.COM: {wrong} sampled pixels not red on the left and black on the"
                      f" right; ERRORLEVEL {status.decode()}")
    print(f"the README's program, built against the installed DOS library, runs in DOSBox"
          f" ({args.machine})")


# The guide's steps, all in mode 1 (320 x 240), and their rows of text in the
# BIOS's 8 x 14 font, whose glyphs differ between DOSBox and the stand-in:
# step 1's title. DOSBox's 8 x 8 font draws their other texts (step 1's
# lines, step 2's tile labels, the status bars) as the stand-in's does, so
# those are compared pixel for pixel.
GUIDE_SCREEN = (320, 240)
GUIDE_STEPS = {
    "guide1_first_mode": ((10, 24),),
    "guide2_split_screen": (),
    "guide3_double_buffer": (),
    "guide4_palette_fade": (),
    "guide5_mouse": (),
}
PAUSES_AT_MOST = 16  # pauses.asm's table
XDOTOOL_KEYS = {"Space": "space", "Esc": "Escape", "Enter": "Return"}


def script_points(path):
    """The steps of a stand-in input script by the waiting point (a kbhit or
    a getch) each is taken at, counted from 1; the last step is a key."""
    steps = []
    point = 0
    with open(path) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            command, arguments = words[0], words[1:]
            if command == "wait":
                point += int(arguments[0])
            elif command == "click":
                for step in (["move", *arguments], ["press"], ["release"]):
                    point += 1
                    steps.append((point, step))
            else:
                point += 1
                steps.append((point, words))
    if not steps or steps[-1][1][0] != "key":
        raise Failure(f"{os.path.basename(path)} does not end with a key")
    if len(steps) > PAUSES_AT_MOST + 1:
        raise Failure(f"{os.path.basename(path)} has more steps than PAUSES holds")
    return steps


def run_guide_step(box, drive, steps):
    """Plays a script's steps in DOSBox: PAUSES holds the program at each
    step's waiting point while the mouse moves or a capture is taken; the
    last step's key goes to the program. Returns the capture."""
    capture = None
    box.find_window()
    for point, (command, *arguments) in steps[:-1]:
        box.wait_for_file(os.path.join(drive, "PAUSE.MRK"), str(point).encode())
        if command == "snap":
            capture = box.capture()
        elif command == "move":
            box.point_at(GUIDE_SCREEN, int(arguments[0]), int(arguments[1]))
        elif command in ("press", "release"):
            box.xdotool("mousedown" if command == "press" else "mouseup", "1")
        else:
            raise Failure(f"no way to play {command} in DOSBox")
        time.sleep(0.3)  # the mouse driver's handler has seen it
        box.key("x")  # PAUSES takes it and lets the program go on
    box.key(XDOTOOL_KEYS.get(steps[-1][1][1], steps[-1][1][1]))
    box.wait()
    if not capture:
        raise Failure("the script takes no snap")
    return capture


def test_guide(args, work):
    """The guide's examples as a user builds them for DOS: the installed
    examples folder with the installed toolchain file, each program run in
    DOSBox on its stand-in script and its picture held against the stored one."""
    need_pil()
    need("nasm")
    prefix = os.path.join(work, "prefix")
    examples = os.path.join(prefix, "share", "doc", "modex", "examples")
    out = os.path.join(work, "examples")
    pauses = os.path.join(work, "PAUSES.COM")
    # The host's install brings the examples, the DOS build's the toolchain.
    for command in (["cmake", "--install", os.path.dirname(args.host), "--prefix", prefix],
                    ["cmake", "--install", os.path.dirname(args.dos), "--prefix", prefix],
                    ["cmake", "-S", examples, "-B", out,
                     f"-DCMAKE_TOOLCHAIN_FILE={prefix}/share/modex/dos.cmake",
                     f"-DCMAKE_PREFIX_PATH={prefix}"],
                    ["cmake", "--build", out, "-j", "2"],
                    ["nasm", "-f", "bin", "-w+error", "-o", pauses,
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "pauses.asm")]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise Failure(f"{' '.join(command[:2])}: {done.stdout[-2000:]}{done.stderr[-2000:]}")
    xvfb = Xvfb()
    failures = []
    try:
        for number, (name, rom_text_rows) in enumerate(GUIDE_STEPS.items(), start=1):
            program = os.path.join(out, name.upper() + ".COM")
            if not os.path.exists(program):
                failures.append(f"the build made no {name.upper()}.COM")
                continue
            steps = script_points(os.path.join(examples, name + ".script"))
            drive = os.path.join(work, name, "c")
            os.makedirs(drive)
            short = f"GUIDE{number}"  # DOS names have 8 characters
            shutil.copyfile(program, os.path.join(drive, short + ".COM"))
            shutil.copyfile(pauses, os.path.join(drive, "PAUSES.COM"))
            box = Dosbox(drive, args.machine, xvfb=xvfb)
            try:
                box.start([f"PAUSES {' '.join(str(p) for p, _ in steps[:-1])}", short]
                          + errorlevel_lines("STATUS.TXT"))
                capture = run_guide_step(box, drive, steps)
            except Failure as e:
                failures.append(f"{short} ({name}): {e}")
                continue
            finally:
                box.kill()
            status_file = find_file(drive, "STATUS.TXT")
            with open(status_file or os.devnull, "rb") as f:
                status = f.read().strip() or b"none"
            if status != b"0":
                failures.append(f"{short} ({name}) ended with ERRORLEVEL {status.decode()}")
            try:
                expect_same_frame(capture, os.path.join(examples, "expected", name + ".png"),
                                  args.machine, f"{short} ({name})", rom_text_rows)
            except Failure as e:
                failures.append(str(e))
    finally:
        xvfb.close()
    if failures:
        raise Failure("\n".join(failures))
    print(f"the guide's {len(GUIDE_STEPS)} examples, built against the installed DOS library,"
          f" run in DOSBox ({args.machine}) on their scripts and show their stored pictures")


def image_kib(build, program):
    """KiB a flat-model program occupies before its heap (PSP included)."""
    with open(os.path.join(build, program + ".map")) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2 and fields[1] == "__heap_start":
                return (int(fields[0], 16) + 1023) // 1024
    raise Failure(f"no __heap_start in {program}.map")


def test_memory(args, work):
    """The tools' own messages when their picture buffer cannot be had,
    which the stand-in never lets happen: each run with only a little heap
    beyond its image (SQUEEZE holds the rest of memory), and the start-up's
    refusal when not even that is there. The texts are the programs' own."""
    build = os.path.dirname(args.dos)
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    for name in ("PIXPACK", "LOOKPIC"):
        shutil.copyfile(os.path.join(args.dos, name + ".COM"), os.path.join(drive, name + ".COM"))
    shutil.copyfile(os.path.join(build, "test", "SQUEEZE.COM"), os.path.join(drive, "SQUEEZE.COM"))
    shutil.copyfile(args.sample, os.path.join(drive, "SUNSET.PCX"))
    heap = 24  # KiB: names and file buffers fit, a 64,000-byte picture does not
    cases = [
        (f"{image_kib(build, 'pixpack') + heap} PIXPACK.COM SUNSET", b"Memory not enough !!!", 0),
        (f"{image_kib(build, 'lookpic') + heap} LOOKPIC.COM", b"Memory error[image] !!!", 0),
        (f"{image_kib(build, 'lookpic') + heap} LOOKPIC.COM SUNSET", b"Memory error[image] !!!", 0),
        ("40 PIXPACK.COM SUNSET", b"Not enough memory\r\n", 1),
    ]
    commands = []
    for number, (line, _, _) in enumerate(cases):
        commands.append(f"SQUEEZE {line} > M{number}.TXT")
        commands += errorlevel_lines(f"M{number}.EL")
    Dosbox(drive, args.machine).run(commands)
    failures = []
    for number, (line, text, status) in enumerate(cases):
        with open(os.path.join(drive, f"M{number}.TXT"), "rb") as f:
            output = f.read()
        with open(os.path.join(drive, f"M{number}.EL"), "rb") as f:
            level = int(f.read().strip() or b"-1")
        if output != text or level != status:
            failures.append(f"SQUEEZE {line}: {output!r} and status {level},"
                            f" expected {text!r} and {status}")
    left = sorted(set(os.listdir(drive)) - {"PIXPACK.COM", "LOOKPIC.COM", "SQUEEZE.COM",
                                            "SUNSET.PCX", "RUN.BAT"}
                  - {f"M{n}.{e}" for n in range(len(cases)) for e in ("TXT", "EL")})
    if left:
        failures.append(f"files left behind: {left}")
    if failures:
        raise Failure("\n".join(failures))
    print(f"the tools' out-of-memory paths in DOSBox ({args.machine}) say what they should")


def test_redirected(args, work):
    """HUEDESK with its keys from a file (DOS input redirection) writes the
    files the stand-in writes with the same keys on standard input, and
    ends when the file does, as the stand-in does."""
    picture_fixtures(args, os.path.join(work, "fixtures"))
    keys = b"bcbw"
    host_dir = os.path.join(work, "host")
    shutil.copytree(os.path.join(work, "fixtures"), host_dir)
    _, status = run_host(args.host, "huedesk", ["SUNSET.PGR"], host_dir, stdin=keys)
    drive = os.path.join(work, "c")
    shutil.copytree(os.path.join(work, "fixtures"), drive)
    shutil.copyfile(os.path.join(args.dos, "HUEDESK.COM"), os.path.join(drive, "HUEDESK.COM"))
    with open(os.path.join(drive, "KEYS.TXT"), "wb") as f:
        f.write(keys)
    Dosbox(drive, args.machine).run(["HUEDESK SUNSET.PGR < KEYS.TXT"] +
                                    errorlevel_lines("STATUS.TXT"))
    failures = newpal_differences(drive, host_dir)
    with open(os.path.join(drive, "STATUS.TXT"), "rb") as f:
        dos_status = int(f.read().strip() or b"-1")
    if dos_status != status:
        failures.append(f"status {dos_status}, the stand-in's {status}")
    if failures:
        raise Failure("\n".join(failures))
    print(f"HUEDESK on redirected keys in DOSBox ({args.machine}) writes the stand-in's files"
          " and ends with its input")


TESTS = {
    "redirected": test_redirected,
    "memory": test_memory,
    "install": test_install,
    "guide": test_guide,
    "machine": test_machine,
    "demo": test_demo,
    "tools": test_tools,
    "lookpic": test_lookpic,
    "huedesk": test_huedesk,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("test", choices=sorted(TESTS))
    parser.add_argument("--dos", required=True, help="the DOS build's programs (build-dos/dos)")
    parser.add_argument("--host", help="the stand-in's programs (build/bin)")
    parser.add_argument("--sample", help="sample/SUNSET.PCX")
    parser.add_argument("--readme", help="README.md, whose example the install test builds")
    parser.add_argument("--machine", default="svga_s3", choices=["svga_s3", "vgaonly"])
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    for name in ("dos", "host", "sample", "readme"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    need("dosbox")
    if not os.path.exists(os.path.join(args.dos, "PIXPACK.COM")):
        skip(f"no DOS build in {args.dos} (scripts/dos.sh makes it)")
    work = tempfile.mkdtemp(prefix="dosbox-test-")
    try:
        TESTS[args.test](args, work)
    except Failure as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        if args.keep:
            print(f"work folder: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
