"""What hostile or careless callers do, as Python's own codecs hold up to
it: threads that die at exit inside a conversion, one codec object shared
by threads, a subinterpreter, streams that seek or end early, huge inputs
and handlers that give wide characters."""

import codecs
import io
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import wen

ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))


def python(code, timeout=60):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=ENV, timeout=timeout, check=False)


def test_daemon_threads_inside_a_conversion_at_exit():
    # Python ends such threads as they take the GIL back; they must die
    # quietly, not abort the process.
    code = """
        import threading, time, wen
        data = ("~{<:Ky2;S{#,~}Hello " * 100000).encode()
        text = data.decode("wen-hz")
        def work():
            while True:
                data.decode("wen-hz"); text.encode("wen-hz"); wen.hz_to_gb(data); wen.gb_to_hz(data)
        for _ in range(4):
            threading.Thread(target=work, daemon=True).start()
        time.sleep(0.1)
    """
    for _ in range(6):
        r = python(code)
        assert (r.returncode, r.stderr) == (0, "")


def test_an_import_in_a_subinterpreter_is_refused():
    # The module's types are the main interpreter's: made first in another,
    # they would wait for its GIL forever.
    r = python("""
        import _xxsubinterpreters as interpreters
        interpreters.run_string(interpreters.create(), "import wen")
    """, timeout=30)
    assert r.returncode != 0 and "ImportError" in r.stderr
    assert "wen: the module loads in the main interpreter only" in r.stderr


def peak_growth(setup, call):
    """The growth of the peak resident size a call causes, in bytes."""
    r = python("""
        import resource, wen
        %s
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        result = %s
        print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024)
    """ % (setup, call))
    assert r.returncode == 0, r.stderr
    return int(r.stdout)


MB = 1 << 20


def test_memory_is_the_input_and_the_output():
    # Text of one byte a character is built as such: no string of two
    # bytes a character first.
    assert peak_growth('data = b"ascii text ~~ " * (%d // 14)' % (64 * MB), 'data.decode("wen-hz")') < 80 * MB
    # Messages are made only when asked for: stray tildes give 18 bytes of
    # them a byte.
    hostile = 'data = b"~x" * (%d // 2)' % (8 * MB)
    assert peak_growth(hostile, "wen.hz_to_gb(data)") < 16 * MB
    assert peak_growth(hostile, "wen.hz_to_gb(data, messages=True)") > 64 * MB


KINDS = [
    (b"plain ~~ text", "plain ~ text"),
    (b"~{!c~}", "\u00b0"),  # GB 2312 has a few characters below U+0100
    (b"a~{!c0!~}", "a\u00b0\u554a"),
    (b"~{0!~}" + b"x" * 70000, "\u554a" + "x" * 70000),
    (b"x" * 70000 + b"~{!c~}" + b"y" * 70000 + b"~{0!~}", "x" * 70000 + "\u00b0" + "y" * 70000 + "\u554a"),
]


@pytest.mark.parametrize("data,text", KINDS)
def test_strings_are_in_the_narrowest_kind(data, text):
    # Python compares strings kind first: one in a wider kind than its
    # characters need would differ from the same text made by Python.
    got = data.decode("wen-hz")
    assert got == text and hash(got) == hash(text)
    assert len(got.encode("utf-32-le")) == 4 * len(text)


def test_wide_replacements_at_every_fault():
    codecs.register_error("wen-test-astral", lambda exc: ("\U0001f600", exc.end))
    data = b"~{0!~}a~x" * 2000 + b"\xff" + b"latin ~{!c~}"
    want = ("\u554aa\U0001f600x" * 2000 + "\U0001f600latin \u00b0")
    got = data.decode("wen-hz", "wen-test-astral")
    assert got == want and hash(got) == hash(want)


def test_one_codec_object_shared_by_threads():
    # Each call of one object is atomic: the state it reads is the state
    # the call before it left. Sections of GB 2312 alone, so the outputs
    # in any order after the first (which opens the section) are one HZ
    # text, and inputs of a section alone decode in any order after the
    # one that opens it.
    piece = "\u4e2d\u6587" * 40000
    encoder = codecs.getincrementalencoder("wen-hz")()
    decoder = codecs.getincrementaldecoder("wen-hz")()
    encoded, decoded = [], []
    body = piece.encode("wen-hz")[2:-2]

    start = threading.Barrier(4)

    def work():
        start.wait()
        for _ in range(8):
            encoded.append(encoder.encode(piece))
            decoded.append(decoder.decode(body))

    decoder.decode(b"~{")
    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sum(part.startswith(b"~{") for part in encoded) == 1
    first = next(part for part in encoded if part.startswith(b"~{"))
    rest = b"".join(part for part in encoded if part is not first)
    assert (first + rest + encoder.encode("", final=True)).decode("wen-hz") == piece * 32
    assert decoded == [piece] * 32


def test_a_stream_writer_that_seeks_to_the_start():
    # At the start of the stream no section is open: nothing is written
    # over the first bytes.
    stream = io.BytesIO()
    w = codecs.getwriter("wen-hz")(stream)
    w.write("ab\u4e2d")
    w.seek(0)
    w.write("x")
    assert stream.getvalue() == b"xb~{VP"
    w.seek(0, io.SEEK_END)
    w.write("\u4e2d")
    w.reset()
    assert stream.getvalue() == b"xb~{VP~{VP~}"


def test_a_stream_reader_to_its_end():
    r = codecs.getreader("wen-hz")(io.BytesIO(b"a~{0!0"))
    with pytest.raises(UnicodeDecodeError, match="truncated|incomplete|end"):
        r.read()
    assert codecs.getreader("wen-hz")(io.BytesIO(b"a~{0!0"), "replace").read() == "a\u554a\ufffd"
    assert codecs.getreader("wen-hz")(io.BytesIO(b"a~{0!~}b")).read(None) == "a\u554ab"
    lines = codecs.getreader("hz-big5")(io.BytesIO("\u570b\n\u570b\n".encode("hz-big5"))).readlines(None)
    assert lines == ["\u570b\n", "\u570b\n"]


def test_arguments_by_one_rule():
    e = codecs.getincrementalencoder("wen-hz")()
    with pytest.raises(AttributeError):
        del e.errors
    for state, error, message in (("x", TypeError, "a state is an int, not 'str'"),
                                  (None, TypeError, "a state is an int, not 'NoneType'"),
                                  (-1, ValueError, "no state has the number -1"),
                                  (2**70, ValueError, "no state has the number %d" % 2**70)):
        e.setstate(state)
        with pytest.raises(error, match=message):
            e.encode("a")
    codecs.register_error("wen-test-far", lambda exc: ("?", 2**70))
    for call in (lambda: b"a~x".decode("wen-hz", "wen-test-far"), lambda: "\uac00".encode("wen-hz", "wen-test-far")):
        with pytest.raises(IndexError):
            call()
