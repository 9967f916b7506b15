// The codecs under Python's error protocol. The library stops at each
// fault; the handler named by errors gets the exception and gives what
// stands in the fault's place and where to go on, and the loops go on.
// The work between faults runs without the GIL where it is worth it
// (python/gil.hpp): a stretch that keeps the GIL is cut to that size, so
// that neither a huge input nor a dense run of faults holds it long or
// gives it up often.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding.hpp"
#include "python/buffers.hpp"
#include "python/gil.hpp"
#include "python/text.hpp"

namespace wen_python {

namespace {

// Calls the handler named by errors with the exception; strict raises it.
owned call_handler(const std::string& errors, PyObject* exception) {
    if (errors == "strict") {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
        throw py::error_already_set();
    }
    owned handler(PyCodec_LookupError(errors.c_str()));
    if (!handler) throw py::error_already_set();
    owned r(PyObject_CallOneArg(handler.get(), exception));
    if (!r) throw py::error_already_set();
    if (!PyTuple_Check(r.get()) || PyTuple_GET_SIZE(r.get()) != 2 || !PyLong_Check(PyTuple_GET_ITEM(r.get(), 1)))
        throw py::type_error("wen: an error handler must return a (str or bytes, int) tuple");
    return r;
}

// The position a handler gives, counted from the end when negative; one
// outside the input is an IndexError, as in Python's own codecs.
std::size_t new_position(PyObject* r, std::size_t length) {
    int overflow = 0;
    long long at = PyLong_AsLongLongAndOverflow(PyTuple_GET_ITEM(r, 1), &overflow);
    if (at == -1 && PyErr_Occurred()) throw py::error_already_set();
    const auto n = static_cast<long long>(length);
    if (overflow == 0 && at < 0) at += n;
    if (overflow != 0 || at < 0 || at > n) throw py::index_error("wen: position out of bounds");
    return static_cast<std::size_t>(at);
}

// The stretch of input from at that one call converts: to the end where
// the GIL is given up for it, else at most what is worth giving it up for.
struct stretch {
    std::size_t end;
    bool worth;  // without the GIL
    bool last;   // it reaches the end of the input
};
stretch stretch_from(std::size_t at, std::size_t size, std::size_t calm) {
    const std::size_t left = size - at;
    if (left >= worth_giving_up && calm >= worth_giving_up) return {size, true, true};
    const std::size_t end = at + std::min(left, worth_giving_up);
    return {end, false, end == size};
}

// Sets the span and reason of the exception for the next fault, making it
// the first time.
template <class Create>
void set_exception(owned& exception, Create create, std::size_t start, std::size_t end, const char* reason,
                   bool decoding) {
    if (!exception) {
        exception = owned(create());
        if (!exception) throw py::error_already_set();
        return;
    }
    const auto s = static_cast<Py_ssize_t>(start), e = static_cast<Py_ssize_t>(end);
    const bool failed = decoding ? PyUnicodeDecodeError_SetStart(exception.get(), s) != 0 ||
                                       PyUnicodeDecodeError_SetEnd(exception.get(), e) != 0 ||
                                       PyUnicodeDecodeError_SetReason(exception.get(), reason) != 0
                                 : PyUnicodeEncodeError_SetStart(exception.get(), s) != 0 ||
                                       PyUnicodeEncodeError_SetEnd(exception.get(), e) != 0 ||
                                       PyUnicodeEncodeError_SetReason(exception.get(), reason) != 0;
    if (failed) throw py::error_already_set();
}

// Decodes input[at, s.end) from st into text, up to a fault or as much as
// can be decided. Where the string does not take UTF-16 as it is, the
// characters go through scratch; where they need a wider string, they are
// left there (scratch_left of them) for the caller to add with the GIL.
wen::conversion decode_stretch(wen::format f, std::string_view input, std::size_t at, const stretch& s, bool final,
                               wen::unicode_state& st, text_builder& text, std::vector<char16_t>& scratch,
                               std::size_t& scratch_left) {
    const std::string_view part = input.substr(at, s.end - at);
    const bool last = final && s.last;
    text.reserve(wen::decode_utf16_bound(part.size()));
    if (text.takes_utf16()) {
        return without_gil(s.worth, [&] {
            const wen::conversion c =
                wen::decode_utf16(f, part, text.utf16_room(), text.room(), st, wen::on_fault::stop, last);
            text.commit(c.written);
            return c;
        });
    }
    if (scratch.empty()) scratch.resize(std::min<std::size_t>(wen::decode_utf16_bound(part.size()), 16384));
    return without_gil(s.worth, [&] {
        wen::conversion total;
        for (;;) {
            const wen::conversion c = wen::decode_utf16(f, part.substr(total.read), scratch.data(), scratch.size(), st,
                                                        wen::on_fault::stop, last);
            total.read += c.read;
            total.first = c.first;
            total.full = c.full;
            if (!text.fits(scratch.data(), c.written)) {
                scratch_left = c.written;
                total.full = true;
                return total;
            }
            text.put(scratch.data(), c.written);
            if (c.first || !c.full) return total;
        }
    });
}

// The characters [at, end) of a Python string, from st, into out, stopping
// at a fault (its position from at). The library takes a string of four
// bytes a character as UTF-32, of two as UTF-16, and ASCII as UTF-8; the
// rest goes through UTF-32 a part at a time. Each of Python's characters is
// one code point: surrogates that UTF-16 would pair, or that end the text,
// are each a fault of their own. Touches no Python object but the string's
// own memory, so it runs without the GIL.
template <class Unit>
wen::conversion encode_widened(wen::format f, const Unit* chars, std::size_t n, char* out, std::size_t room,
                               wen::unicode_state& st, bool last) {
    wen::conversion total;
    char32_t part[1024];
    for (std::size_t at = 0; at < n;) {
        const std::size_t k = std::min(std::size(part), n - at);
        std::copy_n(chars + at, k, part);
        const wen::conversion c = wen::encode_utf32(f, {part, k}, out + total.written, room - total.written, st,
                                                    wen::on_fault::stop, last && at + k == n);
        total.written += c.written;
        total.read += c.read;
        if (c.first) {
            total.first = c.first;
            total.first.position = total.read;
        }
        if (c.first || c.full) break;
        at += k;
    }
    return total;
}

wen::conversion encode_chars(wen::format f, PyObject* text, std::size_t at, std::size_t end, char* out,
                             std::size_t room, wen::unicode_state& st, bool last) {
    const void* data = PyUnicode_DATA(text);
    const std::size_t n = end - at;
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: {
            const auto* chars = static_cast<const Py_UCS1*>(data) + at;
            if (PyUnicode_IS_ASCII(text))
                return wen::encode_utf8(f, {reinterpret_cast<const char*>(chars), n}, out, room, st,
                                        wen::on_fault::stop, last);
            return encode_widened(f, chars, n, out, room, st, last);
        }
        case PyUnicode_2BYTE_KIND: {
            const auto* chars = static_cast<const Py_UCS2*>(data) + at;
            wen::conversion c = wen::encode_utf16(f, {reinterpret_cast<const char16_t*>(chars), n}, out, room, st,
                                                  wen::on_fault::stop, last);
            if (c.first && c.first.length == 2) {
                c.first.kind = wen::fault_kind::ill_formed;
                c.first.length = 1;
            } else if (!c.first && !c.full && c.read < n) {
                c.first = {wen::fault_kind::ill_formed, c.read, 1, 0, st};
            }
            return c;
        }
        default:
            return wen::encode_utf32(f, {static_cast<const char32_t*>(data) + at, n}, out, room, st,
                                     wen::on_fault::stop, last);
    }
}

// Encodes the whole of text from st after what out holds; with final the
// section open at its end is closed.
void encode_into(wen::format f, PyObject* text, const std::string& errors, bool final, wen::unicode_state& st,
                 const std::string& name, bytes_builder& out) {
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    owned exception;
    std::size_t at = 0, calm = SIZE_MAX;  // calm: characters since the last fault
    for (;;) {
        const stretch s = stretch_from(at, length, calm);
        out.reserve(wen::encode_bound(s.end - at));
        const wen::conversion c = without_gil(s.worth, [&] {
            return encode_chars(f, text, at, s.end, reinterpret_cast<char*>(out.room_begin()),
                                static_cast<std::size_t>(out.room_end() - out.room_begin()), st, final && s.last);
        });
        out.commit(out.room_begin() + c.written);
        at += c.read;
        if (!c.first) {
            calm = calm == SIZE_MAX ? calm : calm + c.read;
            if (c.full || !s.last) continue;
            return;
        }
        const std::size_t stop = at + c.first.length;
        const char* reason = wen::describe(c.first.kind, f);
        set_exception(
            exception,
            [&] {
                return PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", name.c_str(), text,
                                             static_cast<Py_ssize_t>(at), static_cast<Py_ssize_t>(stop), reason);
            },
            at, stop, reason, false);
        const owned r = call_handler(errors, exception.get());
        PyObject* replacement = PyTuple_GET_ITEM(r.get(), 0);
        if (PyUnicode_Check(replacement)) {
            // Text in place of the character, in the stream like any other.
            encode_into(f, replacement, "strict", false, st, name, out);
        } else if (PyBytes_Check(replacement)) {
            // Bytes stand as they are, in the text state.
            out.reserve(wen::longest_end);
            const wen::conversion closed = wen::encode_utf32(
                f, {}, reinterpret_cast<char*>(out.room_begin()),
                static_cast<std::size_t>(out.room_end() - out.room_begin()), st, wen::on_fault::stop, true);
            out.commit(out.room_begin() + closed.written);
            out.append(PyBytes_AS_STRING(replacement), static_cast<std::size_t>(PyBytes_GET_SIZE(replacement)));
        } else {
            throw py::type_error("wen: an encoding error handler must return a (str or bytes, int) tuple");
        }
        at = new_position(r.get(), length);
        calm = 0;
    }
}

}  // namespace

