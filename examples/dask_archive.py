#!/usr/bin/python3
"""Converts an archive of HZ and HZ+ files to UTF-8 on a Dask cluster.

    dask_archive.py SRC DST [--workers N] [--scheduler ADDRESS] [--format hz|hzplus]

Every file under SRC whose name ends in .hz (HZ) or .hzp or .hzplus (HZ+),
or every file with --format, is decoded to UTF-8 under DST at the same
place in the tree, its suffix made .txt. Without --scheduler the cluster is
a local one of N worker processes (the CPUs by default). Each worker
imports wen, which registers the codecs, and streams each file a MiB at a
time; a fault is written as U+FFFD and counted, a byte at a time. A file is
written under a temporary name and renamed when whole, so nothing
half-written is left under DST; a file that cannot be read or written is
reported with the reason. The end is a table: files, bytes, faults, and the
files that failed. Exit status: 0 clean, 1 usage, 2 faults, 3 a file failed.
"""

import argparse
import codecs
import contextlib
import os
import sys
import threading
import time

from dask.distributed import Client, LocalCluster, WorkerPlugin, progress

SUFFIXES = {".hz": "wen-hz", ".hzp": "hz-big5", ".hzplus": "hz-big5"}
CHUNK = 1 << 20


class Codecs(WorkerPlugin):
    """Registers the codecs, and a handler that counts faults, in each
    worker process, including those that join later."""

    name = "wen-codecs"

    def setup(self, worker=None):
        import wen  # noqa: F401  registers wen-hz and hz-big5

        counts = threading.local()

        def count(exc):
            counts.faults = getattr(counts, "faults", 0) + (exc.end - exc.start)
            return "\ufffd", exc.end

        codecs.register_error("wen-archive-count", count)
        codecs.wen_archive_counts = counts  # where the tasks of this process find it


def convert(src, dst, codec):
    """Decodes src to dst in UTF-8; returns what was done or why it failed."""
    counts = codecs.wen_archive_counts
    counts.faults = 0
    done = {"path": src, "read": 0, "written": 0, "faults": 0, "error": None}
    tmp = os.path.join(os.path.dirname(dst), ".%s.part-%d" % (os.path.basename(dst), os.getpid()))
    try:
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        decoder = codecs.getincrementaldecoder(codec)("wen-archive-count")
        with open(src, "rb") as r, open(tmp, "wb") as w:
            while True:
                data = r.read(CHUNK)
                text = decoder.decode(data, final=not data).encode("utf-8")
                w.write(text)
                done["read"] += len(data)
                done["written"] += len(text)
                if not data:
                    break
        os.replace(tmp, dst)
    except (OSError, UnicodeError, LookupError) as e:
        done["error"] = "%s: %s" % (type(e).__name__, e.strerror if isinstance(e, OSError) and e.strerror else e)
        try:
            os.unlink(tmp)
        except OSError:
            pass
    done["faults"] = counts.faults
    return done


def files(src, dst, fmt):
    """(source, destination, codec) for each file to convert, in order."""
    for top, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            stem, suffix = os.path.splitext(name)
            codec = {"hz": "wen-hz", "hzplus": "hz-big5"}[fmt] if fmt else SUFFIXES.get(suffix.lower())
            if codec is None or (name.startswith(".") and ".part-" in name):
                continue
            out = stem + ".txt" if suffix.lower() in SUFFIXES else name
            rel = os.path.relpath(os.path.join(top, out), src)
            yield os.path.join(top, name), os.path.join(dst, rel), codec


def table(results, seconds, converting):
    failed = [r for r in results if r["error"]]
    rows = [("files", len(results) - len(failed)), ("bytes read", sum(r["read"] for r in results)),
            ("bytes written", sum(r["written"] for r in results)),
            ("faults (bytes)", sum(r["faults"] for r in results)),
            ("files with faults", sum(1 for r in results if r["faults"] and not r["error"])),
            ("files failed", len(failed)), ("seconds", "%.2f" % seconds),
            ("seconds converting", "%.2f" % converting)]
    width = max(len(k) for k, _ in rows)
    lines = ["%-*s  %s" % (width, k, v) for k, v in rows]
    lines += ["failed: %s: %s" % (r["path"], r["error"]) for r in failed]
    return "\n".join(lines)


def main(argv=None):
    p = argparse.ArgumentParser(description="HZ and HZ+ files to UTF-8 on a Dask cluster")
    p.add_argument("src")
    p.add_argument("dst")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local worker processes")
    p.add_argument("--scheduler", help="the address of a running scheduler (its workers need wen installed)")
    p.add_argument("--format", choices=["hz", "hzplus"], help="every file is of this format")
    p.add_argument("--quiet", action="store_true", help="no progress bar")
    args = p.parse_args(argv)
    if not os.path.isdir(args.src):
        p.error("%s is not a directory" % args.src)
    jobs = list(files(os.path.abspath(args.src), os.path.abspath(args.dst), args.format))
    start = time.monotonic()
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None))
    with client:
        client.register_worker_plugin(Codecs(), name=Codecs.name)
        converting = time.monotonic()
        futures = client.map(convert, *zip(*jobs), pure=False) if jobs else []
        if futures and not args.quiet:
            with contextlib.redirect_stdout(sys.stderr):  # Dask draws its bar on stdout
                progress(futures)
            print(file=sys.stderr)
        results = []
        for (src, _, _), future in zip(jobs, futures):
            try:
                results.append(future.result())
            except Exception as e:  # a worker lost with the task, say
                results.append({"path": src, "read": 0, "written": 0, "faults": 0,
                                "error": "%s: %s" % (type(e).__name__, e)})
        converting = time.monotonic() - converting
    print(table(results, time.monotonic() - start, converting))
    if any(r["error"] for r in results):
        return 3
    return 2 if any(r["faults"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
