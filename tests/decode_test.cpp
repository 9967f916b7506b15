// The decoders on memory streams, row by row of their tables: pass-through
// states, native sections with their recoveries, the 7-bit mask and "-8", end
// of input in every position. Each case is checked with the messages in the
// output (verbose, default channel), on a channel of their own (-v -e), and
// not written at all, with the count always equal to the messages expected.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode/program.hpp"
#include "harness.hpp"

namespace {

using harness::M;
using harness::T;
using namespace std::string_literals;

// One row of a table. The expected fragments hold text (T) and messages (M) in the order they
// arise, so one row gives the output with messages in it, the output without them, the messages
// alone and their count. For "a~" the fragments are T("a") and M(eof()): the plain output is "a"
// and the count is 1.
struct decode_case {
    const char* name;
    std::string flags;  // "8" pass all 8 bits, "t" keep line continuation markers as line feeds
    // A std::string and not a C string, since a row may hold a NUL: "~{\0"s + "0!" has to keep the
    // bytes after it.
    std::string input;
    harness::fragments expected;
};

// Runs one row through one loop under several settings, all built on the same s: each block sets
// the two message switches it depends on and inherits the rest from the block before, so moving a
// block changes what it tests. The ASSERT macros return from this function alone, which is why it
// returns void and why the table's next row still runs after a failure.
void check(decode::loop* loop, const decode::texts& t, const decode_case& c) {
    // The flag letters become a command line: "8" gives " -8", and "8t" would give " -8 -t".
    std::string args;
    for (const char flag : c.flags) args += std::string(" -") + flag;
    decode::settings s = harness::decoder_settings(args);
    const std::string plain = harness::text_of(c.expected, false);
    const std::string inline_messages = harness::text_of(c.expected, true);
    const std::uint64_t count = harness::count_of(c.expected);
    // Without -8 any byte with the high bit set is masked, and the run is unclean.
    const bool masked =
        !s.pass_8bit && std::any_of(c.input.begin(), c.input.end(), [](char b) { return (b & 0x80) != 0; });

    // The result may not depend on where the input or the output buffer happens to end, so every
    // pair of the two sizes has to give the same bytes.
    for (const std::size_t chunk : harness::chunk_sizes)
        for (const std::size_t out_size : harness::output_sizes) {
            s.verbose = true;
            s.errors_to_stderr = false;
            const harness::decoded v = harness::decode(loop, t, c.input, s, chunk, out_size);
            ASSERT_EQ(v.out, inline_messages) << c.name << " (chunk " << chunk << ", output buffer " << out_size << ")";
            ASSERT_EQ(v.count, count) << c.name;
            // Masking is tracked apart from the count: "\xb0\xa1" without -8 comes out as "0!"
            // with no message and a count of 0, yet masked is true.
            ASSERT_EQ(v.masked, masked) << c.name;
        }
    // Verbose is still on from the loop above; with the messages on their own channel, the output
    // has to be the plain text alone.
    s.errors_to_stderr = true;
    // With a chunk of one byte, a pair such as "0!" or an escape such as "~{" is always split
    // between two chunks.
    const harness::decoded e = harness::decode(loop, t, c.input, s, 1);
    EXPECT_EQ(e.out, plain) << c.name << " with -e";
    EXPECT_EQ(e.err, harness::messages_of(c.expected)) << c.name << " with -e";
    // Turning verbose off silences the messages but must not stop the counting, so the count is
    // compared here as well.
    s.verbose = false;
    s.errors_to_stderr = false;
    const harness::decoded q = harness::decode(loop, t, c.input, s, 3);
    EXPECT_EQ(q.out, plain) << c.name << " without -v";
    EXPECT_EQ(q.count, count) << c.name << " without -v";
    // Plain ASCII in front must come through unchanged and leave the decoder in the text state, so
    // the row's own output follows it exactly. The messages are still off here, hence the
    // comparison with plain.
    const harness::decoded behind = harness::decode(loop, t, harness::ascii_line + c.input, s, 1);
    EXPECT_EQ(behind.out, harness::ascii_line + plain) << c.name << " behind an ASCII line";
    // Both switches go back on, so that text and messages can be compared separately for the
    // parts.
    s.verbose = true;
    s.errors_to_stderr = true;
    // What is open at a cut has to survive into the next part: "~{0!~}" cut after three bytes
    // leaves a section open and the first byte 0 waiting for its second. An ASSERT inside the
    // lambda leaves only that call of it, not check itself.
    harness::for_each_split(c.input.size(), [&](const std::vector<std::size_t>& cuts) {
        const harness::decoded r = harness::decode_in_parts(loop, t, c.input, s, cuts);
        ASSERT_EQ(r.out, plain) << c.name << " in parts, first cut at " << cuts.front();
        ASSERT_EQ(r.err, harness::messages_of(c.expected)) << c.name << " in parts";
        ASSERT_EQ(r.count, count) << c.name << " in parts";
        ASSERT_EQ(r.masked, masked) << c.name << " in parts";
    });
}

// Short forms of the harness messages for the tables. This one and esc name no format, so both
// tables use them; code and first carry "HZ", pcode and pfirst carry "HZ+".
std::string eof() { return harness::msg_eof(); }
std::string esc(char y) { return harness::msg_escape(y); }
// The bytes are ints, so that values above 0x7F, such as the 0xF8 and 0x80 of the -8 rows, are not
// turned negative by a signed char.
std::string code(int x, int y) { return harness::msg_code("HZ", x, y); }
std::string first(int x) { return harness::msg_first("HZ", x); }
std::string pcode(int x, int y) { return harness::msg_code("HZ+", x, y); }
std::string pfirst(int x) { return harness::msg_first("HZ+", x); }

// Each byte of the pair has its high bit set: 0x30 becomes 0xB0 and 0x21 becomes 0xA1. It must
// stay above the tables, which read it while they are themselves initialized, in order of
// definition.
const std::string gb = "\xb0\xa1";  // "0!" in a GB section

// clang-format off
const decode_case hz_cases[] = {
    {"empty", "", "", {}},
    {"a letter, a pair and a tilde", "", "A~{0!~}~~", {T("A" + gb + "~")}},
    {"one pair", "", "~{0!~}", {T(gb)}},
    {"an empty section", "", "~{~}a", {T("a")}},
    {"~{ inside a section", "", "~{~{0!", {T(gb)}},
    {"~} in the text state is copied", "", "~}a~}", {T("~}a~}")}},
    {"a line continuation joins", "", "~{0!~}~\n~{0#~}", {T(gb + "\xb0\xa3")}},
    {"-t keeps the line break", "t", "~{0!~}~\n~{0#~}", {T(gb + "\n\xb0\xa3")}},
    {"~~ in the text state", "", "a~~b", {T("a~b")}},
    {"plane escapes are copied", "", "~>!!~<!!~}", {T("~>!!~<!!~}")}},
    {"a plane escape ends a GB section", "", "~{0!~>!!~}", {T(gb + "~>!!~}")}},
    {"~{ in a plane section writes ~} first", "", "~>!!~{0!", {T("~>!!~}" + gb)}},
    {"~{ in the upper plane section", "", "~<!!~{0!", {T("~<!!~}" + gb)}},
    {"a second-byte tilde in a plane section", "", "~>!~!!", {T("~>!"), M(esc('!')), T("~!!")}},
    {"a second-byte tilde before }", "", "~>!~}a", {T("~>!~}a")}},
    {"a second-byte tilde before a tilde", "", "~>!~~", {T("~>!~")}},
    {"~~ in a GB section", "", "~{~~0!", {M(code('~', '~')), T("~~0!")}},
    {"~\\n in a GB section", "", "~{~\n0!", {M(code('~', '\n')), T("~\n0!")}},
    {"a line feed ends a GB section", "", "~{0!\n0!", {T(gb), M(first('\n')), T("\n0!")}},
    {"tilde and space in a GB section", "", "~{~ 0!", {M(code('~', ' ')), T("~ 0!")}},
    {"space as first byte", "", "~{ A0!", {M(code(' ', 'A')), T("A" + gb)}},
    {"space as second byte", "", "~{A 0!", {M(code('A', ' ')), T("\xa1\xa1" + gb)}},
    {"space then tilde starts no escape", "", "~{ ~0!", {M(code(' ', '~')), T("~" + gb)}},
    {"empty rows give the white square", "", "~{x!}~0!", {M(code('x', '!')), T("\xa1\xf5"), M(code('}', '~')),
                                                         T("\xa1\xf5" + gb)}},
    {"last row and an empty row 0x2A", "", "~{w~*!", {T("\xf7\xfe\xaa\xa1")}},
    {"a control byte as second byte", "", "~{A\x7f" "0!", {M(code('A', 0x7F)), T("A\x7f" "0!")}},
    {"0x7F as first byte", "", "~{\x7f" "0!", {M(first(0x7F)), T("\x7f" "0!")}},
    {"a NUL as first byte", "", "~{\0"s + "0!", {M(first(0)), T("\0"s + "0!")}},
    {"tilde and carriage return", "", "a~\r\n", {T("a"), M(esc('\r')), T("~\r\n")}},
    {"unknown escape in a plane section", "", "~>~x", {T("~>"), M(esc('x')), T("~x")}},
    {"end after a tilde", "", "a~", {T("a"), M(eof())}},
    {"end after a tilde in a GB section", "", "~{0!~", {T(gb), M(eof())}},
    {"end after a first byte", "", "~{0!0", {T(gb), M(eof())}},
    {"end inside a GB section", "", "~{0!", {T(gb)}},
    {"end inside a plane section", "", "~>!!", {T("~>!!")}},
    {"without -8 the top bit goes", "", "\xb0\xa1", {T("0!")}},
    {"the mask comes before the tests", "", "\xfe\xfb\xb0\xa1\xfe\xfd", {T(gb)}},
    {"-8 passes 8-bit text", "8", "\x80\xff~~", {T("\x80\xff~")}},
    {"-8 copies an 8-bit pair in a section", "8", "~{\xb0\xa1" "0!", {T(gb + gb)}},
    {"-8 0xF8 is no lead", "8", "~{\xf8" "0!", {M(first(0xF8)), T("\xf8" "0!")}},
    {"-8 0x80 is no lead", "8", "~{\x80", {M(first(0x80)), T("\x80")}},
    {"-8 a lead without a trail leaves the byte", "8", "~{\xb0\n0!", {M(first(0xB0)), T("\xb0\n0!")}},
    {"-8 end after a lead", "8", "~{\xb0", {M(eof())}},
};
// clang-format on

TEST(DecodeHz, Cases) {
    // The texts must belong to the same format as the loop, since the expected messages name it.
    for (const decode_case& c : hz_cases) check(decode::decode_hz, decode::hz_texts, c);
}

// clang-format off
const decode_case hzplus_cases[] = {
    {"empty", "", "", {}},
    {"plane starts", "", "~>!!~<!!", {T("\xa1\x40\xc9\x40")}},
    {"plane ends", "", "~>cl~<{2", {T("\xc8\xfe\xfe\xfe")}},
    {"past the lower plane into upper codes", "", "~>cm}~", {T("\xc9\x40\xd8\xcc")}},
    {"past the upper plane: the white square", "", "~<{3|r!!", {M(pcode('{', '3')), T("\xa1\xbc"),
                                                                M(pcode('|', 'r')), T("\xa1\xbc\xc9\x40")}},
    {"past the upper plane, last pair", "", "~<}~", {M(pcode('}', '~')), T("\xa1\xbc")}},
    {"a switch between planes writes nothing", "", "~>~<!!", {T("\xc9\x40")}},
    {"an empty section", "", "~>~}a", {T("a")}},
    {"~~ in the text state", "", "~~", {T("~")}},
    {"~~ in a plane section", "", "~>~~!!", {M(pcode('~', '~')), T("~~!!")}},
    {"a line continuation joins", "", "a~\nb", {T("ab")}},
    {"-t keeps the line break", "t", "a~\nb", {T("a\nb")}},
    {"~\\n in a plane section", "", "~<~\n!!", {M(pcode('~', '\n')), T("~\n!!")}},
    {"tilde and space in a plane section", "", "~>~ ", {M(pcode('~', ' ')), T("~ ")}},
    {"space as first byte", "", "~> !!!", {M(pcode(' ', '!')), T("!\xa1\x40")}},
    {"space as second byte", "", "~>! !!", {M(pcode('!', ' ')), T("\xa1\x40\xa1\x40")}},
    {"space then tilde starts no escape", "", "~> ~!!", {M(pcode(' ', '~')), T("~\xa1\x40")}},
    {"a control byte as second byte", "", "~>A\x7f!!", {M(pcode('A', 0x7F)), T("A\x7f!!")}},
    {"~> in a GB section writes ~} first", "", "~{0!~>!!", {T("~{0!~}\xa1\x40")}},
    {"~< in a GB section writes ~} first", "", "~{0!~<!!", {T("~{0!~}\xc9\x40")}},
    {"~} in the text state and ~{ in a GB section", "", "~}~{~{0!~}", {T("~}~{~{0!~}")}},
    {"~{ in a plane section", "", "~>!!~{0!", {T("\xa1\x40~{0!")}},
    {"a second-byte tilde in a GB section", "", "~{!~!!", {T("~{!"), M(esc('!')), T("~!!")}},
    {"a second-byte tilde before }", "", "~{!~}!!", {T("~{!~}!!")}},
    {"a second-byte tilde before a tilde", "", "~{!~~", {T("~{!~")}},
    {"tilde and carriage return", "", "a~\r", {T("a"), M(esc('\r')), T("~\r")}},
    {"a line feed ends a plane section", "", "~>!!\n!!", {T("\xa1\x40"), M(pfirst('\n')), T("\n!!")}},
    {"0x7F as first byte", "", "~<\x7f", {M(pfirst(0x7F)), T("\x7f")}},
    {"end after a tilde", "", "a~", {T("a"), M(eof())}},
    {"end after a first byte", "", "~>!!!", {T("\xa1\x40"), M(eof())}},
    {"end inside a GB section", "", "~{0!", {T("~{0!")}},
    {"without -8 the top bit goes", "", "~>\xc1!\xa4\x40", {T("\xb4\x59\xa2\xfe")}},
    {"without -8 Big5 text loses its top bits", "", "\xa4\x40", {T("$@")}},
    {"-8 passes 8-bit text", "8", "\x80\xff", {T("\x80\xff")}},
    {"-8 a trail 0x7E starts an escape", "8", "\xa4~!", {T("\xa4"), M(esc('!')), T("~!")}},
    {"-8 copies an 8-bit pair in a section", "8", "~>\xa4\x40!!", {T("\xa4\x40\xa1\x40")}},
    {"-8 0x80 is no lead", "8", "~>\x80", {M(pfirst(0x80)), T("\x80")}},
    {"-8 0xFF is no lead", "8", "~>\xff", {M(pfirst(0xFF)), T("\xff")}},
    {"-8 a lead without a trail leaves the byte", "8", "~>\xa4\n!!", {M(pfirst(0xA4)), T("\xa4\n!!")}},
    {"-8 end after a lead", "8", "~<\xd2", {M(eof())}},
};
// clang-format on

TEST(DecodeHzPlus, Cases) {
    // The plane rows follow from counting pairs, 94 to a first byte from "!!", against 157 codes
    // to a Big5 lead byte. "cl" is 66 * 94 + 75 = 6279, the last of the 40 * 157 codes from
    // 0xA140, so it gives 0xC8FE; "cm" is 6280 and runs on into 0xC940. In the upper plane "{2" is
    // 90 * 94 + 17 = 8477, the last of 54 * 157 codes, so "{3" is a fault.
    for (const decode_case& c : hzplus_cases) check(decode::decode_hzplus, decode::hzplus_texts, c);
}

TEST(Diagnostics, MessageFormats) {
    io::memory_output channel;
    decode::diagnostics d(decode::hz_texts, true, channel);
    // A lone byte is printed in hex padded with a space, "(0x a)", while the pair below is padded
    // with a zero, "(0x410a)". The line feed itself also appears raw between the quotes.
    d.report_invalid_first_byte('\n');
    d.report_invalid_code(0x41, 0x0A);
    d.report_invalid_escape('x');
    d.report_unexpected_eof();
    // The summary gives the number of reports made so far, here the four above.
    d.write_summary();
    EXPECT_EQ(channel.str(),
              "\nInvalid HZ code first byte:'\n'(0x a)\n"
              "\nInvalid HZ code:\"A\n\"(0x410a)\n"
              "\nInvalid ASCII escape sequence:\"~x\"\n"
              "\nUnexpected EOF\n"
              "\nNumber of syntax errors caught and recovered = 4\n");
    io::memory_output plus;
    decode::diagnostics p(decode::hzplus_texts, false, plus);
    // With nothing counted the summary writes nothing at all, not a line with a zero.
    p.write_summary();
    EXPECT_EQ(plus.str(), "");
    // With verbose off the report leaves no message on the channel but is still counted, as the
    // summary after it shows.
    p.report_invalid_code(0, 0);
    p.write_summary();
    EXPECT_EQ(plus.str(), "\nNumber of syntax errors caught and recovered = 1\n");
}

TEST(Diagnostics, TheCountNeverWraps) {
    std::string input = "~{";
    // Each " !" is one fault: the space cannot start a pair, so it is dropped, the "!" is kept as
    // text, and the section stays open for the next one. 40000 of them pass 32767, the most a
    // signed 16-bit count could hold.
    for (int i = 0; i < 40000; ++i) input += " !";
    const harness::decoded r = harness::decode(decode::decode_hz, decode::hz_texts, input, {});
    EXPECT_EQ(r.count, 40000u);
    // One "!" a fault and nothing else: the default settings put no messages in the output.
    EXPECT_EQ(r.out, std::string(40000, '!'));
}

TEST(DecoderCommandLine, WholeArgumentsOnly) {
    // The flags may come in any order, and a repeated -v is accepted.
    const char* all[] = {"p", "-t", "-8", "-e", "-v", "-v"};
    const auto s = decode::parse_command_line(6, all);
    // Has to be an ASSERT, because the next line reads through s.
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->verbose && s->errors_to_stderr && s->pass_8bit && s->keep_line_breaks);
    // Each of these follows a good -v, so the refusal is due to it alone. Letters cannot be joined
    // ("-ve"), case counts ("-V"), a trailing space is not trimmed, and a file name is not taken.
    for (const char* bad : {"-ve", "-V", "-", "file", "--", "-v "}) {
        const char* argv[] = {"p", "-v", bad};
        EXPECT_FALSE(decode::parse_command_line(3, argv)) << bad;
    }
}

}  // namespace

