// The byte streams: end of input, look-ahead, chunked delivery, the tie
// between input and output, and remembered write failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "io/memory.hpp"

namespace io = wen::io;

namespace {

using namespace std::string_literals;

TEST(MemoryInput, DeliversEveryByteThenEndForGood) {
    const std::string bytes = "a\xff\0b"s;
    for (const std::size_t chunk : {0, 1, 2, 5}) {
        io::memory_input in(bytes, chunk);
        EXPECT_EQ(in.peek(), 'a');
        EXPECT_EQ(in.get(), 'a');
        EXPECT_EQ(in.peek(), 0xFF);  // bytes come out as 0-255, never negative
        EXPECT_EQ(in.get(), 0xFF);
        EXPECT_EQ(in.get(), 0);
        EXPECT_EQ(in.get(), 'b');
        EXPECT_EQ(in.peek(), io::input::end);
        EXPECT_EQ(in.get(), io::input::end);
        EXPECT_EQ(in.get(), io::input::end);
        EXPECT_FALSE(in.failed());
        EXPECT_FALSE(in.cut_short());
    }
}

TEST(MemoryInput, ChunksAreHandedOutOneRefillEach) {
    io::memory_input in("abcdefg", 3);
    while (in.get() != io::input::end) {
    }
    EXPECT_EQ(in.refills(), 3u);
}

TEST(Tie, PendingOutputIsFlushedBeforeEachRefill) {
    io::memory_input in("abcd", 2);
    io::memory_output out;
    in.tie(&out);
    out.put('x');
    in.get();  // the first refill
    out.put('y');
    in.get();  // buffered: no refill, no flush
    in.get();  // the second refill
    // str() flushes as well; look at what the refills delivered through a failing write instead.
    out.fail_writes(ENOSPC);
    out.put('z');
    out.flush();
    EXPECT_EQ(out.str(), "xy");
}

TEST(MemoryOutput, AWriteFailureIsRememberedAndEndsTheTiedInput) {
    io::memory_input in("abcdef", 2);
    io::memory_output out(2);
    in.tie(&out);
    out.write("12");
    out.fail_writes(ENOSPC);
    out.write("345");
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.error(), ENOSPC);
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(in.get(), io::input::end);  // the first refill sees the failed output
    EXPECT_TRUE(in.cut_short());
    EXPECT_FALSE(in.failed());
}

TEST(MemoryOutput, RunsLongerThanTheBufferArriveWhole) {
    io::memory_output out(3);
    const std::string run(1000, 'q');
    out.write(run);
    out.put('!');
    EXPECT_EQ(out.str(), run + "!");
}

}  // namespace
