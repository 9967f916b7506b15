// The binding's buffers: Python's bytes-like objects held while the loops
// read them, and strings and bytes objects that the loops write into
// straight, grown or cut to what was written.
#pragma once

#include <pybind11/pybind11.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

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
    ~held_buffer() { PyBuffer_Release(&view_); }
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;
    const unsigned char* data() const { return static_cast<const unsigned char*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_;
};

// Large outputs are written on fresh pages, and a fault for each of those
// costs more than the conversion: where the system has huge pages on
// request, the output asks for them.
void ask_for_huge_pages(void* p, std::size_t n) {
    constexpr std::uintptr_t huge = 2 << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A string from UCS-2 in the kind Python keeps it in: the OR of the
// characters tells whether all are ASCII, all below 256, or not.
py::str string_of(const std::uint16_t* u, std::size_t n) {
    unsigned bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= u[i];
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(n), static_cast<Py_UCS4>(bits < 0x80 ? 0x7F : bits));
    if (s == nullptr) throw py::error_already_set();
    if (bits < 0x100) {
        Py_UCS1* d = PyUnicode_1BYTE_DATA(s);
        for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<Py_UCS1>(u[i]);
    } else {
        std::memcpy(PyUnicode_2BYTE_DATA(s), u, 2 * n);
    }
    return py::reinterpret_steal<py::str>(s);
}

// The characters of a decoding, written straight into a UCS-2 string made
// for the most they can be, which becomes the result; what that string has
// no room for, or cannot hold (characters past U+FFFF from an error
// handler), goes into parts of its own, joined at the end.
class text_builder {
public:
    explicit text_builder(std::size_t most) { start(most); }

    std::uint16_t* room_begin() { return data_ + length_; }
    std::uint16_t* room_end() { return data_ + capacity_; }
    // After the decoder has written up to end.
    void commit(std::uint16_t* end) { length_ = static_cast<std::size_t>(end - data_); }
    std::size_t room() const { return capacity_ - length_; }

    // Appends s, keeping room for more characters after it.
    void append(const py::str& s, std::size_t more) {
        const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s.ptr()));
        bool bmp = true;
        for (std::size_t i = 0; i < n && bmp; ++i)
            bmp = PyUnicode_READ_CHAR(s.ptr(), static_cast<Py_ssize_t>(i)) <= 0xFFFF;
        if (!bmp || room() < n + more) {
            finish_part();
            if (!bmp) {
                parts_.append(s);
                start(more);
                return;
            }
            start(n + more);
        }
        for (std::size_t i = 0; i < n; ++i)
            data_[length_ + i] = static_cast<std::uint16_t>(PyUnicode_READ_CHAR(s.ptr(), static_cast<Py_ssize_t>(i)));
        length_ += n;
    }

    py::str result() {
        finish_part();
        if (parts_.size() == 1) return py::str(parts_[0]);
        return py::str("").attr("join")(parts_);
    }

private:
    void start(std::size_t most) {
        string_ = py::reinterpret_steal<py::object>(PyUnicode_New(static_cast<Py_ssize_t>(most), 0xFFFF));
        if (!string_) throw py::error_already_set();
        data_ = PyUnicode_2BYTE_DATA(string_.ptr());
        ask_for_huge_pages(data_, 2 * most);
        capacity_ = most;
        length_ = 0;
    }
    // The string so far becomes a part, in its own kind: as it is, cut to
    // its length, where it holds a character from U+0100; else copied.
    void finish_part() {
        unsigned bits = 0;
        for (std::size_t i = 0; i < length_; ++i) bits |= data_[i];
        if (length_ == 0 && parts_.size() != 0) return;
        if (bits < 0x100) {
            parts_.append(string_of(data_, length_));
        } else {
            PyObject* s = string_.release().ptr();
            if (PyUnicode_Resize(&s, static_cast<Py_ssize_t>(length_)) != 0) throw py::error_already_set();
            parts_.append(py::reinterpret_steal<py::str>(s));
        }
        string_ = py::object();
        data_ = nullptr;
        capacity_ = length_ = 0;
    }

    py::object string_;
    std::uint16_t* data_ = nullptr;
    std::size_t capacity_ = 0, length_ = 0;
    py::list parts_;
};

// The bytes of an encoding, written straight into a bytes object, grown
// where an error handler's replacement takes more room than was kept.
class bytes_builder {
public:
    explicit bytes_builder(std::size_t n) : o_(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n))) {
        if (o_ == nullptr) throw py::error_already_set();
        ask_for_huge_pages(PyBytes_AS_STRING(o_), n);
        capacity_ = n;
    }
    ~bytes_builder() { Py_XDECREF(o_); }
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
    explicit bytes_result(std::size_t n) : o_(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n))) {
        if (o_ != nullptr) ask_for_huge_pages(PyBytes_AS_STRING(o_), n);
    }
    ~bytes_result() { Py_XDECREF(o_); }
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
