"""CPython's own tests of its HZ codec, run on wen-hz: the codec protocol
to the letter (error handlers and the positions they give, incremental and
stream objects, their attributes)."""

import pytest

cn = pytest.importorskip(
    "test.test_codecencodings_cn",
    reason="CPython's test suite is not installed (Debian: apt-get install libpython3.11-testsuite)")

import wen  # noqa: E402,F401  the codecs are registered on import


class TestWenHZ(cn.Test_HZ):
    encoding = "wen-hz"
