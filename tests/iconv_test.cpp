// The iconv module through the C library's own iconv(3), found in the build
// tree through GCONV_PATH: every GB 2312 and Big5 character against the
// library's GB2312 and BIG5 converters and the programs' loops, input in
// parts of every size, output through tiny buffers, faults with and without
// //IGNORE, and the state across calls. Reading into UTF-8 takes the module's
// own step straight into it; every other target goes through UCS-4.
#include <gtest/gtest.h>
#include <iconv.h>
#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fault_table.hpp"
#include "harness.hpp"
#include "tilde/big5/facts.hpp"

namespace {

// Before the first iconv_open of the process.
const bool gconv_path_set = setenv("GCONV_PATH", WEN_GCONV_BUILD_DIR, 1) == 0;

struct converted {
    std::string out;
    int error = 0;         // errno of the call that stopped, 0 when all went through
    std::size_t at = 0;    // input bytes taken
    std::size_t lost = 0;  // irreversible conversions counted
};

class descriptor {
public:
    descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        EXPECT_TRUE(gconv_path_set);
        EXPECT_NE(cd_, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to << ": " << std::strerror(errno);
    }
    ~descriptor() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

    // Converts in, output out_size bytes at a time; c.at and c.error say where
    // and why it stopped.
    void feed(std::string_view in, converted& c, std::size_t out_size = 4096) {
        char* ip = const_cast<char*>(in.data());
        std::size_t il = in.size();
        std::vector<char> buf(out_size);
        for (;;) {
            char* op = buf.data();
            std::size_t ol = buf.size();
            errno = 0;
            const std::size_t r = iconv(cd_, &ip, &il, &op, &ol);
            const int error = errno;
            c.out.append(buf.data(), static_cast<std::size_t>(op - buf.data()));
            if (r != static_cast<std::size_t>(-1)) c.lost += r;
            errno = error;
            // Full output with nothing written: the buffer is too small to go on.
            if (r != static_cast<std::size_t>(-1) || errno != E2BIG || op == buf.data()) {
                c.error = r == static_cast<std::size_t>(-1) ? errno : 0;
                break;
            }
        }
        c.at += in.size() - il;
    }

