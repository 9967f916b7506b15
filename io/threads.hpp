// The few thread calls the programs' frames make, in one place: with the
// build option WEN_THREADS off (a host without threads, such as WebAssembly)
// they do nothing, and no thread ever starts, so the frames take the paths
// they take where no thread can start: one converter reading and writing
// the descriptors itself. Nothing here throws.
#pragma once

#if !defined(WEN_NO_THREADS)
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#endif

namespace wen::io {

#if !defined(WEN_NO_THREADS)
inline constexpr bool threads_built = true;
using thread_id = pthread_t;
using mutex = std::mutex;
using condition_variable = std::condition_variable;
using lock_guard = std::lock_guard<std::mutex>;
using unique_lock = std::unique_lock<std::mutex>;

// Starts fn(arg) on a thread with a small stack: the threads only move bytes
// between buffers and a descriptor, and the default stack, as large as
// `ulimit -s`, would cost more address space than all the buffers. Without
// an id to join it by, the thread is detached. False when the thread cannot
// be started.
bool start_thread(void* (*fn)(void*), void* arg, thread_id* id);
inline void join_thread(thread_id id) { pthread_join(id, nullptr); }
#else
inline constexpr bool threads_built = false;
struct thread_id {};
// With no other thread, nothing is ever waited for.
struct mutex {
    void lock() {}
    void unlock() {}
};
struct lock_guard {
    explicit lock_guard(mutex&) {}
};
struct unique_lock {
    explicit unique_lock(mutex&) {}
    void lock() {}
    void unlock() {}
};
struct condition_variable {
    void notify_all() {}
    void notify_one() {}
    template <class Lock, class Predicate>
    void wait(Lock&, Predicate) {}
};
inline bool start_thread(void* (*)(void*), void*, thread_id*) { return false; }
inline void join_thread(thread_id) {}
#endif

}  // namespace wen::io
