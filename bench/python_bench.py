#!/usr/bin/env python3
"""The Python module against Python's own hz codec, in one run.

    python_bench.py BUILD_DIR [--copies N] [GB_FILE BIG5_FILE]

Each input is repeated N times (8 by default); without files, text is
generated. Each pair of rows runs in turns, Python's then the module's, run
after run; wall and CPU (user + system) seconds are medians, and "x faster"
the median of the pairs' ratios. Last, the peak memory of a process that
decodes about 1 GB of HZ streamed through a TextIOWrapper, against 1 MB.
"""

import os
import random
import statistics
import subprocess
import sys
import time


def generated(big5):
    rng = random.Random(1994)
    out = bytearray()
    while len(out) < 5_000_000:
        out += bytes(rng.choice(b"abcdefgh .,") for _ in range(rng.randrange(12)))
        if rng.randrange(20) == 0:
            out += b"~"
        for _ in range(rng.randrange(10)):
            if big5:
                t = rng.randrange(157)
                out += bytes([0xA4 + rng.randrange(0x50), 0x40 + t if t < 63 else 0x62 + t])
            else:
                out += bytes([0xB0 + rng.randrange(0x40), 0xA1 + rng.randrange(94)])
        if rng.randrange(4) == 0:
            out += b"\n"
    return bytes(out) + b"\n"


def timed(f):
    wall, cpu = time.perf_counter(), time.process_time()
    f()
    return time.perf_counter() - wall, time.process_time() - cpu


def peak_rss_of_streaming(build, size):
    """Peak RSS in KiB of a child that decodes size bytes of HZ read from a
    pipe through io.TextIOWrapper, line by line."""
    reader = (
        "import io, sys, wen\n"
        "n = 0\n"
        "for line in io.TextIOWrapper(sys.stdin.buffer, encoding='wen-hz'):\n"
        "    n += len(line)\n"
        "print(n)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    p = subprocess.Popen([sys.executable, "-c", reader], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    # The HZ of a line: its section and pairs, written out by hand.
    line = b"~{VPNDND1>#,R;PPSVR;PP~} with ASCII ~~ and more text\n"
    block = line * (1 << 20 // len(line) + 1)
    sent = 0
    while sent < size:
        p.stdin.write(block)
        sent += len(block)
    p.stdin.close()
    p.stdout.read()
    _, _, usage = os.wait4(p.pid, 0)
    return usage.ru_maxrss


def main():
    args = sys.argv[1:]
    copies = 8
    if "--copies" in args:
        i = args.index("--copies")
        copies = int(args[i + 1])
        del args[i : i + 2]
    if len(args) not in (1, 3):
        sys.exit(__doc__)
    build = args[0]
    # First, while this process is small: a child counts its parent's pages
    # in its peak until it executes.
    small, large = peak_rss_of_streaming(build, 1 << 20), peak_rss_of_streaming(build, 1 << 30)
    sys.path.insert(0, os.path.join(build, "python"))
    import wen

    gb = (open(args[1], "rb").read() if len(args) == 3 else generated(False)) * copies
    big5 = (open(args[2], "rb").read() if len(args) == 3 else generated(True)) * copies
    text = gb.decode("gb2312", "ignore")  # generated text holds a few codes with no character
    gb = text.encode("gb2312")
    hz = wen.gb_to_hz(gb).text
    hzplus = wen.big5_to_hzplus(big5).text
    # Both read what both write, byte for byte and character for character.
    assert hz == text.encode("hz") == text.encode("wen-hz")
    assert hz.decode("hz") == hz.decode("wen-hz") == text
    folded = wen.gb_to_hz(gb, fold=True).text
    assert folded.decode("hz") == folded.decode("wen-hz") == text

    rows = [
        ("decode HZ to str", lambda: hz.decode("hz"), lambda: hz.decode("wen-hz")),
        ("encode str to HZ", lambda: text.encode("hz"), lambda: text.encode("wen-hz")),
        ("HZ to GB 2312 bytes", lambda: hz.decode("hz").encode("gb2312"), lambda: wen.hz_to_gb(hz)),
        ("GB 2312 to HZ bytes", lambda: gb.decode("gb2312").encode("hz"), lambda: wen.gb_to_hz(gb)),
        ("HZ+ to Big5 bytes", None, lambda: wen.hzplus_to_big5(hzplus)),
        ("Big5 to HZ+ bytes", None, lambda: wen.big5_to_hzplus(big5)),
    ]
    runs = 7
    print("input: %s x%d, %.0f MB of GB 2312 (%.0f MB of HZ); %d runs in turns, medians\n"
          % ("the files given" if len(args) == 3 else "generated text", copies, len(gb) / 1e6, len(hz) / 1e6, runs))
    print("| conversion | Python wall s | Python CPU s | wen wall s | wen CPU s | x faster, wall | x faster, CPU |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, theirs, ours in rows:
        t_theirs, t_ours, ratio_wall, ratio_cpu = [], [], [], []
        for _ in range(runs):
            a = timed(theirs) if theirs else (0, 0)
            b = timed(ours)
            t_theirs.append(a)
            t_ours.append(b)
            if theirs:
                ratio_wall.append(a[0] / b[0])
                ratio_cpu.append(a[1] / b[1] if b[1] > 0 else 0)
        med = lambda v, k: statistics.median(x[k] for x in v)
        if theirs:
            print("| %s | %.3f | %.3f | %.3f | %.3f | %.1f | %.1f |" % (
                name, med(t_theirs, 0), med(t_theirs, 1), med(t_ours, 0), med(t_ours, 1),
                statistics.median(ratio_wall), statistics.median(ratio_cpu)))
        else:
            print("| %s | | | %.3f | %.3f | | |" % (name, med(t_ours, 0), med(t_ours, 1)))

    print("\npeak RSS of a Python process decoding HZ from a pipe through io.TextIOWrapper, line by line\n")
    print("| streamed | 1 MB | 1 GB | difference |\n|---|---:|---:|---:|")
    print("| wen-hz | %.1f MiB | %.1f MiB | %+.1f MiB |" % (small / 1024, large / 1024, (large - small) / 1024))


if __name__ == "__main__":
    main()
