// The library entries: the same conversions as the programs, on buffers and
// on C++ streams, with the count and messages of the decoders.
#include <gtest/gtest.h>

#include <sstream>

#include "wen/wen.hpp"

namespace {

TEST(Library, Buffers) {
    const wen::encoded hz = wen::gb_to_hz("A\xb0\xa1~", {.fold = true});
    EXPECT_EQ(hz.text, "A~{0!~}~~");
    EXPECT_TRUE(hz.clean);
    EXPECT_EQ(wen::gb_to_hz(std::string(10, 'x'), {.fold = true, .max_line_length = 7}).text, "xxxxxx~\nxxxx");
    const wen::encoded bad = wen::gb_to_hz("\xb0\n");
    EXPECT_EQ(bad.text, "~{!u~}\n");
    EXPECT_FALSE(bad.clean);
    EXPECT_EQ(bad.unclean, 1u);

    const wen::decoded gb = wen::hz_to_gb("~{0!~}~\nx~{\n");
    EXPECT_EQ(gb.text, "\xb0\xa1x\n");
    EXPECT_EQ(gb.syntax_errors, 1u);
    EXPECT_EQ(gb.messages, "\nInvalid HZ code first byte:'\n'(0x a)\n");
    EXPECT_EQ(wen::hz_to_gb("a~\nb", {.keep_line_breaks = true}).text, "a\nb");
    EXPECT_EQ(wen::hz_to_gb("\xb0\xa1", {.pass_8bit = true}).text, "\xb0\xa1");

    EXPECT_EQ(wen::big5_to_hzplus("\xaa\x4d\xd2\x4e").text, "~>01~<02~}");
    const wen::decoded big5 = wen::hzplus_to_big5("~>01~<02~} ~<{3");
    EXPECT_EQ(big5.text, "\xaa\x4d\xd2\x4e \xa1\xbc");
    EXPECT_EQ(big5.syntax_errors, 1u);
}

TEST(Library, Streams) {
    std::istringstream gb("A\xb0\xa1~\n");
    std::ostringstream hz;
    EXPECT_EQ(wen::gb_to_hz(gb, hz), 0u);
    EXPECT_EQ(hz.str(), "A~{0!~}~~\n");

    std::istringstream in("~{0!~}~{");
    std::ostringstream out, messages;
    EXPECT_EQ(wen::hz_to_gb(in, out, {}, &messages), 0u);
    EXPECT_EQ(out.str(), "\xb0\xa1");
    std::istringstream broken("~{0");
    std::ostringstream out2;
    EXPECT_EQ(wen::hz_to_gb(broken, out2, {}, &messages), 1u);
    EXPECT_EQ(messages.str(), "\nUnexpected EOF\n");

    std::istringstream big5("\xa1\x40x");
    std::ostringstream hzp;
    EXPECT_EQ(wen::big5_to_hzplus(big5, hzp), 0u);
    std::istringstream back_in(hzp.str());
    std::ostringstream back;
    EXPECT_EQ(wen::hzplus_to_big5(back_in, back), 0u);
    EXPECT_EQ(back.str(), "\xa1\x40x");
}

TEST(Library, AFailingStreamThrows) {
    std::istringstream in("abc");
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_THROW(wen::gb_to_hz(in, out), std::ios_base::failure);
}

}  // namespace
