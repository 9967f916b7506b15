// What the binding's files share: the arguments as Python gives them,
// checked by one rule, and the codec functions.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "wen/unicode.hpp"

namespace wen_python {

namespace py = pybind11;

wen::format format_of(int f);

// A state between calls, as Python keeps a codec's: an int, the number of
// the library's state (0 where every stream begins).
wen::unicode_state state_of(py::handle v);

// An option that is on or off: True or False, nothing else.
bool flag_of(py::handle v, const char* what);

// The codecs: (text, bytes read, state) from data, (bytes, characters
// read, state) from text, with Python's error protocol at each fault.
py::tuple decode(int fmt, py::handle data, const std::string& errors, py::handle final, py::handle state,
                 const std::string& name);
py::tuple encode(int fmt, py::handle text, const std::string& errors, py::handle final, py::handle state,
                 const std::string& name);

}  // namespace wen_python