    // The return to the initial state.
    void flush(converted& c, std::size_t out_size = 4096) {
        std::vector<char> buf(out_size);
        for (;;) {
            char* op = buf.data();
            std::size_t ol = buf.size();
            const std::size_t r = iconv(cd_, nullptr, nullptr, &op, &ol);
            c.out.append(buf.data(), static_cast<std::size_t>(op - buf.data()));
            if (r != static_cast<std::size_t>(-1) || errno != E2BIG) break;
        }
    }

    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

converted whole(const char* to, const char* from, std::string_view in, std::size_t out_size = 4096) {
    descriptor d(to, from);
    converted c;
    if (!d.ok()) return c;
    d.feed(in, c, out_size);
    if (c.error == 0) d.flush(c, out_size);
    return c;
}

// The input in parts of a given size; what a part leaves incomplete (EINVAL)
// goes in front of the next.
converted in_parts(const char* to, const char* from, std::string_view in, std::size_t size) {
    descriptor d(to, from);
    converted c;
    if (!d.ok()) return c;
    std::string rest;
    for (std::size_t at = 0; at < in.size(); at += size) {
        rest += in.substr(at, size);
        converted part;
        d.feed(rest, part);
        c.out += part.out;
        c.lost += part.lost;
        rest.erase(0, part.at);
        if (part.error != 0 && part.error != EINVAL) {
            c.error = part.error;
            return c;
        }
    }
    if (!rest.empty()) c.error = EINVAL;
    d.flush(c);
    return c;
}

std::string through_loop(encode::loop* loop, const std::string& in, bool folding = false) {
    return harness::encode(loop, in, harness::encoder_settings(folding ? "-t" : "")).out;
}

std::string through_loop(decode::loop* loop, const std::string& in) {
    return harness::decode(loop, decode::hz_texts, in, decode::settings{}).out;
}

// Every code of the format's character set that the C library's converter
// for it takes, a few to a line, with ASCII and tildes between.
std::string every_character(const char* charset, const harness::format& f) {
    descriptor d("UTF-8", charset);
    std::string text;
    int on_line = 0;
    for (const std::string& pair : harness::every_code(f)) {
        converted c;
        d.feed(pair, c);
        if (c.error != 0) {
            d.reset();
            continue;
        }
        text += pair;
        if (++on_line % 7 == 0) text += on_line % 3 == 0 ? " ~x" : "\n";
    }
    return text + "\n";
}

struct charset_case {
    const char* ours;     // the module's name for the tilde format
    const char* library;  // the C library's name for the 8-bit charset
    const harness::format& loops;
};

const charset_case charsets[] = {
    {"HZ-GB-2312", "EUC-CN", harness::hz},
    {"HZ-BIG5", "BIG5", harness::hzplus},
};

TEST(Iconv, EveryCharacterReadsAndWritesAsTheLibrarysOwnCharset) {
    for (const charset_case& k : charsets) {
        SCOPED_TRACE(k.ours);
        encode::loop* const encoder = k.loops.encode;
        const std::string text = every_character(k.library, k.loops);
        const std::string utf8 = whole("UTF-8", k.library, text).out;
        ASSERT_GT(utf8.size(), 20000u);
        // Reading: the loop's encoding of the text, plain and folded, gives
        // what the library makes of the text, and what it makes of the
        // decoder loop's output.
        for (const bool folding : {false, true}) {
            const std::string tilde_text = through_loop(encoder, text, folding);
            const converted read = whole("UTF-8", k.ours, tilde_text);
            EXPECT_EQ(read.error, 0);
            EXPECT_EQ(read.out, utf8);
            EXPECT_EQ(read.out, whole("UTF-8", k.library, through_loop(k.loops.decode, tilde_text)).out);
        }
        // Writing: what the encoder loop makes of the library's encoding of
        // the same characters (the library writes some Big5 characters with
        // another code than the one read).
        const converted written = whole(k.ours, "UTF-8", utf8);
        EXPECT_EQ(written.error, 0);
        EXPECT_EQ(written.out, through_loop(encoder, whole(k.library, "UTF-8", utf8).out));
        // Through a next step that is a loaded module of the library.
        EXPECT_EQ(whole(k.library, k.ours, through_loop(encoder, text)).out, whole(k.library, "UTF-8", utf8).out);
    }
}

TEST(Iconv, NamesAndAliasesInAnyCase) {
    const std::string hz = "a~{<:~}b";
    const std::string want = whole("UTF-8", "HZ-GB-2312", hz).out;
    EXPECT_EQ(want,
              "a\xE5\xB7\xB1"
              "b");
    for (const char* name : {"hz-gb-2312", "HZ", "hz", "HZ-BIG5", "hzplus", "HZPLUS"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(whole("UTF-8", name, hz).out, want);
    }
}

// A stream with sections of both formats reads whole by either name; a "~}"
// in the text state, as some writers put at the start, stands for nothing.
TEST(Iconv, EachNameReadsTheSectionsOfBoth) {
    const std::string gb = through_loop(encode::encode_hz, "\xBC\xBA");        // U+5DF1
    const std::string big5 = through_loop(encode::encode_hzplus, "\xA4\x76");  // U+5DF1 too
    const std::string mixed = "~}<" + gb + big5 + "~{<:~>" + big5.substr(2, 2) + "~{<:~}>\n";
    for (const char* name : {"HZ-GB-2312", "HZ-BIG5"}) {
        SCOPED_TRACE(name);
        const converted c = whole("UTF-8", name, mixed);
        EXPECT_EQ(c.error, 0);
        EXPECT_EQ(c.out, "<\xE5\xB7\xB1\xE5\xB7\xB1\xE5\xB7\xB1\xE5\xB7\xB1\xE5\xB7\xB1>\n");
    }
}

// Input and output cut anywhere give the same text.
TEST(Iconv, InputInPiecesOfEverySizeAndTinyOutputBuffers) {
    std::string gb;
    for (int i = 0; i < 40; ++i) gb += i % 5 == 0 ? "~ a\n" : i % 3 == 0 ? "\xA1\xA1" : "\xB0\xA1\xC4\xE3";
    const std::string big5 = "\xA4\xA4\xA4\xE5 ~ \xC9\x40\xA1\x40\n\xF9\xD5~x";
    struct text_case {
        const char* name;
        std::string tilde_text;
    };
    const text_case texts[] = {
        {"HZ-GB-2312", through_loop(encode::encode_hz, gb)},
        {"HZ-GB-2312", through_loop(encode::encode_hz, gb, true)},
        {"HZ-BIG5", through_loop(encode::encode_hzplus, big5)},
    };
    for (const text_case& t : texts) {
        SCOPED_TRACE(t.tilde_text);
        const converted utf8 = whole("UTF-8", t.name, t.tilde_text);
        ASSERT_EQ(utf8.error, 0);
        const converted encoded = whole(t.name, "UTF-8", utf8.out);
        ASSERT_EQ(encoded.error, 0);
        for (std::size_t part = 1; part <= t.tilde_text.size(); ++part) {
            SCOPED_TRACE(part);
            EXPECT_EQ(in_parts("UTF-8", t.name, t.tilde_text, part).out, utf8.out);
            EXPECT_EQ(in_parts(t.name, "UTF-8", utf8.out, part).out, encoded.out);
        }
        // The smallest buffers that hold a character: 3 bytes of UTF-8, 4 of
        // UCS-4 or of an escape and a pair.
        for (std::size_t out_size = 3; out_size <= 9; ++out_size) {
            SCOPED_TRACE(out_size);
            EXPECT_EQ(whole("UTF-8", t.name, t.tilde_text, out_size).out, utf8.out);
            if (out_size < 4) continue;
            EXPECT_EQ(whole("UCS-4LE", t.name, t.tilde_text, out_size).out, whole("UCS-4LE", t.name, t.tilde_text).out);
            EXPECT_EQ(whole(t.name, "UTF-8", utf8.out, out_size).out, encoded.out);
        }
    }
}

// The length of the character that begins s in the charset named.
std::size_t character_length(std::string_view charset, std::string_view s) {
    const unsigned char b = static_cast<unsigned char>(s[0]);
    if (charset == "UCS-4LE") return 4;
    if (charset == "UTF-16LE") return 2;
    if (charset == "UTF-8") return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return b < 0x80 ? 1 : 2;  // EUC-CN, BIG5
}

// A caller that offers out_size bytes of output at each call, as one that
// converts into a small fixed buffer does. E2BIG with nothing written is
// right only when the next character does not fit; then the caller offers
// room for it once. Returns the text, or where it stalled.
converted trickle(const char* to, const char* from, std::string_view in, std::size_t out_size,
                  const std::string& whole_text, bool& stalled) {
    descriptor d(to, from);
    converted c;
    stalled = false;
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    const std::string_view target(to, std::strcspn(to, "/"));
    for (int calls = 0; calls < 100000; ++calls) {
        std::size_t room = out_size;
        if (c.out.size() < whole_text.size() &&
            character_length(target, std::string_view(whole_text).substr(c.out.size())) > out_size)
            room = 16;
        char buf[16];
        char* op = buf;
        std::size_t ol = room;
        const std::size_t r = iconv(d.get(), &ip, &il, &op, &ol);
        const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
        c.out.append(buf, static_cast<std::size_t>(op - buf));
        if (error == E2BIG && op == buf) {
            stalled = true;  // the next character would have fitted
            break;
        }
        if (error == E2BIG) continue;
        c.error = error;
        break;
    }
    c.at = in.size() - il;
    if (c.error == 0 && !stalled) d.flush(c, 16);
    return c;
}

// Every output size from one byte, into UTF-8 (the module's own step) and
// through UCS-4 (to UCS-4, UTF-16 and the 8-bit charset): each call that
// has room for the next character converts it.
TEST(Iconv, EveryOutputSizeMakesProgress) {
    struct text_case {
        const char* name;
        const char* charset;
        std::string in;
    };
    const text_case texts[] = {
        {"HZ", "EUC-CN", "ab~~c\n~{<:<:~}de~\nf~{<:~}~}g"},
        {"HZ", "EUC-CN", "x ~{<:~x~}yz~{<:\nab~{*!<:~}c"},       // faults
        {"HZ", "EUC-CN", "~{0!~}\xB0\x61\x62~{0!\xB0\xA1~}cd"},  // 8-bit bytes (and "ab")
        {"HZ-BIG5", "BIG5", "ab~~c\n~>!!~<!!~{<:~}de~\nf"},
        {"HZ-BIG5", "BIG5", "x~>!!~x~}yz~<{3{3\n~<!!~}c"},
    };
    for (const text_case& t : texts)
        for (const char* to : {"UTF-8", "UCS-4LE", "UTF-16LE", t.charset})
            for (const char* flags : {"", "//IGNORE"}) {
                const std::string target = std::string(to) + flags;
                SCOPED_TRACE(t.in + " to " + target);
                const converted all = whole(target.c_str(), t.name, t.in);
                for (std::size_t out_size = 1; out_size <= 12; ++out_size) {
                    bool stalled = false;
                    const converted c = trickle(target.c_str(), t.name, t.in, out_size, all.out, stalled);
                    EXPECT_FALSE(stalled) << out_size << " bytes of room: E2BIG after " << c.out.size() << " bytes";
                    EXPECT_EQ(c.out, all.out) << out_size << " bytes of room";
                    // Skipping, a call says EILSEQ only where it skipped.
                    if (*flags == '\0') {
                        EXPECT_EQ(c.error, all.error) << out_size << " bytes of room";
                    }
                    EXPECT_EQ(c.at, all.at) << out_size << " bytes of room";
                }
            }
}

TEST(Iconv, AFaultStopsAtItsFirstByteAndIgnoreSkipsIt) {
    const tilde::byte_pair user_defined = tilde::encode_big5_pair(0xFA, 0x40);  // no character in the library's Big5
    const std::string big5_fault =
        "a~<" + std::string{static_cast<char>(user_defined.first), static_cast<char>(user_defined.second)} + "~}b";
    struct fault_case {
        const char* name;
        std::string in;
        int error;
        std::size_t at;
        std::string ignored;  // with //IGNORE
    };
    // clang-format off
    const fault_case cases[] = {
        {"HZ", "a~xb", EILSEQ, 1, "axb"},                   // no escape: the byte after it is text
        // A line feed inside a section ends it; skipped, the line stays.
        {"HZ", "~{<:\nb", EILSEQ, 4, "\xE5\xB7\xB1\nb"},
        {"HZ", "line one ~{Dc:C\nline two ~{Dc:C~}\n", EILSEQ, 15,
         "line one \xE4\xBD\xA0\xE5\xA5\xBD\nline two \xE4\xBD\xA0\xE5\xA5\xBD\n"},
        {"HZ", "a~{0!\n<script>\n", EILSEQ, 5, "a\xE5\x95\x8A\n<script>\n"},
        {"HZ", "a~{0\nb", EILSEQ, 3, "a\nb"},
        {"HZ", "a~\r\nb", EILSEQ, 1, "a\r\nb"},  // a marker saved with CR LF
        // No escape inside a section; the recovery ends the section.
        {"HZ", "~{<:~x~}b", EILSEQ, 4, "\xE5\xB7\xB1" "xb"},
        {"HZ", "~{~~~}b", EILSEQ, 2, "~b"},
        {"HZ", "~{ !~}b", EILSEQ, 2, "!b"},                 // a space as first byte: the byte after it stays
        {"HZ", "~{<\x01" "b", EILSEQ, 2, "\x01" "b"},      // a second byte out of range ends the section
        {"HZ", "~{*!~}b", EILSEQ, 2, "b"},                  // row 10: no character in GB 2312
        {"HZ", "~{x!~}b", EILSEQ, 2, "b"},                  // an empty row
        {"HZ", "a\xB0" "b", EILSEQ, 1, "ab"},               // not 7-bit
        {"HZ", "a~\xFF" "b", EILSEQ, 1, "ab"},              // and after a tilde, with it
        {"HZ", "~{<:\xB0\xA1~}b", EILSEQ, 4, "\xE5\xB7\xB1" "b"},
        {"HZ-BIG5", big5_fault, EILSEQ, 3, "ab"},           // a Big5 code with no character
        {"HZ", "a~", EINVAL, 1, "a"},                       // a tilde at the end
        {"HZ", "~{<:<", EINVAL, 4, "\xE5\xB7\xB1"},          // half a pair at the end
    };
    // clang-format on
    for (const fault_case& f : cases) {
        SCOPED_TRACE(f.in);
        const converted c = whole("UTF-8", f.name, f.in);
        EXPECT_EQ(c.error, f.error);
        EXPECT_EQ(c.at, f.at);
        // The same through UCS-4, the way to every other charset.
        const converted ucs4 = whole("UCS-4LE", f.name, f.in);
        EXPECT_EQ(ucs4.error, f.error);
        EXPECT_EQ(ucs4.at, f.at);
        descriptor d4("UCS-4LE//IGNORE", f.name);
        converted skipped4;
        d4.feed(f.in, skipped4);
        EXPECT_EQ(whole("UTF-8", "UCS-4LE", skipped4.out).out, f.ignored);
        const std::string ignoring = std::string(f.name) + "//IGNORE";
        descriptor d("UTF-8//IGNORE", f.name);
        converted skipped;
        d.feed(f.in, skipped);
        EXPECT_EQ(skipped.out, f.ignored) << ignoring;
        if (f.error == EILSEQ) {
            EXPECT_EQ(skipped.at, f.in.size());
        }
    }
}

// The table the library's Unicode functions and the Python codecs are tested
// against: the position iconv names, and what -c keeps.
TEST(Iconv, TheFaultTableAsTheLibraryReadsIt) {
    for (const fault_table::row& r : fault_table::rows()) {
        SCOPED_TRACE(r.format + " " + r.input);
        const char* name = r.format == "hz" ? "HZ-GB-2312" : "HZ-BIG5";
        const converted c = whole("UTF-8", name, r.input);
        EXPECT_EQ(c.error, r.kind == "truncated" ? EINVAL : EILSEQ);
        EXPECT_EQ(c.at, r.start);
        descriptor d("UTF-8//IGNORE", name);
        converted skipped;
        d.feed(r.input, skipped);
        EXPECT_EQ(skipped.out, r.ignored);
    }
}

TEST(Iconv, ACharacterOutsideTheCharsetIsAFaultWhenWriting) {
    // U+AC00 (Hangul) and U+1F600 are in neither; U+4E2A (a simplified form)
    // is in GB 2312 alone.
    struct case_ {
        const char* name;
        std::string in;
        std::size_t at;
        std::string ignored;
    };
    const case_ cases[] = {
        {"HZ-GB-2312",
         "a\xEA\xB0\x80"
         "b",
         1, "ab"},
        {"HZ-BIG5",
         "a\xE4\xB8\xAA"
         "b",
         1, "ab"},
        {"HZ-GB-2312", "\xE4\xB8\xAA\xF0\x9F\x98\x80\xE4\xB8\xAA", 3, "~{8v8v~}"},
    };
    for (const case_& k : cases) {
        SCOPED_TRACE(k.in);
        const converted c = whole(k.name, "UTF-8", k.in);
        EXPECT_EQ(c.error, EILSEQ);
        EXPECT_EQ(c.at, k.at);
        const std::string ignoring = std::string(k.name) + "//IGNORE";
        converted skipped;
        descriptor d(ignoring.c_str(), "UTF-8");
        d.feed(k.in, skipped);
        d.flush(skipped);
        EXPECT_EQ(skipped.out, k.ignored);
        EXPECT_EQ(skipped.at, k.in.size());
        // Transliteration is the C library's own, which a module cannot call.
        const std::string translit = std::string(k.name) + "//TRANSLIT";
        EXPECT_EQ(whole(translit.c_str(), "UTF-8", k.in).error, EILSEQ);
    }
}

TEST(Iconv, TheStateLastsAcrossCallsUntilAReset) {
    {
        descriptor d("UTF-8", "HZ");
        converted c;
        d.feed("~{<:", c);
        d.feed("<:~}<:", c);
        d.feed("~{", c);
        d.reset();  // back in the text state
        d.feed("<:", c);
        EXPECT_EQ(c.out, "\xE5\xB7\xB1\xE5\xB7\xB1<:<:");
    }
    {
        descriptor d("HZ", "UTF-8");
        converted c;
        d.feed("\xE5\xB7\xB1", c);
        d.feed("a\xE5\xB7\xB1", c);
        d.flush(c);  // closes the section
        d.feed("\xE5\xB7\xB1", c);
        d.reset();  // writes nothing: the section is forgotten
        d.feed("a", c);
        EXPECT_EQ(c.out, "~{<:~}a~{<:~}~{<:a");
    }
    // The flush needs room for its "~}".
    {
        iconv_t cd = iconv_open("HZ", "UTF-8");
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        char in[] = "\xE5\xB7\xB1";
        char* ip = in;
        std::size_t il = 3;
        char out[8];
        char* op = out;
        std::size_t ol = 5;
        EXPECT_EQ(iconv(cd, &ip, &il, &op, &ol), 0u);
        EXPECT_EQ(ol, 1u);
        EXPECT_EQ(iconv(cd, nullptr, nullptr, &op, &ol), static_cast<std::size_t>(-1));
        EXPECT_EQ(errno, E2BIG);
        ol = 2;
        EXPECT_EQ(iconv(cd, nullptr, nullptr, &op, &ol), 0u);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(op - out)), "~{<:~}");
        iconv_close(cd);
    }
}

// A thread of the least stack the C library allows converts through the
// module as through the library's own converters: the module keeps its
// buffers small.
TEST(Iconv, AThreadWithTheLeastStackConverts) {
#if defined(WEN_SANITIZED)
    const std::size_t least_stack = 8 * PTHREAD_STACK_MIN;  // the sanitizers' own handlers need more
#else
    const std::size_t least_stack = PTHREAD_STACK_MIN;
#endif
    struct job {
        iconv_t cd;
        std::string in, out;
    };
    const std::string hz = through_loop(encode::encode_hz, std::string(3000, 'a') + "\xB0\xA1\xC4\xE3\n~");
    const std::string utf8 = whole("UTF-8", "HZ", hz).out;
    std::vector<std::pair<std::pair<const char*, const char*>, std::string>> jobs = {
        {{"UTF-8", "HZ"}, hz},
        {{"UCS-4LE", "HZ"}, hz},
        {{"EUC-CN", "HZ"}, hz},
        {{"HZ", "UTF-8"}, utf8},
        {{"HZ-BIG5", "UTF-8"}, utf8.substr(0, 3000)},
        {{"UTF-8", "EUC-CN"}, "a\xB0\xA1"},  // the library's own
    };
    for (const auto& [names, in] : jobs) {
        SCOPED_TRACE(std::string(names.second) + " to " + names.first);
        job j{iconv_open(names.first, names.second), in, ""};
        ASSERT_NE(j.cd, reinterpret_cast<iconv_t>(-1));
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, least_stack), 0);
        pthread_t t;
        const auto convert = [](void* p) -> void* {
            job& k = *static_cast<job*>(p);
            char* ip = k.in.data();
            std::size_t il = k.in.size();
            char buf[1024];
            while (il != 0) {
                char* op = buf;
                std::size_t ol = sizeof buf;
                const std::size_t r = iconv(k.cd, &ip, &il, &op, &ol);
                k.out.append(buf, static_cast<std::size_t>(op - buf));
                if (r == static_cast<std::size_t>(-1) && errno != E2BIG) break;
            }
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&t, &attr, convert, &j), 0);
        pthread_join(t, nullptr);
        pthread_attr_destroy(&attr);
        iconv_close(j.cd);
        EXPECT_EQ(j.out, whole(names.first, names.second, in).out);
    }
}

