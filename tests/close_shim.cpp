// Preloaded into a program under test: close of the descriptor named by
// WEN_FAIL_CLOSE closes it, then reports EIO, as NFS or a quota may report a
// write that failed only at close.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

extern "C" int close(int fd) {
    using close_function = int (*)(int);
    static const close_function real = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "close"));
    static const char* const failing = std::getenv("WEN_FAIL_CLOSE");
    const int result = real(fd);
    if (result == 0 && failing != nullptr && std::atoi(failing) == fd) {
        errno = EIO;
        return -1;
    }
    return result;
}
