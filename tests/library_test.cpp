// The library entries: the same conversions as the programs, on buffers and
// on C++ streams, with the count and messages of the decoders.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "wen/wen.hpp"

namespace {

// Each expected text follows by hand from its input: clearing the high bit of \xb0\xa1 gives 0!,
// set between ~{ and ~}, and a tilde in text is doubled.
TEST(Library, Buffers) {
    const wen::encoded hz = wen::gb_to_hz("A\xb0\xa1~", {.fold = true});
    EXPECT_EQ(hz.text, "A~{0!~}~~");
    EXPECT_TRUE(hz.clean());
    EXPECT_TRUE(hz.clean);  // as the field it once was
    // The tilde of the continuation marker counts towards the line length: six x and the tilde
    // make 7, and the other four x go on the next line.
    EXPECT_EQ(wen::gb_to_hz(std::string(10, 'x'), {.fold = true, .max_line_length = 7}).text, "xxxxxx~\nxxxx");
    // A lead byte with a line feed where its trail should be becomes the substitute !u. The
    // section closes before the line feed, which is kept, and unclean counts one.
    const wen::encoded bad = wen::gb_to_hz("\xb0\n");
    EXPECT_EQ(bad.text, "~{!u~}\n");
    EXPECT_FALSE(bad.clean);
    EXPECT_EQ(bad.unclean, 1u);

    // The marker ~ and line feed vanishes and joins the lines. The line feed right after the
    // second ~{ is the one syntax error; it still reaches the text, and the message quotes it raw.
    const wen::decoded gb = wen::hz_to_gb("~{0!~}~\nx~{\n");
    EXPECT_EQ(gb.text, "\xb0\xa1x\n");
    EXPECT_EQ(gb.syntax_errors, 1u);
    EXPECT_EQ(gb.messages, "\nInvalid HZ code first byte:'\n'(0x a)\n");
    EXPECT_EQ(wen::hz_to_gb("a~\nb", {.keep_line_breaks = true}).text, "a\nb");
    EXPECT_EQ(wen::hz_to_gb("\xb0\xa1", {.pass_8bit = true}).text, "\xb0\xa1");

    // The two characters need different HZ+ sections, and ~< switches straight from the first to
    // the second without a ~} between them.
    EXPECT_EQ(wen::big5_to_hzplus("\xaa\x4d\xd2\x4e").text, "~>01~<02~}");
    // The pair {3 comes out as \xa1\xbc and is the one error counted. A section still open at the
    // end of input is not an error.
    const wen::decoded big5 = wen::hzplus_to_big5("~>01~<02~} ~<{3");
    EXPECT_EQ(big5.text, "\xaa\x4d\xd2\x4e \xa1\xbc");
    EXPECT_EQ(big5.syntax_errors, 1u);
}

// Into a buffer of one's own: the bytes and findings of the string
// functions, in the room the bound gives, for text that needs the most of it.
TEST(Library, IntoABufferOfOnesOwn) {
    // A bad byte can grow to six bytes, as \xb0 did to ~{!u~} above, and a tilde to two.
    // Alternating them keeps a section from being shared by neighbours.
    const std::string worst_gb = "\x80~\x80~\xb0\xa1~\xb0";  // a substitute, then a tilde, again and again
    const std::string worst_big5 = "\xa4~\xc9\x40\xa4\x40\xff~";
    // 7 is the shortest line length accepted, so it forces the most continuation markers and tests
    // the part of the bound that depends on the options.
    for (const wen::encode_options o : {wen::encode_options{}, wen::encode_options{.fold = true, .max_line_length = 7}})
        for (const std::string& input : {worst_gb, worst_big5, std::string(), std::string("plain ~ text")}) {
            std::string out(wen::encoded_bound(input.size(), o), '\0');
            const wen::encoded_size a = wen::gb_to_hz(input, out.data(), out.size(), o);
            // Only the first a.size bytes are the result. The buffer is used again for the Big5
            // conversion below, so this comparison has to come before it.
            EXPECT_EQ(out.substr(0, a.size), wen::gb_to_hz(input, o).text);
            EXPECT_EQ(a.unclean, wen::gb_to_hz(input, o).unclean);
            const wen::encoded_size b = wen::big5_to_hzplus(input, out.data(), out.size(), o);
            EXPECT_EQ(out.substr(0, b.size), wen::big5_to_hzplus(input, o).text);
            // The capacity is checked against the bound, not against what the text turns out to
            // need. For the empty input this relies on a bound of at least 1, since at 0 the
            // subtraction would wrap round.
            EXPECT_THROW(wen::gb_to_hz(input, out.data(), out.size() - 1, o), std::invalid_argument);
        }
    const std::string hz = "~{0!~}~\nx~{\n\xb0";
    // For decoding, room for as many bytes as the input has is enough, so there is no bound to ask
    // for.
    std::string out(hz.size(), '\0'), messages;
    const wen::decoded_size d = wen::hz_to_gb(hz, out.data(), out.size(), {}, &messages);
    const wen::decoded whole = wen::hz_to_gb(hz);
    EXPECT_EQ(out.substr(0, d.size), whole.text);
    EXPECT_EQ(d.syntax_errors, whole.syntax_errors);
    EXPECT_EQ(messages, whole.messages);
    EXPECT_EQ(d.masked_8bit, whole.masked_8bit);
    EXPECT_EQ(wen::hzplus_to_big5("~>!!", out.data(), out.size()).size, 2u);
    // One byte less is refused even though the result is much shorter: the first twelve bytes of
    // hz give only four of text.
    EXPECT_THROW(wen::hz_to_gb(hz, out.data(), hz.size() - 1), std::invalid_argument);
}

TEST(Library, Streams) {
    std::istringstream gb("A\xb0\xa1~\n");
    std::ostringstream hz;
    EXPECT_EQ(wen::gb_to_hz(gb, hz), 0u);
    EXPECT_EQ(hz.str(), "A~{0!~}~~\n");

    // The input ends just after an opening ~{, which is no error and writes no message. The stream
    // messages is shared with the next call, so the final comparison checks this silence too.
    std::istringstream in("~{0!~}~{");
    std::ostringstream out, messages;
    EXPECT_EQ(wen::hz_to_gb(in, out, {}, &messages), 0u);
    EXPECT_EQ(out.str(), "\xb0\xa1");
    // Here the end comes between the two bytes of a pair, which is a syntax error, unlike an open
    // section with no pair begun.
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

// The message of a stream failure, or "" when nothing was thrown.
template <class Call>
std::string failure_of(Call call) {
    // Only stream failures are caught; an exception of another type leaves the helper and fails
    // the calling test.
    try {
        call();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "";
}

TEST(Library, StreamFailuresNameTheirCause) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "under Node a directory reads as empty and /dev/full takes writes: no system error to name";
#endif
    // Opening a file that does not exist sets failbit in the constructor, so the conversion gets a
    // stream that failed before the first read.
    std::ifstream missing("/nonexistent/wen-input");
    std::ostringstream out;
    // rfind with position 0 tests for a prefix. Only the start is compared, because what() may go
    // on with the text of the error code.
    EXPECT_EQ(failure_of([&] { wen::hz_to_gb(missing, out); }).rfind("wen: the input stream has failed already", 0),
              0u);
    // A directory can be opened for reading on Linux, and only the read fails. The assertion makes
    // sure that the failure comes from the read, not from the open.
    std::ifstream directory("/");
    ASSERT_TRUE(directory.is_open());
    EXPECT_EQ(failure_of([&] { wen::gb_to_hz(directory, out); }).rfind("wen: read error: Is a directory", 0), 0u);
    std::istringstream in("A\xb0\xa1");
    // Writes to /dev/full fail with ENOSPC. The few bytes written here fit in the buffer of the
    // ofstream, so the error shows only if it is flushed before the conversion returns.
    std::ofstream full("/dev/full");
    EXPECT_EQ(failure_of([&] { wen::gb_to_hz(in, full); }).rfind("wen: write error: No space left on device", 0), 0u);
    // The pair is cut off, so there is a message to write, and the stream for it has failed
    // already. An empty string from failure_of would mean that nothing was thrown.
    std::istringstream hz("~{x");
    std::ostringstream text, messages;
    messages.setstate(std::ios::failbit);
    EXPECT_NE(failure_of([&] { wen::hz_to_gb(hz, text, {}, &messages); }), "");
}

TEST(Library, LineLengthsOutOfRangeAreRefused) {
    // The values lie on both sides of the accepted range, 7 to 32767, whose two ends are used
    // after the loop.
    for (const int n : {-1, 0, 5, 6, 32768}) {
        EXPECT_THROW(wen::gb_to_hz("x", {.fold = true, .max_line_length = n}), std::invalid_argument) << n;
        // The constructor checks the length itself, before any input and without fold being set.
        EXPECT_THROW(wen::hz_encoder({.max_line_length = n}), std::invalid_argument) << n;
    }
    EXPECT_EQ(wen::gb_to_hz(std::string(8, 'x'), {.fold = true, .max_line_length = 7}).text, "xxxxxx~\nxx");
    EXPECT_NO_THROW(wen::big5_to_hzplus("x", {.fold = true, .max_line_length = 32767}));
}

TEST(Library, VersionMacros) {
    EXPECT_EQ(std::string(WEN_VERSION), std::to_string(WEN_VERSION_MAJOR) + "." + std::to_string(WEN_VERSION_MINOR));
}

TEST(Library, MaskedEightBitInput) {
    // Without pass_8bit the high bit is cleared, so \xb0\xa1 reads 0!. That is no syntax error,
    // but masked_8bit records it and clean() turns false.
    const wen::decoded d = wen::hz_to_gb("\xb0\xa1 raw gb\n");
    EXPECT_EQ(d.text, "0! raw gb\n");
    EXPECT_EQ(d.syntax_errors, 0u);
    EXPECT_TRUE(d.masked_8bit);
    EXPECT_FALSE(d.clean());
    EXPECT_FALSE(wen::hz_to_gb("\xb0\xa1", {.pass_8bit = true}).masked_8bit);
}

// A character, an escape or a pair split between two parts comes out as if
// it had come whole: the lead at the end of a packet is the classic fault.
TEST(Incremental, SplitCharactersAndEscapes) {
    std::string out;
    wen::hz_encoder e;
    // \xb0 is held back, since only the next byte tells whether it begins a pair or is a fault.
    e.feed("A\xb0", out);
    EXPECT_EQ(out, "A");
    e.feed("\xa1~", out);
    EXPECT_EQ(out, "A~{0!~}~~");
    EXPECT_TRUE(e.finish(out));
    EXPECT_EQ(out, "A~{0!~}~~");

    std::string big5, messages;
    wen::hzplus_decoder d;
    d.feed("~", big5, &messages);
    d.feed(">0", big5, &messages);
    EXPECT_EQ(big5, "");
    // The 1 completes the pair begun by the 0 of the part before, so the character appears now,
    // while the new tilde waits for its second byte.
    d.feed("1~", big5, &messages);
    EXPECT_EQ(big5, "\xaa\x4d");
    d.feed("}", big5, &messages);
    // This tilde never gets a second byte. It is reported only by finish, because until then
    // another part could complete the escape.
    d.feed("~", big5, &messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(d.finish(big5, &messages));
    EXPECT_EQ(big5, "\xaa\x4d");
    EXPECT_EQ(messages, "\nUnexpected EOF\n");
    EXPECT_EQ(d.syntax_errors(), 1u);  // the finished input's, until the next call

    // The next call starts a new input, in the text state, counts at zero.
    std::string again;
    d.feed("~<!!", again);
    EXPECT_TRUE(d.finish(again));
    EXPECT_EQ(again, "\xc9\x40");
    EXPECT_EQ(d.syntax_errors(), 0u);
}

TEST(Incremental, AnOpenSectionClosesAtTheEnd) {
    std::string out;
    wen::hzplus_encoder e({.fold = true, .max_line_length = 7});
    e.feed("\xaa\x4d\xd2", out);
    EXPECT_EQ(out, "~>01");
    // The held \xd2 is not counted yet, as a trail could still follow.
    EXPECT_EQ(e.unclean(), 0u);
    EXPECT_FALSE(e.finish(out));  // the last lead has no trail
    // The line holds 4 bytes; the substitute !{ and the closing ~} would make it 8, over the limit
    // of 7. So the section closes at 6, the continuation tilde fills the seventh, and the
    // substitute opens a section on the next line.
    EXPECT_EQ(out, "~>01~}~\n~>!{~}");
    EXPECT_EQ(e.unclean(), 1u);
    std::string again;
    e.feed("a", again);
    EXPECT_EQ(e.unclean(), 0u);
}

// Random text with every kind of fault, fed in random parts to every
// converter, against the buffer function on the whole input.
TEST(Incremental, PartsGiveTheWholeBufferResult) {
    // The fixed seed gives the same inputs and splits on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string alphabet[] = {"~",    "~~",   "~{",       "~}",       "~>",       "~<",       "~\n",  "\n",
                                    " ",    "!!",   "0!",       "w~",       "{2",       "\x80",     "\xff", "\xb0",
                                    "\xa1", "\xfe", "\xa4\x40", "\xc9\x40", "\xb0\xa1", "\x81\x40", "x"};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const int tokens = static_cast<int>(random() % 40);
        for (int i = 0; i < tokens; ++i) input += alphabet[random() % std::size(alphabet)];
        const bool fold = random() % 2 != 0;
        // Lengths run from 7 to 18, short enough for these inputs to fold often.
        const wen::encode_options eo{.fold = fold, .max_line_length = 7 + static_cast<int>(random() % 12)};
        const wen::decode_options dopt{.pass_8bit = random() % 2 != 0, .keep_line_breaks = random() % 2 != 0};
        // The parts are views into input, which must stay unchanged until both loops below are
        // done.
        std::vector<std::string_view> parts;
        for (std::string_view rest = input; !rest.empty();) {
            // A part has 1 to 17 bytes and is never empty, so the loop ends. An empty input yields
            // no parts, and finish is then called without any feed.
            const std::size_t k = std::min<std::size_t>(rest.size(), 1 + random() % 17);
            parts.push_back(rest.substr(0, k));
            rest.remove_prefix(k);
        }
        for (const wen::encoding which : {wen::encoding::gb_to_hz, wen::encoding::big5_to_hzplus}) {
            const wen::encoded whole =
                which == wen::encoding::gb_to_hz ? wen::gb_to_hz(input, eo) : wen::big5_to_hzplus(input, eo);
            wen::encoder e(which, eo);
            std::string out;
            for (const std::string_view part : parts) e.feed(part, out);
            // The assertions end the test at the first mismatch and print the input that caused
            // it.
            ASSERT_EQ(e.finish(out), whole.clean) << input;
            ASSERT_EQ(out, whole.text) << input;
        }
        for (const wen::decoding which : {wen::decoding::hz_to_gb, wen::decoding::hzplus_to_big5}) {
            const wen::decoded whole =
                which == wen::decoding::hz_to_gb ? wen::hz_to_gb(input, dopt) : wen::hzplus_to_big5(input, dopt);
            wen::decoder d(which, dopt);
            std::string out, messages;
            for (const std::string_view part : parts) d.feed(part, out, &messages);
            ASSERT_EQ(d.finish(out, &messages), whole.clean()) << input;
            ASSERT_EQ(out, whole.text) << input;
            // Messages must match byte for byte as well, so a split may neither repeat, drop nor
            // reorder one.
            ASSERT_EQ(messages, whole.messages) << input;
        }
    }
}

}  // namespace
