// A run a piece at a time on several threads must give exactly what one run
// of the loop over the whole input gives: the same text, messages, count and
// status, whatever the piece size, above all where a piece cannot start
// fresh, where a message stands at a piece's start, where folding runs
// across pieces, and where a piece ends in a tilde or a lead.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "decode/program.hpp"
#include "encode/program.hpp"
#include "harness.hpp"

namespace {

const std::vector<std::size_t> piece_sizes = {1, 2, 3, 5, 7, 16, 61, 256, 4096};

void expect_same(const harness::one_run& want, const harness::piece_outcome& got, const std::string& what) {
    ASSERT_TRUE(got.ran) << what;
    EXPECT_TRUE(got.out == want.out) << what << "\n got: " << testing::PrintToString(got.out)
                                     << "\nwant: " << testing::PrintToString(want.out);
    EXPECT_EQ(got.messages, want.messages) << what;
    EXPECT_EQ(got.result.total.count, want.count) << what;
    EXPECT_EQ(got.result.total.masked, want.masked) << what;
    EXPECT_EQ(got.result.read_error, 0) << what;
    EXPECT_EQ(got.result.write_error, 0) << what;
}

std::string long_line(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "ab\xb0\xa1~c ";
    return s;
}

TEST(Pieces, EncodersGiveTheBytesOfOneRun) {
    if (!wen::io::threads_built) GTEST_SKIP() << "a build without threads converts no pieces";
    const std::string gb = "plain line\n\xb0\xa1\xb0\xa3 and ~ tilde\n\n\xb0\n\x81\x40 gbk\n\xb0" + long_line(300) +
                           "\n" + std::string(90, 'x') + "\xb0\xa1\n~\n\xb0\xa1";
    const std::string big5 = "plain line\n\xa4\x40\xc9\x40 and ~ tilde\n\n\xa4\n\x80\xff bad\n\xa4\x40\xa4" +
                             long_line(300) + "\n\xa4\x40\xc9\x40\xa4";
    for (const harness::format& f : harness::formats)
        for (const char* args : {"", "-t", "-t7"}) {
            encode::loop* const loop = f.encode;
            const std::string& input = f.big5 ? big5 : gb;
            const encode::settings s = harness::encoder_settings(args);
            const harness::one_run want = harness::run_once(loop, input, s);
            for (const std::size_t size : piece_sizes)
                for (const bool by_pipe : {false, true}) {
                    const harness::piece_outcome got = harness::through_pieces(
                        input, size, 3, by_pipe,
                        [&](const io::piece_plan& plan) { return encode::encode_in_pieces(loop, s, plan); });
                    expect_same(want, got,
                                std::string(f.name) + ' ' + args + ", pieces of " + std::to_string(size) +
                                    (by_pipe ? " from a pipe" : ""));
                }
        }
}

// Each line holds a case where a fresh decoder at the start of the next line
// would be wrong, or a message right at a line's start.
TEST(Pieces, DecodersGiveTheBytesAndMessagesOfOneRun) {
    if (!wen::io::threads_built) GTEST_SKIP() << "a build without threads converts no pieces";
    const std::string common =
        "text ~~ line\n"
        "~{0!~}\n"
        "~{0! \n0!~}\n"                                      // a space before the line feed leaves the GB section open
        "\n~{0!\n"                                           // a message where a line starts, after an empty line
        "~x\n"                                               // an invalid escape at a line's start
        "~\n~\n"                                             // continuation markers
        "\xb0\xa1\n"                                         // 8-bit text: masked without -8
        "~{\xb0\n0!~}\n"                                     // with -8 an 8-bit lead before the line feed
        "end ~";                                             // a tilde at the very end
    const std::string hz = common + "\n~>!!\n!!~}\n~<!!\n";  // HZ+ sections go on across lines
    const std::string hzplus = common + "\n~>!! \n!!~}\n~<!!\n~{0!\n0!~}\n~>!";
    for (const harness::format& f : harness::formats)
        for (const char* options : {"", "-v", "-v -e", "-e", "-v -8", "-t -v"}) {
            const std::string input = (f.big5 ? hzplus : hz) + long_line(300);
            const decode::settings s = harness::decoder_settings(options);
            const harness::one_run want = harness::run_once(f.decode, *f.texts, input, s);
            for (const std::size_t size : piece_sizes)
                for (const std::size_t converters : {1, 3})
                    for (const bool by_pipe : {false, true}) {
                        const harness::piece_outcome got =
                            harness::through_pieces(input, size, converters, by_pipe, [&](const io::piece_plan& plan) {
                                return decode::decode_in_pieces(f.decode, *f.texts, s, plan);
                            });
                        expect_same(want, got,
                                    std::string(f.name) + ' ' + options + ", pieces of " + std::to_string(size) + ", " +
                                        std::to_string(converters) + " converters" + (by_pipe ? " from a pipe" : ""));
                    }
        }
}

TEST(Pieces, AFreshStartIsAfterALineFeedThatFollowsASevenBitByte) {
    const struct {
        std::string bytes;
        std::size_t at;
    } cases[] = {
        {"", 0},       {"\n", 0},         {"a\n", 2},  {"a\nb", 2}, {"a\nb\nc", 4},
        {"\xb0\n", 0}, {"a\n\xb0\nc", 2}, {"\n\n", 2}, {"abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(io::last_fresh_start(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.at)
            << testing::PrintToString(c.bytes);
}

TEST(Pieces, AFailedWriteStopsEverything) {
    if (!wen::io::threads_built) GTEST_SKIP() << "a build without threads converts no pieces";
    const std::string input = long_line(100'000) + "\n" + long_line(100'000);
    io::piece_plan plan;
    plan.converters = 3;
    plan.piece_size = 4096;
    plan.in_fd = ::memfd_create("in", 0);
    ASSERT_EQ(::write(plan.in_fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(plan.in_fd, 0, SEEK_SET);
    plan.out_fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(plan.out_fd, 0);
    const std::optional<io::pieces_result> r = encode::encode_in_pieces(encode::encode_hz, {}, plan);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->write_error, ENOSPC);
    ::close(plan.in_fd);
    ::close(plan.out_fd);
}

}  // namespace
