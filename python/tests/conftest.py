"""What the tests share: the built programs and the iconv module, found
through the environment the test suite sets (or on PATH, for an install)."""

import os
import shutil
import subprocess

import pytest

import wen  # noqa: F401  the codecs are registered on import

PROGRAMS = os.environ.get("WEN_PROGRAMS", "")
# The build's iconv module: unset for an install (the system's own), empty
# where the build has none.
GCONV = os.environ.get("WEN_GCONV_DIR")


def program(name):
    path = os.path.join(PROGRAMS, name) if PROGRAMS else shutil.which(name)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(name + " is not built here")
    return path


def run(name, args, data):
    r = subprocess.run([program(name)] + args, input=data, capture_output=True, check=False)
    return r.stdout, r.stderr, r.returncode


def needs_iconv_module():
    if GCONV == "":
        pytest.skip("the iconv module is not built here (-DWEN_ICONV_MODULE=OFF, or no gconv directory)")


def iconv(data, frm, to, ignore=False):
    """The C library's iconv(1), with the iconv module of the build."""
    env = dict(os.environ)
    if GCONV:
        env["GCONV_PATH"] = GCONV
    r = subprocess.run(["iconv"] + (["-c"] if ignore else []) + ["-f", frm, "-t", to], input=data,
                       capture_output=True, env=env, check=False)
    return r.stdout, r.returncode


def every_code(big5):
    """Every code of GB 2312 (rows 1-87) or Big5, as two-byte strings."""
    leads = range(0xA1, 0xFF) if big5 else range(0xA1, 0xF8)
    trails = [t for t in range(0x40, 0xFF) if (0x40 <= t <= 0x7E or t >= 0xA1)] if big5 else range(0xA1, 0xFF)
    return [bytes([lead, trail]) for lead in leads for trail in trails]


@pytest.fixture(scope="session")
def characters():
    """Every character of each character set as the C library has it:
    {"gb": [(code, char)], "big5": [...]}, for each code it reads."""
    out = {}
    for key, charset, big5 in (("gb", "EUC-CN", False), ("big5", "BIG5", True)):
        codes = every_code(big5)
        # A code a line: with -c, the line of a code with no character is empty.
        text, _ = iconv(b"".join(code + b"\n" for code in codes), charset, "UTF-32LE", ignore=True)
        lines = text.decode("utf-32-le").split("\n")[:-1]
        assert len(lines) == len(codes)
        out[key] = [(code, char) for code, char in zip(codes, lines) if char]
        assert all(len(char) == 1 for _, char in out[key])
    return out