// The C library unloads a module that no descriptor uses once a few other
// modules have been released since, and loads it again at the next
// iconv_open: a reader that converts one message per charset reloads it
// again and again, and its heap must not grow.
TEST(Iconv, ReloadsLeaveTheHeapFlat) {
#if defined(WEN_SANITIZED)
    GTEST_SKIP() << "a sanitized module takes the C++ runtime from the program, where it is loaded once";
#endif
    const auto cycle = [] {
        iconv_t cd = iconv_open("UTF-8", "HZ");
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        char in[] = "a~{<:~}b";
        char* ip = in;
        std::size_t il = sizeof in - 1;
        char out[16];
        char* op = out;
        std::size_t ol = sizeof out;
        EXPECT_EQ(iconv(cd, &ip, &il, &op, &ol), 0u);
        iconv_close(cd);
        // Messages in other charsets: each release of another module ages ours.
        for (const char* other : {"EUC-KR", "ISO-2022-JP", "EUC-KR"}) {
            iconv_t o = iconv_open("UTF-8", other);
            ASSERT_NE(o, reinterpret_cast<iconv_t>(-1)) << other;
            iconv_close(o);
        }
    };
    for (int i = 0; i < 200; ++i) cycle();
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 3000; ++i) cycle();
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << "the heap grew by " << (after - before) << " bytes in 3000 cycles";
}

}  // namespace
