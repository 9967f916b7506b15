"""The codecs: every character against the iconv module, the text against
Python's own hz, every error handler at every fault, input split at every
position, and the stream classes."""

import codecs
import io
import os
import random
import threading

import pytest

import wen
from conftest import iconv, needs_iconv_module


def test_every_character_both_ways_as_the_iconv_module(characters):
    needs_iconv_module()
    for key, name, module in (("gb", "wen-hz", "HZ-GB-2312"), ("big5", "hz-big5", "HZ-BIG5")):
        chars = [char for _, char in characters[key]]
        # A few characters a line, with ASCII and tildes among them.
        text = "".join(c + ("\n" if i % 7 == 6 else " ~" if i % 11 == 10 else "") for i, c in enumerate(chars))
        utf8 = text.encode("utf-8")
        written, status = iconv(utf8, "UTF-8", module)
        assert status == 0
        assert text.encode(name) == written, key
        assert written.decode(name) == text, key
        read, status = iconv(written, module, "UTF-8")
        assert status == 0 and read == utf8, key


def generated(seed, characters):
    """Text of the kind mail and news archives hold: ASCII words, runs of
    characters, tildes and line feeds."""
    rng = random.Random(seed)
    chars = [char for _, char in characters]
    out = []
    for _ in range(3000):
        r = rng.random()
        if r < 0.4:
            out.append("".join(rng.choice(chars) for _ in range(rng.randrange(1, 12))))
        elif r < 0.8:
            out.append("".join(rng.choice("abcdefgh .,") for _ in range(rng.randrange(1, 20))))
        elif r < 0.9:
            out.append(rng.choice(["~", "~~", "~{", "~}"]))
        else:
            out.append("\n")
    return "".join(out)


def test_as_pythons_own_hz_where_both_read(characters):
    text = generated(1, characters["gb"]) + "".join(char for _, char in characters["gb"])
    encoded = text.encode("wen-hz")
    assert encoded == text.encode("hz")
    assert encoded.decode("hz") == text
    for fold in (False, True, 30):
        data = wen.gb_to_hz(text.encode("gb2312"), fold=fold).text
        assert data.decode("wen-hz") == data.decode("hz") == text, fold