// The loop for a caller that needs the place of each fault: stopped before
// the fault (the fault's first byte pending, the input just after it), or
// recovering with nothing written for it; and stopped before the opening
// escape of a foreign section. Fast and per-byte loops alike.
TEST(DecodeModes, StopBeforeOrSkipEachFaultAndStopAtAForeignSection) {
    // One input with two expectations: the stopped fields for a run that halts at a fault or a
    // foreign section, the skipped ones for a run that passes over faults. The two outputs can
    // differ even without a fault: "~}" in the text state is dropped in the first run and copied
    // in the second, where foreign sections are let through.
    struct mode_case {
        bool hzplus;
        std::string input;
        std::string stopped_out;  // written before the stop
        decode::stop stopped;
        std::size_t unread;  // input bytes after the stop's first byte
        std::string skipped_out;
        std::uint64_t skipped;
    };
    const std::string ascii(40, 'a');  // long enough for the block kernels first
    const mode_case cases[] = {
        // Skipping keeps what the recovery keeps as text: the byte after a
        // stray tilde, the line feed that ends the section.
        {false, ascii + "~x~~", ascii, decode::stop::fault, 3, ascii + "x~", 1},
        {false, ascii + "~{0!\n0!", ascii + gb, decode::stop::fault, 2, ascii + gb + "\n0!", 1},
        {false, "~{0\n0!", "", decode::stop::fault, 3, "\n0!", 1},
        {false, "a~\r\nb~{0!~\nc", "a", decode::stop::fault, 10, "a\r\nb" + gb + "\nc", 2},
        {true, "~> \t!!~<!!\x01!", "", decode::stop::fault, 9, "\t\xa1\x40\xc9\x40\x01!", 2},
        {false, "~{0!~~0!~}", gb, decode::stop::fault, 5, gb + "~0!~}", 1},
        {false, "~{ !0!~}", "", decode::stop::fault, 5, "!" + gb, 1},
        {false, "~{0 0!~}", "", decode::stop::fault, 5, gb, 1},
        {false, "~{x!0!~}", "", decode::stop::fault, 5, gb, 1},
        // With no foreign section to close, "~}" in the text state writes nothing.
        {false, "a~}b~{0!~}", "ab" + gb, decode::stop::none, 0, "a~}b" + gb, 0},
        {false, "a~}b~>!!~}", "ab", decode::stop::foreign, 5, "ab", 0},
        {false, "~{0!~>!!~}", gb, decode::stop::foreign, 5, gb, 0},
        {true, "~>!!~{0!~}", "\xa1\x40", decode::stop::foreign, 5, "\xa1\x40", 0},
        {true, "~<}~!!~}", "", decode::stop::fault, 5, "\xc9\x40", 1},  // past the upper plane
    };
    // The usual loop and the reference loop are held to the same expectations, so a difference
    // between them fails a row.
    for (const mode_case& c : cases)
        for (decode::loop* const loop :
             {harness::formats[c.hzplus].decode, harness::formats[c.hzplus].decode_reference}) {
            SCOPED_TRACE(c.input);
            // Made anew for each loop, since the second half below changes it.
            decode::settings s;
            s.stop_at_foreign = true;
            s.faults = decode::at_fault::stop;
            io::memory_input in(c.input, 0, io::followed::by_more);
            io::memory_output out;
            // The HZ texts serve the HZ+ rows too: with verbose off and no channel no message is
            // written, and just the count is read.
            decode::diagnostics d(decode::hz_texts, false, nullptr);
            decode::progress p;
            const decode::stop why = loop(in, out, s, d, p);
            EXPECT_EQ(out.str(), c.stopped_out);
            EXPECT_EQ(why, c.stopped);
            // A run that reached the end has no place of a stop to compare.
            if (c.stopped != decode::stop::none) {
                // For "~{0\n0!" the fault starts at the 0, index 2 of 6 bytes. That byte is
                // already taken from the input and held in pending, so 3 bytes are unread, and the
                // check below finds it again at 6 - 3 - 1 = 2.
                EXPECT_EQ(static_cast<std::size_t>(in.data_end() - in.data_begin()), c.unread);
                EXPECT_EQ(p.pending, static_cast<unsigned char>(c.input[c.input.size() - c.unread - 1]));
            }
            // Stopping at a fault does not count it; the skipping run below does.
            EXPECT_EQ(d.count(), 0u);

            // Skipping also leaves out what the normal recovery would put in place of a bad pair:
            // "~{x!0!~}" gives just the character for "0!", without the white square before it.
            s.faults = decode::at_fault::skip;
            s.stop_at_foreign = false;
            const harness::decoded k = harness::decode(loop, decode::hz_texts, c.input, s);
            // Rows that stop at a foreign section are left out, because with stop_at_foreign off
            // the loop goes on through that section and writes more than the row lists.
            if (c.stopped != decode::stop::foreign) {
                EXPECT_EQ(k.out, c.skipped_out);
                EXPECT_EQ(k.count, c.skipped);
            }
        }
}
