#!/usr/bin/env python3
"""The kit's speed on its own platform: the DOS build in DOSBox at fixed
cycles (20000, about a 386 at 33 MHz, and 3000), timed inside the emulated
machine by the BIOS tick count (18.2 a second) and given in emulated seconds.

    bench/dos_speed.py [BUILD_DOS] [HOST_BIN]     (defaults build-dos, build/bin)

Figures: PIXPACK on the sample (the whole run, load to exit, the mean of
several), HUEDESK from its start to the first full grid, and one sort with
its redraw (HUEDESK's B and C keys in turn, from the key's read to the next
wait, the mean of several).
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "realmode", "tests"))
import dosbox  # noqa: E402

TICK = 65536 / 1193182  # seconds per BIOS tick
PIXPACK_RUNS = 5
SORTS = 6


class Args:
    pass


def pixpack_seconds(dos, sample, work, cycles):
    drive = os.path.join(work, f"pixpack{cycles}", "c")
    os.makedirs(drive)
    shutil.copyfile(os.path.join(dos, "dos", "PIXPACK.COM"), os.path.join(drive, "PIXPACK.COM"))
    shutil.copyfile(os.path.join(dos, "test", "TICKS.COM"), os.path.join(drive, "TICKS.COM"))
    shutil.copyfile(sample, os.path.join(drive, "SUNSET.PCX"))
    commands = ["TICKS > T0.TXT"]
    commands += ["PIXPACK SUNSET > NUL"] * PIXPACK_RUNS
    commands += ["TICKS > T1.TXT"]
    dosbox.Dosbox(drive, "svga_s3", cycles=f"fixed {cycles}").run(commands)
    t0, t1 = (int(open(os.path.join(drive, n)).read()) for n in ("T0.TXT", "T1.TXT"))
    return (t1 - t0) * TICK / PIXPACK_RUNS


def huedesk_seconds(dos, host, sample, work, cycles):
    args = Args()
    args.dos, args.host, args.sample, args.machine = os.path.join(dos, "dos"), host, sample, "svga_s3"
    folder = os.path.join(work, f"huedesk{cycles}")
    os.makedirs(folder)
    dosbox.picture_fixtures(args, os.path.join(folder, "fixtures"))
    drive = os.path.join(folder, "c")
    os.makedirs(drive)
    for name in ("SUNSET.PGR",):
        shutil.copyfile(os.path.join(folder, "fixtures", name), os.path.join(drive, name))
    shutil.copyfile(os.path.join(dos, "dos", "HUEDESK.COM"), os.path.join(drive, "HUEDESK.COM"))
    shutil.copyfile(os.path.join(dos, "test", "TICKS.COM"), os.path.join(drive, "TICKS.COM"))
    xvfb = dosbox.Xvfb()
    box = dosbox.Dosbox(drive, "svga_s3", cycles=f"fixed {cycles}", xvfb=xvfb)
    try:
        box.start(["TICKS > T0.TXT", "HUEDESK SUNSET.PGR"],
                  [("KITWAIT", "C:\\" + dosbox.MARKER)])
        ready, _ = dosbox.keys_waited(box, drive, 0)
        box.find_window()
        sorts = 0
        for count in range(1, SORTS + 1):
            box.key("bc"[count % 2])
            now, key = dosbox.keys_waited(box, drive, count)
            sorts += now - key
        box.key("q")
        box.wait()
    finally:
        box.kill()
        xvfb.close()
    start = int(open(os.path.join(drive, "T0.TXT")).read())
    return (ready - start) * TICK, sorts * TICK / SORTS


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-dos")
    host = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/bin")
    sample = os.path.join(HERE, "..", "sample", "SUNSET.PCX")
    work = tempfile.mkdtemp(prefix="dos-speed-")
    try:
        print("cycles   PIXPACK SUNSET   HUEDESK to first grid   sort + redraw   (emulated s)")
        for cycles in (20000, 3000):
            pixpack = pixpack_seconds(build, sample, work, cycles)
            start, sort = huedesk_seconds(build, host, sample, work, cycles)
            print(f"{cycles:6}   {pixpack:14.2f}   {start:21.2f}   {sort:13.2f}")
    except dosbox.Failure as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