py::tuple decode(int fmt, py::handle data, const std::string& errors, py::handle final_flag, py::handle state,
                 const std::string& name) {
    const wen::format f = format_of(fmt);
    const bool final = flag_of(final_flag, "final");
    wen::unicode_state st = state_of(state);
    const held_buffer in(data, name.c_str());
    const std::string_view input(reinterpret_cast<const char*>(in.data()), in.size());
    text_builder text(wen::decode_utf16_bound(in.size()));
    std::vector<char16_t> scratch;
    owned exception;
    std::size_t at = 0, calm = SIZE_MAX;  // calm: bytes since the last fault
    for (;;) {
        const stretch s = stretch_from(at, input.size(), calm);
        std::size_t scratch_left = 0;
        const wen::conversion c = decode_stretch(f, input, at, s, final, st, text, scratch, scratch_left);
        text.append(scratch.data(), scratch_left, wen::decode_utf16_bound(input.size() - at - c.read));
        at += c.read;
        if (!c.first) {
            calm = calm == SIZE_MAX ? calm : calm + c.read;
            if (c.full || !s.last) continue;
            break;
        }
        // Python gives a handler one byte at a time, as its own codecs do:
        // a fault of two bytes is two, and one of no bytes (a control byte
        // where a pair is due, which the recovery keeps) is shown with the
        // byte it keeps, which follows what stands in its place.
        const std::size_t start = at, shown = std::max<std::size_t>(c.first.length, 1);
        const char* reason = wen::describe(c.first.kind, f);
        std::size_t next = start;
        for (std::size_t b = 0;; ++b) {
            set_exception(
                exception,
                [&] {
                    return PyUnicodeDecodeError_Create(
                        name.c_str(), input.data(), static_cast<Py_ssize_t>(input.size()),
                        static_cast<Py_ssize_t>(start + b), static_cast<Py_ssize_t>(start + b + 1), reason);
                },
                start + b, start + b + 1, reason, true);
            const owned r = call_handler(errors, exception.get());
            PyObject* replacement = PyTuple_GET_ITEM(r.get(), 0);
            if (!PyUnicode_Check(replacement))
                throw py::type_error("wen: a decoding error handler must return a (str, int) tuple");
            next = new_position(r.get(), input.size());
            text.append(replacement, c.first.kept + wen::decode_utf16_bound(input.size() - next));
            if (b + 1 == shown || next != start + b + 1) break;
        }
        // Going on just past the fault, what its recovery keeps is text: it
        // follows what stands in place of the fault.
        const bool past = next == start + shown;
        const std::size_t kept = past ? c.first.kept : 0;
        std::u16string kept_text(kept, u'\0');
        for (std::size_t k = 0; k < kept; ++k)
            kept_text[k] = static_cast<unsigned char>(input[start + c.first.length + k]);
        text.append(kept_text.data(), kept, wen::decode_utf16_bound(input.size() - next));
        st = c.first.after;
        at = past ? start + c.first.length + kept : next;
        calm = 0;
        if (at == input.size()) break;
    }
    owned result(text.result());
    return py::make_tuple(py::reinterpret_steal<py::str>(result.release()), at, st.value());
}

py::tuple encode(int fmt, py::handle text, const std::string& errors, py::handle final_flag, py::handle state,
                 const std::string& name) {
    const wen::format f = format_of(fmt);
    const bool final = flag_of(final_flag, "final");
    wen::unicode_state st = state_of(state);
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error(name + ": a str is required, not '" + std::string(Py_TYPE(text.ptr())->tp_name) + "'");
    bytes_builder out(wen::encode_bound(static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr()))));
    encode_into(f, text.ptr(), errors, final, st, name, out);
    return py::make_tuple(out.take(), PyUnicode_GET_LENGTH(text.ptr()), st.value());
}

}  // namespace wen_python
