// The encoder engine on memory streams: the canonical form, tilde doubling,
// the folding thresholds and their order, and bad input, for both encoders.
#include <gtest/gtest.h>

#include <cerrno>

#include "encode/program.hpp"
#include "harness.hpp"

namespace {

using namespace std::string_literals;

// One row of the tables. The input is given as raw bytes and the arguments go through the real
// command line parser, so the folding rows test the parsing of "-t" as well as the folding.
struct encode_case {
    const char* name;
    std::vector<std::string> args;  // the command line after the program name
    std::string input;
    std::string expected;
    // Counts each substitute written and, for HZ+, each high byte passed on as it is: 0xAA 0x80
    // counts 2, one for the lead and one for the 0x80. Rows with good input leave it out.
    std::uint64_t unclean = 0;
};

// The pointers refer to the strings in args, which outlive the call, and "test" fills the place of
// the program name. A refused command line is a failure that does not stop the test: ASSERT cannot
// be used in a function that returns a value, so the default settings stand in.
encode::settings settings_of(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"test"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const auto s = encode::parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(s.has_value());
    return s.value_or(encode::settings{});
}

// Encodes one row under different input and output sizes, behind other text and in parts, always
// expecting the same bytes. A failed ASSERT outside the lambda ends the row, not the table.
void check(encode::loop* loop, const encode_case& c) {
    const encode::settings s = settings_of(c.args);
    for (const std::size_t chunk : harness::chunk_sizes)
        for (const std::size_t out_size : harness::output_sizes) {
            const harness::encoded r = harness::encode(loop, c.input, s, chunk, out_size);
            ASSERT_EQ(r.out, c.expected) << c.name << " (chunk " << chunk << ", output buffer " << out_size << ")";
            ASSERT_EQ(r.unclean, c.unclean) << c.name;
        }
    // This holds only if ascii_line passes through unchanged at the smallest maximum used in the
    // rows, 7, and leaves the line length at zero. A line in it too long for that, a tilde, or a
    // missing final line feed would move or add folds and fail rows that are right.
    const harness::encoded behind = harness::encode(loop, harness::ascii_line + c.input, s, 1);
    EXPECT_EQ(behind.out, harness::ascii_line + c.expected) << c.name << " behind an ASCII line";
    // A cut can fall between a lead and its trail or inside an open section, so the waiting lead,
    // the section, the line length and the count must all carry over to the next part.
    harness::for_each_split(c.input.size(), [&](const std::vector<std::size_t>& cuts) {
        const harness::encoded r = harness::encode_in_parts(loop, c.input, s, cuts);
        ASSERT_EQ(r.out, c.expected) << c.name << " in parts, first cut at " << cuts.front();
        ASSERT_EQ(r.unclean, c.unclean) << c.name << " in parts";
    });
}

// Without their top bits these are "0!", "0#" and "0$", the pairs seen in the expected output.
const std::string gb1 = "\xb0\xa1", gb2 = "\xb0\xa3", gb3 = "\xb0\xa4";

// clang-format off
const encode_case hz_cases[] = {
    {"empty", {}, "", ""},
    {"empty, folding", {"-t"}, "", ""},
    {"text with a tilde", {}, "A~B", "A~~B"},
    {"tildes carry no meaning", {}, "~{", "~~{"},
    {"a letter, a pair and a tilde, folding", {"-t"}, "A" + gb1 + "~", "A~{0!~}~~"},
    {"one pair", {}, gb1, "~{0!~}"},
    {"one pair and a line feed", {}, gb1 + "\n", "~{0!~}\n"},
    {"trail 0xFE gives a second-byte tilde", {}, "\xa1\xfe", "~{!~~}"},
    {"pairs share one section", {}, gb1 + gb2 + gb3 + "x", "~{0!0#0$~}x"},
    {"first and last character", {}, "\xa1\xa1\xf7\xfe", "~{!!w~~}"},
    {"long lines unchanged without -t", {}, std::string(300, 'a') + "\n", std::string(300, 'a') + "\n"},
    {"-t7 ten letters", {"-t7"}, "abcdefghij\n", "abcdef~\nghij\n"},
    {"-t7 a tilde folds one earlier", {"-t7"}, "abcde~f", "abcde~\n~~f"},
    {"-t7 a letter in its place does not", {"-t7"}, "abcdefg", "abcdef~\ng"},
    {"-t7 one pair a line", {"-t7"}, gb1 + gb2 + gb3, "~{0!~}~\n~{0#~}~\n~{0$~}"},
    {"-t7 letters then a pair", {"-t7"}, "abc" + gb1, "abc~\n~{0!~}"},
    {"-t7 a pair then a letter", {"-t7"}, gb1 + "a", "~{0!~}~\na"},
    {"-t 76 letters and a line feed", {"-t"}, std::string(76, 'x') + "\n", std::string(76, 'x') + "~\n\n"},
    {"-t 75 letters and a line feed", {"-t"}, std::string(75, 'x') + "\n", std::string(75, 'x') + "\n"},
    {"-t6 keeps 77", {"-t6"}, std::string(76, 'x') + "\n", std::string(76, 'x') + "~\n\n"},
    {"-t0 keeps 77", {"-t0"}, std::string(75, 'x') + "\n", std::string(75, 'x') + "\n"},
    {"-t-10 keeps 77", {"-t-10"}, std::string(76, 'x') + "\n", std::string(76, 'x') + "~\n\n"},
    {"-t60x is 60", {"-t60x"}, std::string(60, 'x'), std::string(59, 'x') + "~\nx"},
    {"-t+60 is 60", {"-t+60"}, std::string(60, 'x'), std::string(59, 'x') + "~\nx"},
    {"'-t 60' is 60", {"-t 60"}, std::string(60, 'x'), std::string(59, 'x') + "~\nx"},
    {"-t60 -t keeps 60", {"-t60", "-t"}, std::string(60, 'x'), std::string(59, 'x') + "~\nx"},
    {"-t60 -t5 keeps 60", {"-t60", "-t5"}, std::string(60, 'x'), std::string(59, 'x') + "~\nx"},
    {"-t60 -t70 is 70", {"-t60", "-t70"}, std::string(70, 'x'), std::string(69, 'x') + "~\nx"},
    {"a huge -t number is the largest", {"-t99999999999999999999"}, std::string(40000, 'x'),
     std::string(32766, 'x') + "~\n" + std::string(7234, 'x')},
    {"a fold after a section comes after its ~}", {"-t9"}, gb1 + gb2 + "c", "~{0!0#~}~\nc"},
    {"a fold before a pair in a section", {"-t9"}, "ab" + gb1 + gb2, "ab~{0!~}~\n~{0#~}"},
    {"a line feed never stands in a section", {"-t"}, gb1 + "\n" + gb2, "~{0!~}\n~{0#~}"},
    // Bad input: nothing past the end, no trail swallowed, output stays 7-bit.
    {"lead at end of input", {}, "a\xb0", "a~{!u~}", 1},
    {"lead before a line feed", {}, "\xb0\na", "~{!u~}\na", 1},
    // Bytes that can be a GBK trail (0x40-0x7E, 0x80-0xFE) join their lead:
    // a GBK character outside GB 2312 is one white square, nothing stray.
    {"a tilde after a lead is its GBK trail", {}, "\xb0~", "~{!u~}", 1},
    {"ASCII after a lead is its GBK trail", {}, "\xb0" "A", "~{!u~}", 1},
    {"GBK trail 0x40-0x7E, then GB 2312", {}, "\x81\x40" + gb1, "~{!u0!~}", 1},
    {"GBK trail 0x80-0xA0, then GB 2312", {}, "\x9e\xb3" + gb1 + "\xc5\x80", "~{!u0!!u~}", 2},
    {"GBK text: no stray letters", {}, "\xc5\x5f\x9e\xb3 \x81\x40 \x80", "~{!u!u~} ~{!u~} ~{!u~}", 4},
    {"lead before a control byte", {}, "\xb0\x1f", "~{!u~}\x1f", 1},
    {"lead before 0x7F", {}, "\xb0\x7f", "~{!u~}\x7f", 1},
    {"lead 0xFF takes no trail", {}, "\xff" "A", "~{!u~}A", 1},
    {"empty row pair is one substitute", {}, "\xf8\xa1" + gb1, "~{!u0!~}", 1},
    {"lone bytes 0x80-0xA0 and 0xFF", {}, "\x80\xa0\xff", "~{!u!u!u~}", 3},
    {"byte 0x80 does not take a trail", {}, "\x80" + gb1, "~{!u0!~}", 1},
    {"a bad lead folds like a pair", {"-t7"}, "abc\xb0", "abc~\n~{!u~}", 1},
};
// clang-format on

TEST(EncodeHz, Cases) {
    // A fold keeps one place for its tilde. At -t7 the line "~{0!~}~" is 2 + 2 + 2 + 1 = 7 bytes,
    // so one pair fills it. At 77 a line holds 76 letters and the tilde, and a line feed needs a
    // place too: after 75 letters it fits, after 76 the fold comes before it.
    for (const encode_case& c : hz_cases) check(encode::encode_hz, c);
}

// Leads from 0xC9 up belong to the upper plane. 0xAA 0x4D is code 9 * 157 + 13 = 1426 of its
// plane, and 1426 = 15 * 94 + 16 gives "01". lower2 and upper both come out as "02", so only the
// escape before them tells them apart.
const std::string lower = "\xaa\x4d", lower2 = "\xaa\x4e", upper = "\xd2\x4e", upper3 = "\xd2\x4f";

// clang-format off
const encode_case hzplus_cases[] = {
    {"empty", {}, "", ""},
    {"text with a tilde", {}, "A~B", "A~~B"},
    {"plane ends", {}, "\xa1\x40", "~>!!~}"},
    {"upper plane first", {}, "\xc9\x40", "~<!!~}"},
    {"lower plane last", {}, "\xc8\xfe", "~>cl~}"},
    {"upper plane last: a brace as first byte", {}, "\xfe\xfe", "~<{2~}"},
    {"second-byte tilde", {}, "\xa1\xbf", "~>!~~}"},
    {"planes switch directly", {}, "\xa4\x40\xc9\x40\xa4\x40", "~>&\"~<!!~>&\"~}"},
    {"a tilde between pairs", {}, "\xa4\x40~\xa4\x40", "~>&\"~}~~~>&\"~}"},
    {"a switch of plane", {}, lower + upper, "~>01~<02~}"},
    {"one escape for one plane", {}, lower + lower2, "~>0102~}"},
    {"bytes 0x80-0xA0 and 0xFF pass unchanged", {}, lower + "\x80" "A\xff", "~>01~}\x80" "A\xff", 2},
    {"a line feed reopens the plane", {}, lower + "\n" + lower2, "~>01~}\n~>02~}"},
    {"-t9 a switch runs past the maximum", {"-t9"}, lower + upper + "a", "~>01~<02~}~\na"},
    {"-t9 the fold comes first", {"-t9"}, lower + lower2 + upper3, "~>0102~}~\n~<03~}"},
    {"-t7 one pair a line", {"-t7"}, lower + upper + lower2, "~>01~}~\n~<02~}~\n~>02~}"},
    // Bad input: the substitute is the Big5 white square, a lower-plane pair.
    {"lead at end of input", {}, "a\xd2", "a~>!{~}", 1},
    {"upper lead before a line feed", {}, upper + "\xd2\n", "~<02~>!{~}\n", 1},
    {"a tilde after a lead is its trail", {}, "\xaa~", "~>0b~}"},
    {"lead before a control byte", {}, "\xaa\x1f", "~>!{~}\x1f", 1},
    {"lead before 0x80", {}, "\xaa\x80", "~>!{~}\x80", 2},
};
// clang-format on

TEST(EncodeHzPlus, Cases) {
    // Room for a switch of plane is not fully reserved: in the -t9 row "~>01~<02~}~" reaches 11
    // bytes. The substitute "!{" is 0xA1 0xBC, code 90 of the lower plane, and 0x21 + 90 is the
    // brace.
    for (const encode_case& c : hzplus_cases) check(encode::encode_hzplus, c);
}

// At 7 a line has room for one pair only, so no switch can fall inside a line and the overrun
// possible at 9 cannot happen.
TEST(EncodeHzPlus, FoldingAtSevenNeverPassesSeven) {
    std::string input;
    // An upper pair in every third place and a letter after every seventh give changes of plane,
    // repeats of a plane and letters between pairs in many combinations.
    for (int i = 0; i < 200; ++i) input += (i % 3 == 0 ? upper : lower) + (i % 7 == 0 ? "x" : "");
    const std::string out = harness::encode(encode::encode_hzplus, input, settings_of({"-t7"})).out;
    std::size_t line = 0;
    for (const char ch : out) {
        if (ch == '\n') {
            line = 0;
            continue;
        }
        // Counts every byte but the line feed, so the tilde of the fold is part of the seven. The
        // input has no line feeds, so those in the output all come from folds.
        ASSERT_LE(++line, 7u);
    }
}

// A read that fails while a lead waits for its trail (a socket reset by its
// peer) ends the input there: nothing is written for the lead, as the
// decoders write nothing for what a failure cut short; an open section is
// still closed.
TEST(Encoders, AFailedReadAfterALeadWritesNothingForIt) {
    // At an ordinary end of input the same lone lead would give a substitute, "a~{!u~}" for the
    // first row.
    const struct {
        encode::loop* loop;
        std::string input, output;
    } cases[] = {
        {encode::encode_hz, "a\xb0", "a"},
        {encode::encode_hz, "\xb0\xa1\xb0", "~{0!~}"},
        {encode::encode_hzplus, "a\xa4", "a"},
        {encode::encode_hzplus, "\xa4\x40\xc9", "~>&\"~}"},
    };
    for (const auto& c : cases)
        for (const std::size_t chunk : {0, 1}) {
            io::memory_input in(c.input, chunk);
            // The bytes are delivered first and the error comes in place of the end of input, so
            // the lead has already been taken when the read fails.
            in.fail_at_end(ECONNRESET);
            io::memory_output out;
            encode::progress p;
            std::uint64_t unclean = 0;
            c.loop(in, out, {}, p, unclean);
            EXPECT_EQ(out.str(), c.output) << c.input;
            // The output looks like that of a complete run, so the failure has to remain visible
            // on the input for the caller to notice it.
            EXPECT_TRUE(in.failed());
        }
}

// "-t-" and "-t " are refused for want of a digit, while the tables above accept "-t-10" and "-t
// 60". In each row the last argument is the bad one, which is why it is the one named on failure.
TEST(EncoderCommandLine, RefusedArguments) {
    for (const std::vector<const char*>& argv : std::vector<std::vector<const char*>>{{"p", "-tx"},
                                                                                      {"p", "-T"},
                                                                                      {"p", "-v"},
                                                                                      {"p", "-"},
                                                                                      {"p", "word"},
                                                                                      {"p", "-t", "-v"},
                                                                                      {"p", "-t60", "x"},
                                                                                      {"p", "-t-"},
                                                                                      {"p", "-t "}}) {
        // The vector has no null pointer after its last element, so the parser must go by the
        // count alone.
        EXPECT_FALSE(encode::parse_command_line(static_cast<int>(argv.size()), argv.data())) << argv.back();
    }
    const char* none[] = {"p"};
    const auto s = encode::parse_command_line(1, none);
    ASSERT_TRUE(s);
    // Folding stays off without "-t", although the maximum already holds the 77 that a bare "-t"
    // uses.
    EXPECT_FALSE(s->folding);
    EXPECT_EQ(s->max_line_length, 77);
}

}  // namespace
