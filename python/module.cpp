// wen._wen: the binding under the Python package wen, on the library's
// public API alone (wen/unicode.hpp for the codecs, wen/wen.hpp for the
// programs' conversions). It holds no rule of the formats: faults, their
// reasons, states and bounds all come from the library. What is here is
// what Python asks of a codec: its strings, its buffers, its error
// handlers, and the GIL given up while the loops run long.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "python/binding.hpp"
#include "python/buffers.hpp"
#include "python/gil.hpp"
#include "wen/unicode.hpp"
#include "wen/wen.hpp"

namespace wen_python {

wen::format format_of(int f) {
    if (f != 0 && f != 1) throw py::value_error("wen: no such format");
    return f == 0 ? wen::format::hz : wen::format::hzplus;
}

std::string type_name(py::handle v) { return Py_TYPE(v.ptr())->tp_name; }

// A number no state has is refused (ValueError), as is what is no int
// (TypeError); TextIOWrapper sets 0 to start again.
wen::unicode_state state_of(py::handle v) {
    if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr()))
        throw py::type_error("wen: a state is an int, not '" + type_name(v) + "'");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < 0) throw py::value_error("wen: no state has the number " + py::str(v).cast<std::string>());
    return wen::unicode_state::from_value(static_cast<std::uint64_t>(n));
}

bool flag_of(py::handle v, const char* what) {
    if (!PyBool_Check(v.ptr()))
        throw py::type_error(std::string("wen: ") + what + " is True or False, not '" + type_name(v) + "'");
    return v.ptr() == Py_True;
}

namespace {

// The programs' own conversions, byte for byte.
wen::encode_options fold_options(const py::object& fold) {
    wen::encode_options o;
    if (fold.is_none() || fold.ptr() == Py_False) return o;
    o.fold = true;
    if (PyBool_Check(fold.ptr())) return o;
    if (!PyLong_Check(fold.ptr()))
        throw py::type_error("wen: fold is a maximum line length (an int), True, False or None, not '" +
                             type_name(fold) + "'");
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
py::tuple encode_bytes(py::handle data, const py::object& fold, const char* what) {
    const wen::encode_options o = fold_options(fold);
    const held_buffer in(data, what);
    const std::string_view input(reinterpret_cast<const char*>(in.data()), in.size());
    const bool worth = in.size() >= worth_giving_up;
    bytes_result out(wen::encoded_bound(in.size(), o));
    if (!out.ok()) {
        PyErr_Clear();
        const wen::encoded whole = without_gil(worth, [&] { return convert_to_string(input, o); });
        return py::make_tuple(py::bytes(whole.text), whole.unclean);
    }
    const wen::encoded_size r =
        without_gil(worth, [&] { return convert(input, out.data(), wen::encoded_bound(in.size(), o), o); });
    return py::make_tuple(out.take(r.size), r.unclean);
}

// The messages, one a recovery, only when asked for: hostile input gives
// more bytes of them than it has.
template <wen::decoded_size (*convert)(std::string_view, char*, std::size_t, const wen::decode_options&, std::string*)>
py::tuple decode_bytes(py::handle data, py::handle pass_8bit, py::handle keep_line_breaks, py::handle messages,
                       const char* what) {
    const wen::decode_options o{flag_of(pass_8bit, "pass_8bit"), flag_of(keep_line_breaks, "keep_line_breaks")};
    const bool asked = flag_of(messages, "messages");
    const held_buffer in(data, what);
    const std::string_view input(reinterpret_cast<const char*>(in.data()), in.size());
    bytes_result out(in.size());
    if (!out.ok()) throw py::error_already_set();
    std::string text;
    const wen::decoded_size r = without_gil(in.size() >= worth_giving_up, [&] {
        return convert(input, out.data(), in.size(), o, asked ? &text : nullptr);
    });
    return py::make_tuple(out.take(r.size), r.syntax_errors,
                          asked ? py::object(py::bytes(text)) : py::object(py::none()), r.masked_8bit);
}

void define(py::module_& m) {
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
        [](py::handle data, const py::object& fold) {
            return encode_bytes<wen::gb_to_hz, wen::gb_to_hz>(data, fold, "gb_to_hz");
        },
        py::arg("data"), py::arg("fold"));
    m.def(
        "big5_to_hzplus",
        [](py::handle data, const py::object& fold) {
            return encode_bytes<wen::big5_to_hzplus, wen::big5_to_hzplus>(data, fold, "big5_to_hzplus");
        },
        py::arg("data"), py::arg("fold"));
    m.def(
        "hz_to_gb",
        [](py::handle data, py::handle pass_8bit, py::handle keep_line_breaks, py::handle messages) {
            return decode_bytes<wen::hz_to_gb>(data, pass_8bit, keep_line_breaks, messages, "hz_to_gb");
        },
        py::arg("data"), py::arg("pass_8bit"), py::arg("keep_line_breaks"), py::arg("messages"));
    m.def(
        "hzplus_to_big5",
        [](py::handle data, py::handle pass_8bit, py::handle keep_line_breaks, py::handle messages) {
            return decode_bytes<wen::hzplus_to_big5>(data, pass_8bit, keep_line_breaks, messages, "hzplus_to_big5");
        },
        py::arg("data"), py::arg("pass_8bit"), py::arg("keep_line_breaks"), py::arg("messages"));
}

}  // namespace

}  // namespace wen_python

// The module's entry, as pybind11 writes it, after one check of its own:
// the binding keeps one set of types for the process, which a second
// interpreter cannot share, so an import there is refused before anything
// of it is made (making it there would wait on the main interpreter's
// GIL forever).
static pybind11::module_::module_def wen_module_def;
extern "C" PYBIND11_EXPORT PyObject* PyInit__wen();
extern "C" PYBIND11_EXPORT PyObject* PyInit__wen() {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "wen: the module loads in the main interpreter only, not in a subinterpreter");
        return nullptr;
    }
    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    auto m = pybind11::module_::create_extension_module("_wen", nullptr, &wen_module_def);
    try {
        wen_python::define(m);
        return m.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}
