"""HZ and HZ+ for Python: Chinese text through 7-bit channels.

HZ (RFC 1843, the MIME name HZ-GB-2312) carries GB 2312 text in 7-bit ASCII;
HZ+ adds two kinds of section that carry Big5 text. This module runs the
loops of the programs wenfold, wenlace, wenflat and wenloose, at their speed.

Codecs, registered on import:

    "wen-hz"              HZ; each name reads GB, and Big5 plane, sections
    "hz-big5", "hzplus"   HZ+ (also "wen-hzplus")

    >>> import wen
    >>> b"~{<:Ky2;S{#,~}Hello".decode("wen-hz")
    '己所不欲，Hello'
    >>> "中文".encode("hz-big5")
    b"~>&d'G~}"

Plain HZ is "wen-hz", not "hz": Python finds its own codecs first, and its
"hz" (with the alias "HZ-GB-2312") would silently win over a codec of the
same name. Nor is HZ+ found as "HZ+": Python's lookup turns the "+" into
nothing and finds its own plain "hz" (_codecs.lookup("HZ+").name is "hz"),
which reads no Big5 section; name it "hz-big5" or "hzplus". The email
package's charset names HZ-GB-2312 and HZ-BIG5 are Python's hz and this
module's hz-big5.

Characters map as the C library's GB2312 and BIG5 converters map
them (the tables the iconv module has): for GB 2312 as Python's own gb2312
and hz, for Big5 otherwise than Python's big5 in 260 codes (punctuation
such as 0xA145, U+2027 here and U+2022 there, and the kana of 0xC6A1 to
0xC7FC, which the C library keeps in the Private Use Area) and in 201 codes
that Python's big5 lacks (0xA3E1, the euro sign, and 0xC7FD to 0xC8FE).

Every fault is the codec error protocol's: "strict" raises
UnicodeDecodeError or UnicodeEncodeError where it begins, and every other
handler (_codecs.lookup_error) decides what stands in its place. A handler
is given a byte at a time, as Python's own codecs give it: a fault of two
bytes (a pair that is no character) is two, each a U+FFFD under "replace".
A fault's bytes are what the programs' recovery does not keep as text; what
it keeps follows the fault and stays, so that "ignore" and "replace" lose
none of it, and "ignore" reads as `iconv -c` does: in b"ab~cd" the fault is
the tilde and "c" stays ('abcd', 'ab\ufffdcd'); a line feed (or other
control byte) that ends a section stays. A control byte where a pair is due
is a fault of no bytes (the section's missing end), given to a handler as
the one byte it keeps, which follows what the handler puts in its place.
A stream reader's input that ends inside a pair or after a tilde is a fault
at its end, as in a whole decoding.

The programs' own conversions, byte for byte, with their options:

    gb_to_hz(data, fold=None)         wenfold; fold=True or a line length: -t
    big5_to_hzplus(data, fold=None)   wenlace
    hz_to_gb(data, pass_8bit=False, keep_line_breaks=False)        wenflat -8 -t
    hzplus_to_big5(data, pass_8bit=False, keep_line_breaks=False)  wenloose

    >>> wen.gb_to_hz(b"A\\xb0\\xa1~", fold=True)
    Encoded(text=b'A~{0!~}~~', unclean=0)
    >>> wen.hz_to_gb(b"~{0!\\n")
    Decoded(text=b'\\xb0\\xa1\\n', syntax_errors=1, messages=None, masked_8bit=False)
    >>> wen.hz_to_gb(b"~{0!\\n", messages=True).messages
    b"\\nInvalid HZ code first byte:'\\n'(0x a)\\n"

They give up the GIL while they convert 64 KiB or more, as do the codecs,
so that threads convert in parallel; smaller work keeps it, as hashlib
does, since taking it back beside a busy thread costs more than the work.
One codec object (an incremental encoder or decoder, a stream reader or
writer) may be shared by threads: each of its calls is atomic. The module
loads in the main interpreter only: an import in a subinterpreter raises
ImportError.
"""

# The module's names are its API: what it imports is kept under names of
# its own.
import codecs as _codecs
import threading as _threading
from typing import NamedTuple as _NamedTuple
from typing import Optional as _Optional

from . import _wen

__all__ = ["Encoded", "Decoded", "gb_to_hz", "big5_to_hzplus", "hz_to_gb", "hzplus_to_big5", "__version__"]
__version__ = _wen.VERSION


class Encoded(_NamedTuple):
    """What an encoder wrote, and how many leads and bytes of its input were
    not ASCII or valid characters (each written as the white square)."""

    text: bytes
    unclean: int

    @property
    def clean(self):
        return self.unclean == 0


class Decoded(_NamedTuple):
    """What a decoder wrote, its syntax error count, its messages when asked
    for (one a recovery, as the programs write them with -v -e; else None),
    and whether a byte with the high bit set was masked to 7 bits (8-bit
    text given by mistake)."""

    text: bytes
    syntax_errors: int
    messages: _Optional[bytes]
    masked_8bit: bool

    @property
    def clean(self):
        return self.syntax_errors == 0 and not self.masked_8bit


def gb_to_hz(data, fold=None):
    """GB 2312 to HZ as wenfold writes it; fold=True folds lines at 77
    bytes, an int N at N (7 to 32767), as -t and -tN do."""
    return Encoded(*_wen.gb_to_hz(data, fold))


