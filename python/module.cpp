// wen._wen: the binding under the Python package wen, on the library's
// public API alone (wen/unicode.hpp for the codecs, wen/wen.hpp for the
// programs' conversions). It holds no rule of the formats: faults, their
// reasons, states and bounds all come from the library. What is here is
// what Python asks of a codec: its strings, its buffers, its error
// handlers, and the GIL released while the loops run.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/buffers.hpp"
#include "wen/unicode.hpp"
#include "wen/wen.hpp"

namespace py = pybind11;

namespace {

using wen_python::bytes_builder;
using wen_python::bytes_result;
using wen_python::held_buffer;
using wen_python::text_builder;

wen::format format_of(int f) {
    if (f != 0 && f != 1) throw py::value_error("wen: no such format");
    return f == 0 ? wen::format::hz : wen::format::hzplus;
}

// The state between calls, as Python keeps a codec's: the number of the
// library's state, 0 where every stream begins (TextIOWrapper sets 0 to
// start again); a number no state has is refused (ValueError).
wen::unicode_state state_of(long long v) {
    if (v < 0) throw py::value_error("wen: no state has the number " + std::to_string(v));
    return wen::unicode_state::from_value(static_cast<std::uint64_t>(v));
}

// The codec error protocol: the handler named by errors gets the exception
// and gives what stands in place of the fault and where to go on. Strict
// raises it.
py::tuple call_handler(const std::string& errors, PyObject* exception) {
    if (errors == "strict") {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
        throw py::error_already_set();
    }
    PyObject* handler = PyCodec_LookupError(errors.c_str());
    if (handler == nullptr) throw py::error_already_set();
    PyObject* result = PyObject_CallOneArg(handler, exception);
    Py_DECREF(handler);
    if (result == nullptr) throw py::error_already_set();
    py::object r = py::reinterpret_steal<py::object>(result);
    if (!PyTuple_Check(r.ptr()) || PyTuple_GET_SIZE(r.ptr()) != 2 || !PyLong_Check(PyTuple_GET_ITEM(r.ptr(), 1)))
        throw py::type_error("wen: an error handler must return a (str or bytes, int) tuple");
    return py::reinterpret_borrow<py::tuple>(r);
}

// The position a handler gives, counted from the end when negative.
std::size_t new_position(const py::tuple& r, std::size_t length) {
    Py_ssize_t at = PyLong_AsSsize_t(PyTuple_GET_ITEM(r.ptr(), 1));
    if (at == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (at < 0) at += static_cast<Py_ssize_t>(length);
    if (at < 0 || static_cast<std::size_t>(at) > length)
        throw py::index_error("wen: position " + std::to_string(at) + " out of bounds");
    return static_cast<std::size_t>(at);
}

// Decodes data from the state, as much as can be decided: with final all of
// it, else up to a tilde or first byte at its end that waits for more.
py::tuple decode(int fmt, const py::object& data, const std::string& errors, bool final, long long state_value,
                 const std::string& name) {
    const wen::format f = format_of(fmt);
    wen::unicode_state st = state_of(state_value);
    const held_buffer in(data, name.c_str());
    const std::string_view input(reinterpret_cast<const char*>(in.data()), in.size());
    std::size_t at = 0;
    text_builder text(wen::decode_utf16_bound(in.size()));
    py::object exception;
    for (;;) {
        wen::conversion c;
        {
            py::gil_scoped_release unlocked;
            c = wen::decode_utf16(f, input.substr(at), reinterpret_cast<char16_t*>(text.room_begin()), text.room(), st,
                                  wen::on_fault::stop, final);
        }
        text.commit(text.room_begin() + c.written);
        at += c.read;
        if (!c.first) break;
        // Python's error protocol gives a handler a span of one byte at least:
        // a fault of no bytes (a control byte where a pair is due, which the
        // recovery keeps) is shown with the byte it keeps.
        const std::size_t start = at, stop = at + std::max<std::size_t>(c.first.length, 1);
        const char* reason = wen::describe(c.first.kind, f);
        if (!exception) {
            exception = py::reinterpret_steal<py::object>(
                PyUnicodeDecodeError_Create(name.c_str(), input.data(), static_cast<Py_ssize_t>(in.size()),
                                            static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(stop), reason));
            if (!exception) throw py::error_already_set();
        } else if (PyUnicodeDecodeError_SetStart(exception.ptr(), static_cast<Py_ssize_t>(start)) != 0 ||
                   PyUnicodeDecodeError_SetEnd(exception.ptr(), static_cast<Py_ssize_t>(stop)) != 0 ||
                   PyUnicodeDecodeError_SetReason(exception.ptr(), reason) != 0) {
            throw py::error_already_set();
        }
        const py::tuple r = call_handler(errors, exception.ptr());
        if (!PyUnicode_Check(PyTuple_GET_ITEM(r.ptr(), 0)))
            throw py::type_error("wen: a decoding error handler must return a (str, int) tuple");
        const std::size_t next = new_position(r, in.size());
        // Going on just past the fault, what its recovery keeps is text: it
        // follows what stands in place of the fault.
        const std::size_t kept = next == stop ? c.first.kept : 0;
        text.append(py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(r.ptr(), 0)),
                    kept + wen::decode_utf16_bound(in.size() - next));
        for (std::size_t k = 0; k < kept; ++k) text.room_begin()[k] = input[start + c.first.length + k];
        text.commit(text.room_begin() + kept);
        st = c.first.after;
        at = next == stop ? start + c.first.length + kept : next;
        if (at == in.size()) break;
    }
    return py::make_tuple(text.result(), at, st.value());
}

// The characters [at, length) of a Python string, from st, into out,
// stopping at a fault (its position from at). The library takes a string
// of four bytes a character as UTF-32, of two as UTF-16, and ASCII as
// UTF-8; the rest goes through UTF-32 a part at a time. Each of Python's
// characters is one code point: surrogates that UTF-16 would pair, or that
// end the text, are each a fault of their own.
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

wen::conversion encode_chars(wen::format f, PyObject* text, std::size_t at, std::size_t length, char* out,
                             std::size_t room, wen::unicode_state& st, bool last) {
    const void* data = PyUnicode_DATA(text);
    const std::size_t n = length - at;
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

// Encodes text from the section state open in the output; with final the
// section is closed at its end.
py::tuple encode(int fmt, const py::object& text_object, const std::string& errors, bool final, long long state_value,
                 const std::string& name) {
    const wen::format f = format_of(fmt);
    wen::unicode_state st = state_of(state_value);
    if (!PyUnicode_Check(text_object.ptr()))
        throw py::type_error(name + ": a str is required, not '" + std::string(Py_TYPE(text_object.ptr())->tp_name) +
                             "'");
    PyObject* text = text_object.ptr();
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    bytes_builder out(wen::encode_bound(length));
    py::object exception;
    std::size_t at = 0;
    for (;;) {
        wen::conversion c;
        {
            py::gil_scoped_release unlocked;
            c = encode_chars(f, text, at, length, reinterpret_cast<char*>(out.room_begin()),
                             static_cast<std::size_t>(out.room_end() - out.room_begin()), st, final);
        }
        out.commit(out.room_begin() + c.written);
        at += c.read;
        if (!c.first) break;
        const std::size_t stop = at + c.first.length;
        const char* reason = wen::describe(c.first.kind, f);
        if (!exception) {
            exception = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", name.c_str(), text,
                                      static_cast<Py_ssize_t>(at), static_cast<Py_ssize_t>(stop), reason));
            if (!exception) throw py::error_already_set();
        } else if (PyUnicodeEncodeError_SetStart(exception.ptr(), static_cast<Py_ssize_t>(at)) != 0 ||
                   PyUnicodeEncodeError_SetEnd(exception.ptr(), static_cast<Py_ssize_t>(stop)) != 0 ||
                   PyUnicodeEncodeError_SetReason(exception.ptr(), reason) != 0) {
            throw py::error_already_set();
        }
        const py::tuple r = call_handler(errors, exception.ptr());
        PyObject* replacement = PyTuple_GET_ITEM(r.ptr(), 0);
        if (PyUnicode_Check(replacement)) {
            // Text in place of the character, in the stream like any other.
            const py::tuple inner = encode(fmt, py::reinterpret_borrow<py::object>(replacement), "strict", false,
                                           static_cast<long long>(st.value()), name);
            const std::string bytes = inner[0].cast<std::string>();
            out.append(bytes.data(), bytes.size());
            st = state_of(inner[2].cast<long long>());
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
        at = new_position(r, length);
        out.reserve(wen::encode_bound(length - at));
    }
    return py::make_tuple(out.take(), length, st.value());
}

// The programs' own conversions, byte for byte.
wen::encode_options fold_options(const py::object& fold) {
    wen::encode_options o;
    if (fold.is_none() || (PyBool_Check(fold.ptr()) && fold.ptr() == Py_False)) return o;
    o.fold = true;
    if (PyBool_Check(fold.ptr())) return o;
    if (!PyLong_Check(fold.ptr()))
        throw py::type_error("wen: fold is a maximum line length (an int), True or None, not '" +
                             std::string(Py_TYPE(fold.ptr())->tp_name) + "'");
    const long n = PyLong_AsLong(fold.ptr());
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (n < wen::least_line_length || n > wen::greatest_line_length)
        throw py::value_error("wen: fold must be a line length of " + std::to_string(wen::least_line_length) + " to " +
                              std::to_string(wen::greatest_line_length) + ", not " + std::to_string(n));
    o.max_line_length = static_cast<int>(n);
    return o;
}

// An encoder's bound is several times its input: where the system refuses
// that much, the text goes through a string of its own size, and a copy.
template <wen::encoded_size (*convert)(std::string_view, char*, std::size_t, const wen::encode_options&),
          wen::encoded (*convert_to_string)(std::string_view, const wen::encode_options&)>
py::tuple encode_bytes(const py::object& data, const py::object& fold, const char* what) {
    const wen::encode_options o = fold_options(fold);
    const held_buffer in(data, what);
    const std::string_view input(reinterpret_cast<const char*>(in.data()), in.size());
    bytes_result out(wen::encoded_bound(in.size(), o));
    if (!out.ok()) {
        PyErr_Clear();
        wen::encoded whole;
        {
            py::gil_scoped_release unlocked;
            whole = convert_to_string(input, o);
        }
        return py::make_tuple(py::bytes(whole.text), whole.unclean);
    }
    wen::encoded_size r;
    {
        py::gil_scoped_release unlocked;
        r = convert(input, out.data(), wen::encoded_bound(in.size(), o), o);
    }
    return py::make_tuple(out.take(r.size), r.unclean);
}

template <wen::decoded_size (*convert)(std::string_view, char*, std::size_t, const wen::decode_options&, std::string*)>
py::tuple decode_bytes(const py::object& data, bool pass_8bit, bool keep_line_breaks, const char* what) {
    const held_buffer in(data, what);
    const std::string_view input(reinterpret_cast<const char*>(in.data()), in.size());
    bytes_result out(in.size());
    if (!out.ok()) throw py::error_already_set();
    std::string messages;
    wen::decoded_size r;
    {
        py::gil_scoped_release unlocked;
        r = convert(input, out.data(), in.size(), {pass_8bit, keep_line_breaks}, &messages);
    }
    return py::make_tuple(out.take(r.size), r.syntax_errors, py::bytes(messages), r.masked_8bit);
}

}  // namespace

