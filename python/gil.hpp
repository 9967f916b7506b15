// The GIL around the loops. It is given up only for work worth the wait to
// take it back (with a busy thread beside, that wait is up to Python's
// switch interval), and taken back in plain code, never in a destructor:
// Python ends a daemon thread at exit inside the call that takes the GIL
// back, by unwinding its stack, and an unwinding that reaches a noexcept
// destructor aborts the process.
#pragma once

#include <Python.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace wen_python {

// Input below this (bytes or characters) is converted holding the GIL: at
// a few GB/s that is tens of microseconds, less than one wait for the GIL.
inline constexpr std::size_t worth_giving_up = std::size_t{64} << 10;

// Whether this thread has given the GIL up. A thread Python ends while it
// takes the GIL back unwinds with it still given up: what it holds of
// Python is then left alone (the interpreter is going), not released
// without the GIL.
inline thread_local bool gil_given_up = false;

// f() without the GIL when worth is true; f must not touch Python.
template <class F>
auto without_gil(bool worth, F&& f) -> std::invoke_result_t<F&> {
    if (!worth) return f();
    using result = std::invoke_result_t<F&>;
    std::optional<result> r;
    std::exception_ptr error;
    PyThreadState* const thread = PyEval_SaveThread();
    gil_given_up = true;
    try {
        r.emplace(f());
    } catch (...) {
        error = std::current_exception();
    }
    PyEval_RestoreThread(thread);
    gil_given_up = false;
    if (error) std::rethrow_exception(error);
    return std::move(*r);
}

// A reference to a Python object owned by a frame that may give the GIL up.
class owned {
public:
    owned() = default;
    explicit owned(PyObject* o) noexcept : o_(o) {}
    ~owned() {
        if (!gil_given_up) Py_XDECREF(o_);
    }
    owned(owned&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
    owned& operator=(owned&& other) noexcept {
        std::swap(o_, other.o_);
        return *this;
    }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    PyObject* get() const noexcept { return o_; }
    PyObject*& slot() noexcept { return o_; }  // for the calls that replace the object in place
    PyObject* release() noexcept { return std::exchange(o_, nullptr); }
    explicit operator bool() const noexcept { return o_ != nullptr; }

private:
    PyObject* o_ = nullptr;
};

}  // namespace wen_python