def big5_to_hzplus(data, fold=None):
    """Big5 to HZ+ as wenlace writes it; fold as for gb_to_hz."""
    return Encoded(*_wen.big5_to_hzplus(data, fold))


def hz_to_gb(data, pass_8bit=False, keep_line_breaks=False, messages=False):
    """HZ to GB 2312 as wenflat writes it, with -8 and -t as arguments;
    messages=True gives its messages, as -v -e writes them."""
    return Decoded(*_wen.hz_to_gb(data, pass_8bit, keep_line_breaks, messages))


def hzplus_to_big5(data, pass_8bit=False, keep_line_breaks=False, messages=False):
    """HZ+ to Big5 as wenloose writes it, with -8, -t and messages as for
    hz_to_gb."""
    return Decoded(*_wen.hzplus_to_big5(data, pass_8bit, keep_line_breaks, messages))


class _Shared:
    """What the codec's objects share: calls that are atomic, as one
    object's state is read before and written after a conversion that may
    run without the GIL (one object shared by threads stays whole), and
    errors as an attribute that is set, never deleted."""

    def _begin(self, errors):
        self._lock = _threading.RLock()
        self.errors = errors
        self.state = 0

    @property
    def errors(self):
        return self._errors

    @errors.setter
    def errors(self, value):
        self._errors = value


def _at_start(stream):
    try:
        return stream.tell() == 0
    except (AttributeError, OSError, ValueError):
        return False


def _codec(fmt, name):
    # The state between calls is one int: 0 in the text state, where every
    # stream begins, else the library's number for the open section and what
    # waits in it.
    def encode(text, errors="strict"):
        data, consumed, _ = _wen.encode(fmt, text, errors, True, 0, name)
        return data, consumed

    def decode(data, errors="strict"):
        text, consumed, _ = _wen.decode(fmt, data, errors, True, 0, name)
        return text, consumed

    class IncrementalEncoder(_Shared, _codecs.IncrementalEncoder):
        def __init__(self, errors="strict"):
            super().__init__(errors)
            self._begin(errors)

        def encode(self, text, final=False):
            with self._lock:
                data, _, self.state = _wen.encode(fmt, text, self.errors, bool(final), self.state, name)
                return data

        def reset(self):
            with self._lock:
                self.state = 0

        def getstate(self):
            with self._lock:
                return self.state

        def setstate(self, state):
            with self._lock:
                self.state = state

    class IncrementalDecoder(_Shared, _codecs.BufferedIncrementalDecoder):
        def __init__(self, errors="strict"):
            super().__init__(errors)
            self._begin(errors)

        def _buffer_decode(self, data, errors, final):
            text, consumed, self.state = _wen.decode(fmt, data, errors, bool(final), self.state, name)
            return text, consumed

        def decode(self, input, final=False):
            with self._lock:
                return super().decode(input, final)

        def reset(self):
            with self._lock:
                self.buffer = b""
                self.state = 0

        def getstate(self):
            with self._lock:
                return (self.buffer, self.state)

        def setstate(self, state):
            with self._lock:
                self.buffer, self.state = state

    class StreamWriter(_Shared, _codecs.StreamWriter):
        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._begin(errors)

        def encode(self, text, errors="strict"):
            data, consumed, self.state = _wen.encode(fmt, text, errors, False, self.state, name)
            return data, consumed

        def write(self, object):
            with self._lock:
                super().write(object)

        def writelines(self, list):
            with self._lock:
                super().writelines(list)

        def reset(self):
            """Writes the return to the text state ("~}" when a section is
            open); Python closes no stream's encoder by itself. At the
            start of the stream (after seek(0)) nothing is open."""
            with self._lock:
                if self.state and not _at_start(self.stream):
                    data, _, self.state = _wen.encode(fmt, "", self.errors, True, self.state, name)
                    self.stream.write(data)
                self.state = 0

    class StreamReader(_Shared, _codecs.StreamReader):
        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._begin(errors)

        def decode(self, data, errors="strict"):
            # _codecs.StreamReader.read decodes what it keeps alone once the
            # stream has no more: then the input ends there, and what it
            # leaves waiting is a fault, as in a whole decoding.
            final = len(data) == len(self.bytebuffer) != 0
            text, consumed, self.state = _wen.decode(fmt, data, errors, final, self.state, name)
            return text, consumed

        def read(self, size=-1, chars=-1, firstline=False):
            with self._lock:
                return super().read(-1 if size is None else size, -1 if chars is None else chars, firstline)

        def readline(self, size=None, keepends=True):
            with self._lock:
                return super().readline(size, keepends)

        def readlines(self, sizehint=None, keepends=True):
            with self._lock:
                return super().readlines(sizehint, keepends)

        def reset(self):
            with self._lock:
                super().reset()
                self.state = 0

    return _codecs.CodecInfo(
        name=name,
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamwriter=StreamWriter,
        streamreader=StreamReader,
    )


_infos = {"hz": _codec(_wen.HZ, "wen-hz"), "hzplus": _codec(_wen.HZPLUS, "hz-big5")}
_names = {"wen_hz": "hz", "hz_big5": "hzplus", "hzplus": "hzplus", "wen_hzplus": "hzplus", "wen_hz_big5": "hzplus"}


def _search(name):
    return _infos.get(_names.get(name.lower().replace("-", "_").replace(" ", "_")))


_codecs.register(_search)