PYBIND11_MODULE(_wen, m) {
    m.doc() = "The binding under the package wen; use the package.";
    m.attr("HZ") = 0;
    m.attr("HZPLUS") = 1;
    m.attr("VERSION") = WEN_VERSION;
    m.def("decode", &decode, py::arg("format"), py::arg("data"), py::arg("errors"), py::arg("final"), py::arg("state"),
          py::arg("name"));
    m.def("encode", &encode, py::arg("format"), py::arg("text"), py::arg("errors"), py::arg("final"), py::arg("state"),
          py::arg("name"));
    m.def(
        "gb_to_hz",
        [](const py::object& data, const py::object& fold) {
            return encode_bytes<wen::gb_to_hz, wen::gb_to_hz>(data, fold, "gb_to_hz");
        },
        py::arg("data"), py::arg("fold"));
    m.def(
        "big5_to_hzplus",
        [](const py::object& data, const py::object& fold) {
            return encode_bytes<wen::big5_to_hzplus, wen::big5_to_hzplus>(data, fold, "big5_to_hzplus");
        },
        py::arg("data"), py::arg("fold"));
    m.def(
        "hz_to_gb",
        [](const py::object& data, bool pass_8bit, bool keep_line_breaks) {
            return decode_bytes<wen::hz_to_gb>(data, pass_8bit, keep_line_breaks, "hz_to_gb");
        },
        py::arg("data"), py::arg("pass_8bit"), py::arg("keep_line_breaks"));
    m.def(
        "hzplus_to_big5",
        [](const py::object& data, bool pass_8bit, bool keep_line_breaks) {
            return decode_bytes<wen::hzplus_to_big5>(data, pass_8bit, keep_line_breaks, "hzplus_to_big5");
        },
        py::arg("data"), py::arg("pass_8bit"), py::arg("keep_line_breaks"));
}
