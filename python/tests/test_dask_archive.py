"""examples/dask_archive.py on a local cluster of worker processes: a
generated tree of HZ and HZ+ files, some with faults and some that cannot
be read, each output equal to the module's own decoding."""

import os
import subprocess
import sys

import pytest

pytest.importorskip("dask.distributed", reason="Dask is not installed (Debian: apt-get install python3-distributed)")

import wen  # noqa: E402,F401  the codecs are registered on import

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "dask_archive.py")


def tree(src):
    """Writes the archive; returns {relative path: (bytes, codec)} of the
    files to convert and the relative paths that cannot be read."""
    files = {}
    for i in range(12):
        codec = "wen-hz" if i % 2 == 0 else "hz-big5"
        text = ("\u4e2d\u6587 line %d ~ \u570b\n" % i if codec == "hz-big5" else "\u4e2d\u6587 line %d ~ \u56fd\n" % i)
        data = (text * (200 * i + 1)).encode(codec)
        if i % 3 == 0:
            data += b"a stray ~tilde, ~{yy~} a pair of no character"
        name = os.path.join("list%d" % (i % 3), "msg%d%s" % (i, ".hz" if codec == "wen-hz" else ".hzp"))
        files[name] = (data, codec)
    files["top.hzplus"] = ("\u570b".encode("hz-big5") * 5000, "hz-big5")
    for name, (data, _) in files.items():
        os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    with open(os.path.join(src, "notes.txt"), "w") as f:
        f.write("not HZ: left alone\n")
    os.symlink(os.path.join(src, "nowhere"), os.path.join(src, "list1", "lost.hz"))
    unreadable = ["list1/lost.hz"]
    if os.geteuid() != 0:  # root reads any file
        os.chmod(os.path.join(src, "list2", "msg2.hz"), 0)
        unreadable.append("list2/msg2.hz")
        del files["list2/msg2.hz"]
    return files, unreadable


def test_an_archive_on_a_local_cluster(tmp_path):
    src, dst = str(tmp_path / "src"), str(tmp_path / "dst")
    files, unreadable = tree(src)
    r = subprocess.run([sys.executable, EXAMPLE, src, dst, "--workers", "2", "--quiet"], capture_output=True,
                       text=True, timeout=300, check=False)
    assert r.returncode == 3, r.stdout + r.stderr
    written = sorted(os.path.relpath(os.path.join(top, n), dst) for top, _, names in os.walk(dst) for n in names)
    assert written == sorted(os.path.splitext(name)[0] + ".txt" for name in files)
    faults = 0
    for name, (data, codec) in files.items():
        with open(os.path.join(dst, os.path.splitext(name)[0] + ".txt"), "rb") as f:
            assert f.read() == data.decode(codec, "replace").encode("utf-8"), name
        faults += data.decode(codec, "replace").count("\ufffd")
    table = dict(line.rsplit(None, 1) for line in r.stdout.splitlines() if not line.startswith("failed"))
    assert int(table["files"]) == len(files)
    assert int(table["bytes read"]) == sum(len(data) for data, _ in files.values())
    assert int(table["faults (bytes)"]) == faults > 0
    assert int(table["files failed"]) == len(unreadable)
    for name in unreadable:
        assert "failed: %s: " % os.path.join(src, name) in r.stdout
