#!/usr/bin/env python3
"""The Python module against Python's own hz codec, in one run.

    python_bench.py BUILD_DIR [--copies N] [--no-dask] [GB_FILE BIG5_FILE]

Each input is repeated N times (8 by default); without files, text is
generated. Each pair of rows runs in turns, Python's then the module's, run
after run; wall and CPU (user + system) seconds are medians, and "x faster"
the median of the pairs' ratios. Then: small calls and dense faults alone
and beside a busy Python thread (what holding or giving up the GIL costs);
1 GB of ASCII decoded to a str, time and peak memory, against Python's hz;
the peak memory of a process that decodes about 1 GB of HZ streamed
through a TextIOWrapper, against 1 MB; and, where Dask is installed,
examples/dask_archive.py on the input split into files, one worker process
against four, in turns.
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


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


def convoy_rows(wen, runs):
    """Seconds of small work alone and beside a thread that runs Python
    without a pause, in turns: a call that gives the GIL up waits to take
    it back until that thread's switch interval ends."""
    tiny = b"~{<:Ky~}ab"
    faults = b"~x" * 20000
    rows = [("2,000 decodes of 10 bytes", lambda: [tiny.decode("wen-hz") for _ in range(2000)]),
            ("20,000 faults under replace", lambda: faults.decode("wen-hz", "replace"))]
    stop = threading.Event()

    def busy():
        n = 0
        while not stop.is_set():
            n += 1

    out = []
    for name, work in rows:
        alone, beside = [], []
        for _ in range(runs):
            alone.append(timed(work)[0])
            stop.clear()
            t = threading.Thread(target=busy)
            t.start()
            time.sleep(0.01)
            beside.append(timed(work)[0])
            stop.set()
            t.join()
        out.append((name, statistics.median(alone), statistics.median(beside),
                    statistics.median(b / a for a, b in zip(alone, beside))))
    return out


def big_ascii(build, codec):
    """Wall and CPU seconds and peak RSS (MiB) of a child that decodes
    1 GiB of ASCII to a str, beyond what its input takes."""
    child = (
        "import resource, sys, time, wen\n"
        "data = b'plain ASCII text, as in the headers and English posts of an archive.\\n' * (2**30 // 72)\n"
        "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "w, c = time.perf_counter(), time.process_time()\n"
        "text = data.decode(sys.argv[1])\n"
        "w, c = time.perf_counter() - w, time.process_time() - c\n"
        "print(w, c, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    out = subprocess.run([sys.executable, "-c", child, codec], capture_output=True, text=True, env=env, check=True)
    return [float(x) for x in out.stdout.split()]


def dask_rows(build, hz, hzplus, runs):
    """examples/dask_archive.py on hz and hzplus cut into files of about
    1 MB at line feeds: wall seconds with 1 and 4 worker processes."""
    work = tempfile.mkdtemp(prefix="wen-dask-bench-")
    try:
        src = os.path.join(work, "src")
        count = 0
        for data, suffix in ((hz, ".hz"), (hzplus, ".hzp")):
            at = 0
            while at < len(data):
                end = data.find(b"\n", at + (1 << 20))
                end = len(data) if end < 0 else end + 1
                folder = os.path.join(src, "%02d" % (count % 16))
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "part%04d%s" % (count, suffix)), "wb") as f:
                    f.write(data[at:end])
                at, count = end, count + 1
        env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
        times = {(w, k): [] for w in (1, 4) for k in ("all", "converting")}
        for _ in range(runs):
            for workers in (1, 4):
                dst = os.path.join(work, "dst")
                shutil.rmtree(dst, ignore_errors=True)
                start = time.perf_counter()
                out = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "dask_archive.py"), src, dst,
                                      "--workers", str(workers), "--quiet"], env=env, check=True,
                                     capture_output=True, text=True).stdout
                times[workers, "all"].append(time.perf_counter() - start)
                table = dict(line.rsplit(None, 1) for line in out.splitlines() if not line.startswith("failed"))
                times[workers, "converting"].append(float(table["seconds converting"]))
        return count, {key: statistics.median(v) for key, v in times.items()}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    copies = 8
    with_dask = "--no-dask" not in args
    args = [a for a in args if a != "--no-dask"]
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
    ascii_rows = [(codec, *big_ascii(build, codec)) for codec in ("hz", "wen-hz")]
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

    print("\nsmall work alone and beside a busy Python thread (wall s, medians of %d in turns)\n" % runs)
    print("| work | alone | beside a busy thread | × alone |\n|---|---:|---:|---:|")
    for name, alone, beside, ratio in convoy_rows(wen, runs):
        print("| %s | %.4f | %.4f | %.2f |" % (name, alone, beside, ratio))

    print("\n1 GiB of ASCII decoded to a str (a child each; peak RSS beyond the input)\n")
    print("| codec | wall s | CPU s | peak RSS |\n|---|---:|---:|---:|")
    for codec, w, c, rss in ascii_rows:
        print("| %s | %.2f | %.2f | %.0f MiB |" % (codec, w, c, rss))

    print("\npeak RSS of a Python process decoding HZ from a pipe through io.TextIOWrapper, line by line\n")
    print("| streamed | 1 MB | 1 GB | difference |\n|---|---:|---:|---:|")
    print("| wen-hz | %.1f MiB | %.1f MiB | %+.1f MiB |" % (small / 1024, large / 1024, (large - small) / 1024))

    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        with_dask = False
    if with_dask:
        files, t = dask_rows(build, hz, hzplus, 3)
        print("\nexamples/dask_archive.py on the HZ and HZ+ above in %d files, a local cluster "
              "(wall s, medians of 3 in turns; converting: once the cluster is up)\n" % files)
        print("| workers | wall s | converting s |\n|---|---:|---:|")
        for w in (1, 4):
            print("| %d | %.2f | %.2f |" % (w, t[w, "all"], t[w, "converting"]))


if __name__ == "__main__":
    main()
