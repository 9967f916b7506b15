"""The programs' own conversions as functions: the same bytes, counts and
messages as the programs on the same input, and the types they take."""

import pytest

import wen
from conftest import run

INPUTS = [
    b"",
    b"plain text ~ and ~~ tildes\n" * 3,
    b"A\xb0\xa1~ \xb0\xa1\xb0\xa3 and a long line " * 20 + b"\n",
    b"\xa4\x40\xc9\x40 Big5 ~ \xa4\x40\xa4\x40\n" * 10,
    b"bad \xb0\n\x81\x40 \xff\x80 \xa4",
    b"~{0!~}\n~{0! \n0!~}\n~x\n~\n\xb0\xa1\n~{\xb0\n0!~}\nend ~",
    b"~>!! \n!!~}\n~<!!\n~{0!\n0!~}\n~>!~<{3{3",
]


@pytest.mark.parametrize("data", INPUTS)
@pytest.mark.parametrize("fold", [None, True, 7, 30])
def test_encoders_as_the_programs(data, fold):
    args = [] if fold is None else ["-t"] if fold is True else ["-t%d" % fold]
    for function, program in ((wen.gb_to_hz, "wenfold"), (wen.big5_to_hzplus, "wenlace")):
        out, err, status = run(program, args, data)
        r = function(data, fold=fold)
        assert r.text == out, program
        assert (r.unclean != 0) == (status == 2) and r.clean == (status == 0), program
        assert err == b""


@pytest.mark.parametrize("data", INPUTS)
@pytest.mark.parametrize("flags", [(), ("-8",), ("-t",), ("-8", "-t")])
def test_decoders_as_the_programs(data, flags):
    for function, program in ((wen.hz_to_gb, "wenflat"), (wen.hzplus_to_big5, "wenloose")):
        out, err, status = run(program, ["-v", "-e"] + list(flags), data)
        r = function(data, pass_8bit="-8" in flags, keep_line_breaks="-t" in flags, messages=True)
        assert r.text == out, program
        summary = b"\nNumber of syntax errors caught and recovered = %d\n" % r.syntax_errors
        assert r.messages + (summary if r.syntax_errors else b"") == err, program
        assert r.clean == (status == 0), program
        # Messages only when asked for; the rest the same.
        assert function(data, pass_8bit="-8" in flags, keep_line_breaks="-t" in flags) == r._replace(messages=None)


def test_wrong_types_and_values_say_what_is_due():
    with pytest.raises(TypeError, match="bytes-like"):
        wen.gb_to_hz("text")
    with pytest.raises(TypeError, match="bytes-like"):
        wen.hz_to_gb("~{0!~}")
    for fold in (-1, 0, 6, 32768):
        with pytest.raises(ValueError, match="7 to 32767"):
            wen.gb_to_hz(b"x", fold=fold)
    with pytest.raises(TypeError, match="fold"):
        wen.big5_to_hzplus(b"x", fold=7.5)
    # An option that is on or off takes True or False alone.
    for value in (None, 1, 1.5, "", "yes"):
        for option in ("pass_8bit", "keep_line_breaks", "messages"):
            with pytest.raises(TypeError, match=option + " is True or False, not '" + type(value).__name__):
                wen.hz_to_gb(b"x", **{option: value})
    assert wen.gb_to_hz(bytearray(b"\xb0\xa1")).text == b"~{0!~}"
    assert wen.gb_to_hz(memoryview(b"\xb0\xa1"), fold=False).text == b"~{0!~}"


def test_the_docstrings_examples():
    import doctest

    failures, _ = doctest.testmod(wen)
    assert failures == 0


def test_the_public_names_are_the_api():
    assert [n for n in dir(wen) if not n.startswith("_")] == sorted(set(wen.__all__) - {"__version__"})
