// The string a decoding builds, in the kind Python keeps it in from the
// start: one byte a character while every character is ASCII (or below
// U+0100), widened once where a wider character comes, so that the result
// needs no copy and the peak is the input and the output. Python compares
// strings kind first, so a string must be in the narrowest kind its
// characters fit: it is widened only when a character needs it.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "python/buffers.hpp"
#include "python/gil.hpp"

namespace wen_python {

class text_builder {
public:
    // A string of ASCII with room for most characters (only what is
    // written is ever touched).
    explicit text_builder(std::size_t most) : capacity_(std::max<std::size_t>(most, 1)) {
        string_ = owned(PyUnicode_New(static_cast<Py_ssize_t>(capacity_), 0x7F));
        if (!string_) throw_python();
    }

    // Room for more characters after those written. Needs the GIL.
    void reserve(std::size_t more) {
        if (capacity_ - length_ >= more) return;
        const std::size_t grown = length_ + more + capacity_ / 4;
        if (PyUnicode_Resize(&string_.slot(), static_cast<Py_ssize_t>(grown)) != 0) throw_python();
        capacity_ = grown;
    }

    // Where a UTF-16 decoder may write straight into the string: its room,
    // while the string has two bytes a character.
    bool takes_utf16() const { return PyUnicode_KIND(string_.get()) == PyUnicode_2BYTE_KIND; }
    char16_t* utf16_room() { return reinterpret_cast<char16_t*>(PyUnicode_2BYTE_DATA(string_.get())) + length_; }
    std::size_t room() const { return capacity_ - length_; }
    void commit(std::size_t n) { length_ += n; }

    // Whether u[0, n) goes in as it stands: room for it, and no character
    // wider than the kind. Needs no GIL.
    bool fits(const char16_t* u, std::size_t n) const {
        if (n > room()) return false;
        unsigned bits = 0;
        for (std::size_t i = 0; i < n; ++i) bits |= u[i];
        return bits <= max_;
    }
    // Puts u[0, n) after what is written, where it fits. Needs no GIL.
    void put(const char16_t* u, std::size_t n) {
        void* data = PyUnicode_DATA(string_.get());
        switch (PyUnicode_KIND(string_.get())) {
            case PyUnicode_1BYTE_KIND:
                std::copy_n(u, n, static_cast<Py_UCS1*>(data) + length_);
                break;
            case PyUnicode_2BYTE_KIND:
                std::copy_n(u, n, static_cast<Py_UCS2*>(data) + length_);
                break;
            default:
                std::copy_n(u, n, static_cast<Py_UCS4*>(data) + length_);
        }
        length_ += n;
    }
    // Puts u[0, n) after what is written, widening the string where a
    // character needs it, with room for more after it. Needs the GIL.
    void append(const char16_t* u, std::size_t n, std::size_t more) {
        unsigned bits = 0;
        for (std::size_t i = 0; i < n; ++i) bits |= u[i];
        widen(bits, n + more);
        put(u, n);
    }
    // Appends a Python string (an error handler's replacement). Needs the GIL.
    void append(PyObject* s, std::size_t more) {
        const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
        widen(PyUnicode_MAX_CHAR_VALUE(s), n + more);
        if (PyUnicode_CopyCharacters(string_.get(), static_cast<Py_ssize_t>(length_), s, 0,
                                     static_cast<Py_ssize_t>(n)) < 0)
            throw_python();
        length_ += n;
    }

    // The string, cut to what was written (a new reference).
    PyObject* result() {
        if (PyUnicode_Resize(&string_.slot(), static_cast<Py_ssize_t>(length_)) != 0) throw_python();
        return string_.release();
    }

private:
    [[noreturn]] static void throw_python() { throw pybind11::error_already_set(); }

    // Makes the kind hold characters up to bits (an OR of them) and the room
    // hold more: a new string of the wider kind takes what is written.
    void widen(unsigned bits, std::size_t more) {
        if (bits <= max_) {
            reserve(more);
            return;
        }
        const Py_UCS4 max = bits < 0x100 ? 0xFF : bits < 0x10000 ? 0xFFFF : 0x10FFFF;
        const std::size_t capacity = length_ + more;
        owned wider(PyUnicode_New(static_cast<Py_ssize_t>(capacity), max));
        if (!wider) throw_python();
        if (length_ != 0 &&
            PyUnicode_CopyCharacters(wider.get(), 0, string_.get(), 0, static_cast<Py_ssize_t>(length_)) < 0)
            throw_python();
        string_ = std::move(wider);
        capacity_ = capacity;
        max_ = max;
    }

    owned string_;
    std::size_t capacity_, length_ = 0;
    Py_UCS4 max_ = 0x7F;
};

}  // namespace wen_python
