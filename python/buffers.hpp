// The binding's buffers: Python's bytes-like objects held while the loops
// read them, and bytes objects that the loops write into straight, grown or
// cut to what was written.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <utility>

#include "python/gil.hpp"

namespace wen_python {

namespace py = pybind11;

// A bytes-like object, held for as long as it is read: a bytearray cannot be
// resized while its buffer is exported, so the loops may read it without the
// GIL.
class held_buffer {
public:
    explicit held_buffer(const py::handle& o, const char* what) {
        if (PyUnicode_Check(o.ptr()))
            throw py::type_error(std::string(what) + ": a bytes-like object is required, not 'str'");
        if (PyObject_GetBuffer(o.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~held_buffer() {
        if (!gil_given_up) PyBuffer_Release(&view_);
    }
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;
    const unsigned char* data() const { return static_cast<const unsigned char*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_;
};

// The bytes of an encoding, written straight into a bytes object, grown
// where an error handler's replacement takes more room than was kept.
class bytes_builder {
public:
    explicit bytes_builder(std::size_t n) : o_(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n))) {
        if (o_ == nullptr) throw py::error_already_set();
        capacity_ = n;
    }
    ~bytes_builder() {
        if (!gil_given_up) Py_XDECREF(o_);
    }
    bytes_builder(const bytes_builder&) = delete;
    bytes_builder& operator=(const bytes_builder&) = delete;
    unsigned char* room_begin() { return reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(o_)) + length_; }
    unsigned char* room_end() { return reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(o_)) + capacity_; }
    void commit(unsigned char* end) { length_ = static_cast<std::size_t>(end - room_begin()) + length_; }
    void reserve(std::size_t more) {
        if (capacity_ - length_ >= more) return;
        capacity_ = length_ + more + capacity_ / 4;
        if (_PyBytes_Resize(&o_, static_cast<Py_ssize_t>(capacity_)) != 0) throw py::error_already_set();
    }
    void append(const char* p, std::size_t n) {
        reserve(n);
        std::memcpy(room_begin(), p, n);
        length_ += n;
    }
    py::bytes take() {
        if (_PyBytes_Resize(&o_, static_cast<Py_ssize_t>(length_)) != 0) throw py::error_already_set();
        return py::reinterpret_steal<py::bytes>(std::exchange(o_, nullptr));
    }

private:
    PyObject* o_;
    std::size_t capacity_ = 0, length_ = 0;
};

// A bytes object of size n to convert straight into, cut to its length after.
class bytes_result {
public:
    explicit bytes_result(std::size_t n) : o_(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n))) {}
    ~bytes_result() {
        if (!gil_given_up) Py_XDECREF(o_);
    }
    bytes_result(const bytes_result&) = delete;
    bytes_result& operator=(const bytes_result&) = delete;
    bool ok() const { return o_ != nullptr; }
    char* data() { return PyBytes_AS_STRING(o_); }
    py::bytes take(std::size_t n) {
        if (_PyBytes_Resize(&o_, static_cast<Py_ssize_t>(n)) != 0) throw py::error_already_set();
        return py::reinterpret_steal<py::bytes>(std::exchange(o_, nullptr));
    }

private:
    PyObject* o_;
};

}  // namespace wen_python