def fault_table():
    """The faults of tests/data/faults.txt, the table the library's Unicode
    functions and the iconv module are tested against: the codec, the
    input, where the fault begins and ends, and what "ignore" and "replace"
    give."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data", "faults.txt")
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fmt, data, start, end, _, ignored, replaced = line.split("\t")
            unescaped = [codecs.escape_decode(field.encode("utf-8"))[0] for field in (data, ignored, replaced)]
            # A handler is given a byte at a time, as Python's own codecs
            # give it: a fault of two bytes is two (two U+FFFD under
            # "replace"), and one of no bytes is shown with the byte it keeps.
            start, shown = int(start), max(int(end) - int(start), 1)
            replaced = unescaped[2].decode("utf-8").replace("\ufffd", "\ufffd" * shown, 1)
            rows.append(({"hz": "wen-hz", "hzplus": "hz-big5"}[fmt], unescaped[0], start, start + shown,
                         unescaped[1].decode("utf-8"), replaced))
    return rows


FAULTS = fault_table()


@pytest.mark.parametrize("name,data,start,end,ignored,replaced", FAULTS)
def test_every_handler_at_every_fault(name, data, start, end, ignored, replaced):
    with pytest.raises(UnicodeDecodeError) as e:
        data.decode(name)
    assert (e.value.start, e.value.end, e.value.object) == (start, start + 1, data)
    assert e.value.encoding == name
    assert data.decode(name, "ignore") == ignored
    assert data.decode(name, "replace") == replaced
    escaped = data.decode(name, "backslashreplace")
    assert "".join("\\x%02x" % b for b in data[start:end]) in escaped
    # surrogateescape takes bytes from 0x80 up, and refuses ASCII.
    if all(b >= 0x80 for b in data[start:end]):
        assert data.decode(name, "surrogateescape").encode(name, "surrogateescape") != b""
    else:
        with pytest.raises(UnicodeDecodeError):
            data.decode(name, "surrogateescape")
    # A handler of one's own sees each fault where it is.
    seen = []

    def mark(exc):
        seen.append((exc.start, exc.end))
        return ("<%d>" % exc.start, exc.end)

    codecs.register_error("wen-test-mark", mark)
    assert "".join("<%d>" % b for b in range(start, end)) in data.decode(name, "wen-test-mark")
    assert seen[: end - start] == [(b, b + 1) for b in range(start, end)]


@pytest.mark.parametrize("name,data,start,end,ignored,replaced", FAULTS)
def test_every_split_of_a_fault_as_the_whole(name, data, start, end, ignored, replaced):
    with pytest.raises(UnicodeDecodeError) as whole:
        data.decode(name)
    for k in range(len(data) + 1):
        for errors, want in (("replace", replaced), ("ignore", ignored)):
            d = codecs.getincrementaldecoder(name)(errors)
            assert d.decode(data[:k]) + d.decode(data[k:], final=True) == want, (k, errors)
        d = codecs.getincrementaldecoder(name)()
        with pytest.raises(UnicodeDecodeError) as e:
            d.decode(data[:k])
            d.decode(data[k:], final=True)
        assert e.value.reason == whole.value.reason, k


def test_a_handler_may_go_on_elsewhere():
    def skip_two(exc):
        return ("?", exc.start + 2)

    codecs.register_error("wen-test-skip-two", skip_two)
    assert b"a~xbc".decode("wen-hz", "wen-test-skip-two") == "a?bc"

    def from_the_end(exc):
        return ("!", -1)

    codecs.register_error("wen-test-from-the-end", from_the_end)
    assert b"a~xbc".decode("wen-hz", "wen-test-from-the-end") == "a!c"

    def wrong(exc):
        return 42

    codecs.register_error("wen-test-wrong", wrong)
    with pytest.raises(TypeError):
        b"a~xb".decode("wen-hz", "wen-test-wrong")


def test_encoding_faults_and_handlers():
    text = "a\u4e2a\uac00b"  # U+AC00 (Hangul) is in neither character set
    with pytest.raises(UnicodeEncodeError) as e:
        text.encode("wen-hz")
    assert (e.value.start, e.value.end) == (2, 3)
    assert text.encode("wen-hz", "ignore") == b"a~{8v~}b"
    assert text.encode("wen-hz", "replace") == b"a~{8v~}?b"
    assert text.encode("wen-hz", "xmlcharrefreplace") == b"a~{8v~}&#44032;b"
    assert text.encode("wen-hz", "backslashreplace") == b"a~{8v~}\\uac00b"
    assert "\udcb0x".encode("wen-hz", "surrogateescape") == b"\xb0x"
    # Each of Python's characters is one code point: two surrogates that
    # UTF-16 would pair are two faults, and one that ends a part is a fault.
    assert "\ud83d\ude00a\u554a".encode("wen-hz", "replace") == b"??a~{0!~}"
    e = codecs.getincrementalencoder("wen-hz")("replace")
    assert e.encode("a\ud83d") + e.encode("\ude00b", final=True) == b"a??b"
    with pytest.raises(UnicodeEncodeError):
        "\u4e2a".encode("hz-big5")  # a simplified form: in GB 2312 alone
    # A replacement that is itself no character is refused.
    codecs.register_error("wen-test-hangul", lambda exc: ("\uac01", exc.end))
    with pytest.raises(UnicodeEncodeError):
        text.encode("wen-hz", "wen-test-hangul")


DECODE_INPUTS = [
    (b"A~{0!~}~~ and ~{0!0#~}\n~>!!~<!!~}x", "wen-hz"),
    (b"~{<:Ky~}~\n~{2;S{~}~x ~{~~\n", "wen-hz"),
    (b"~>!!~<!!~{0!~}text~\nmore~>", "hz-big5"),
]


@pytest.mark.parametrize("data,name", DECODE_INPUTS)
def test_incremental_decoding_split_at_every_position(data, name):
    whole = data.decode(name, "replace")
    for k in range(len(data) + 1):
        d = codecs.getincrementaldecoder(name)("replace")
        first = d.decode(data[:k])
        # The state at the split goes on in a new decoder as in the old.
        state = d.getstate()
        other = codecs.getincrementaldecoder(name)("replace")
        other.setstate(state)
        assert first + d.decode(data[k:], final=True) == whole, k
        assert first + other.decode(data[k:], final=True) == whole, k
    d = codecs.getincrementaldecoder(name)("replace")
    assert "".join(d.decode(data[i : i + 1]) for i in range(len(data))) + d.decode(b"", final=True) == whole


ENCODE_INPUTS = ["A\u554a~ and \u554a\u963f\n\u5df1x", "\u4e2d\u6587~\n\u4e2d", "plain text ~ only"]


@pytest.mark.parametrize("text", ENCODE_INPUTS)
@pytest.mark.parametrize("name", ["wen-hz", "hz-big5"])
def test_incremental_encoding_split_at_every_position(text, name):
    try:
        whole = text.encode(name)
    except UnicodeEncodeError:
        whole = text.encode(name, "replace")
    errors = "strict" if whole == text.encode(name, "replace") else "replace"
    for k in range(len(text) + 1):
        e = codecs.getincrementalencoder(name)(errors)
        first = e.encode(text[:k])
        other = codecs.getincrementalencoder(name)(errors)
        other.setstate(e.getstate())
        assert first + e.encode(text[k:], final=True) == whole, k
        assert first + other.encode(text[k:], final=True) == whole, k


def test_the_state_is_zero_where_a_stream_begins():
    d = codecs.getincrementaldecoder("wen-hz")()
    assert d.getstate() == (b"", 0)
    d.decode(b"~{0")
    assert d.getstate() == (b"0", ord("{"))
    d.reset()
    assert d.getstate() == (b"", 0)
    e = codecs.getincrementalencoder("wen-hz")()
    e.encode("\u554a")
    assert e.getstate() == ord("{")
    assert e.encode("", final=True) == b"~}"
    with pytest.raises(ValueError):
        e.setstate(1)
        e.encode("a")


def test_a_text_stream_over_a_pipe_gives_the_first_line_before_the_input_ends():
    read_fd, write_fd = os.pipe()
    first_line_read = threading.Event()

    def writer():
        with os.fdopen(write_fd, "wb", buffering=0) as w:
            w.write("第一行\n".encode("wen-hz"))
            first_line_read.wait(20)
            w.write("第二行\n".encode("wen-hz"))

    t = threading.Thread(target=writer)
    t.start()
    with io.TextIOWrapper(os.fdopen(read_fd, "rb", buffering=0), encoding="wen-hz") as r:
        assert r.readline() == "第一行\n"
        first_line_read.set()
        assert r.readline() == "第二行\n"
        assert r.readline() == ""
    t.join()


def test_files_through_open_and_codecs_open(tmp_path):
    for name, text in (("wen-hz", "中文 ~ text\n第二行\n啊"), ("hz-big5", "中文 ~ text\n第二行\n國")):
        path = tmp_path / ("t." + name)
        with open(path, "w", encoding=name) as f:
            f.write(text)
        # Python finishes no text stream's encoder at close: the last
        # section stays open, as it does with Python's own hz.
        assert path.read_bytes() + b"~}" == text.encode(name)
        with open(path, encoding=name) as f:
            assert f.readlines() == text.splitlines(keepends=True)
        with open(path, encoding=name) as f:
            f.readline()
            mark = f.tell()
            rest = f.read()
            f.seek(mark)
            assert f.read() == rest
        with codecs.open(str(path), "w", encoding=name) as w:
            w.write(text[:3])
            w.write(text[3:])
            w.reset()
        assert path.read_bytes() == text.encode(name)
        with codecs.open(str(path), encoding=name) as r:
            assert r.readline() == text.splitlines(keepends=True)[0]
            assert r.read() == "".join(text.splitlines(keepends=True)[1:])


def test_names_in_any_spelling():
    for name in ("wen-hz", "WEN_HZ", "Wen Hz"):
        assert codecs.lookup(name).name == "wen-hz"
    for name in ("hz-big5", "HZ-BIG5", "hzplus", "HZPLUS", "wen-hzplus"):
        assert codecs.lookup(name).name == "hz-big5"
    assert codecs.lookup("hz").name == "hz"  # Python's own stays Python's


def test_wrong_types_say_what_is_due():
    with pytest.raises(TypeError, match="bytes-like"):
        codecs.decode("~{0!~}", "wen-hz")
    with pytest.raises(TypeError, match="str is required"):
        codecs.encode(b"abc", "wen-hz")
    assert memoryview(b"~{0!~}").tobytes().decode("wen-hz") == "\u554a"
    assert codecs.decode(bytearray(b"~{0!~}"), "wen-hz") == "\u554a"


def test_threads_decode_at_once():
    data = ("文字 text ~ " * 20000).encode("wen-hz")
    want = data.decode("wen-hz")
    results = [None] * 4

    def work(i):
        results[i] = data.decode("wen-hz")

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [want] * 4


def test_mail_whose_charset_says_hz():
    # HZ-GB-2312 is Python's own hz, HZ-BIG5 this module's: the email
    # package decodes both bodies by their charset.
    import email
    import email.policy

    for charset, text in (("HZ-GB-2312", "\u4e2d\u6587\u90ae\u4ef6 ~ \u7b2c\u4e00\u884c\n"),
                          ("HZ-BIG5", "\u4e2d\u6587\u90f5\u4ef6 ~ \u7b2c\u4e00\u884c\n")):
        raw = (b"From: a@example.org\nSubject: test\nMIME-Version: 1.0\n"
               b"Content-Type: text/plain; charset=\"" + charset.encode() + b"\"\n"
               b"Content-Transfer-Encoding: 7bit\n\n" + text.encode("wen-hz" if charset == "HZ-GB-2312" else charset))
        message = email.message_from_bytes(raw, policy=email.policy.default)
        assert message.get_content() == text, charset
        made = email.message.EmailMessage()
        made.set_content(text, charset=charset, cte="7bit")
        assert email.message_from_bytes(made.as_bytes(), policy=email.policy.default).get_content() == text
