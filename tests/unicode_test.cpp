// The library's Unicode functions (wen/unicode.hpp): the table of faults
// read whole and in two parts at every split, each way of treating a
// fault; encoding from each form, with its ill-formed input; every
// character against the byte conversions; the states and the bounds.
#include "wen/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_table.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

namespace {

namespace tilde = wen::tilde;
using namespace std::string_literals;

wen::format format_named(const std::string& name) { return name == "hz" ? wen::format::hz : wen::format::hzplus; }

const char* kind_name(wen::fault_kind k) {
    switch (k) {
        case wen::fault_kind::none:
            return "none";
        case wen::fault_kind::invalid_escape:
            return "invalid_escape";
        case wen::fault_kind::invalid_pair:
            return "invalid_pair";
        case wen::fault_kind::section_cut:
            return "section_cut";
        case wen::fault_kind::eight_bit:
            return "eight_bit";
        case wen::fault_kind::unmapped:
            return "unmapped";
        case wen::fault_kind::truncated:
            return "truncated";
        case wen::fault_kind::unencodable:
            return "unencodable";
        case wen::fault_kind::ill_formed:
            return "ill_formed";
    }
    return "?";
}

// The input in two parts, split at k, through a decoder that keeps what
// the first leaves waiting.
std::string decoded_in_two(wen::format f, const std::string& in, std::size_t k, wen::on_fault at) {
    wen::unicode_decoder d(f, at);
    std::string out;
    d.decode(std::string_view(in).substr(0, k), out);
    // The state goes on in a new decoder as in the old.
    wen::unicode_decoder other(f, at);
    other.set_state(d.state());
    other.decode(std::string_view(in).substr(k), out);
    other.finish(out);
    return out;
}

TEST(UnicodeFaults, EachAsTheTableSaysWholeAndAtEverySplit) {
    for (const fault_table::row& r : fault_table::rows()) {
        SCOPED_TRACE(r.format + " " + r.input);
        const wen::format f = format_named(r.format);
        wen::fault first;
        const std::string before = wen::decode_utf8(f, r.input, wen::on_fault::stop, &first);
        EXPECT_EQ(kind_name(first.kind), r.kind);
        EXPECT_EQ(first.position, r.start);
        EXPECT_EQ(first.length, r.end - r.start);
        EXPECT_EQ(wen::decode_utf8(f, r.input, wen::on_fault::skip), r.ignored);
        EXPECT_EQ(wen::decode_utf8(f, r.input, wen::on_fault::replace), r.replaced);
        EXPECT_STRNE(wen::describe(first.kind, f), "");
        // What comes before the fault, and the same in the other forms.
        EXPECT_EQ(before, wen::decode_utf8(f, r.input.substr(0, r.start), wen::on_fault::skip));
        const std::u32string replaced32 = wen::decode_utf32(f, r.input, wen::on_fault::replace);
        const std::u16string replaced16 = wen::decode_utf16(f, r.input, wen::on_fault::replace);
        EXPECT_EQ(replaced16, std::u16string(replaced32.begin(), replaced32.end()));  // all in the BMP
        EXPECT_EQ(wen::encode_utf32(f, replaced32, wen::on_fault::skip),
                  wen::encode_utf8(f, r.replaced, wen::on_fault::skip));
        for (std::size_t k = 0; k <= r.input.size(); ++k) {
            EXPECT_EQ(decoded_in_two(f, r.input, k, wen::on_fault::replace), r.replaced) << "split at " << k;
            EXPECT_EQ(decoded_in_two(f, r.input, k, wen::on_fault::skip), r.ignored) << "split at " << k;
        }
        // Stopping, a decoder fed a byte at a time names the fault where
        // it begins in the whole input, and starts again after it.
        wen::unicode_decoder d(f, wen::on_fault::stop);
        std::string out;
        wen::fault seen;
        for (const char c : r.input)
            if (!seen) seen = d.decode(std::string_view(&c, 1), out);
        if (!seen) seen = d.finish(out);
        EXPECT_EQ(seen.position, r.start);
        EXPECT_EQ(seen.length, r.end - r.start);
        EXPECT_EQ(out, before);
        EXPECT_EQ(d.state(), wen::unicode_state());
    }
}

// Going on past a fault from the state it gives, with its kept text, is
// what replacing it does: the way a binding runs its own handler.
TEST(UnicodeFaults, AStoppedCallGoesOnFromTheFaultsState) {
    for (const fault_table::row& r : fault_table::rows()) {
        SCOPED_TRACE(r.input);
        const wen::format f = format_named(r.format);
        std::u16string out(wen::decode_utf16_bound(r.input.size()), u'\0');
        std::size_t at = 0, written = 0;
        wen::unicode_state st;
        for (;;) {
            const wen::conversion c = wen::decode_utf16(f, std::string_view(r.input).substr(at), out.data() + written,
                                                        out.size() - written, st, wen::on_fault::stop, true);
            written += c.written;
            at += c.read;
            if (!c.first) break;
            out[written++] = u'\uFFFD';
            for (std::size_t k = 0; k < c.first.kept; ++k)
                out[written++] = static_cast<char16_t>(r.input[at + c.first.length + k]);
            at += c.first.length + c.first.kept;
            st = c.first.after;
        }
        out.resize(written);
        EXPECT_EQ(out, wen::decode_utf16(f, r.input));
    }
}

TEST(UnicodeDecoding, EveryCharacterAsTheByteConversionsWriteIt) {
    for (const bool big5 : {false, true}) {
        std::string codes;
        for (int lead = 0xA1; lead <= (big5 ? 0xFE : 0xF7); ++lead)
            for (int trail = big5 ? 0x40 : 0xA1; trail <= 0xFE; ++trail)
                if (big5 ? tilde::is_big5_trail(trail) : tilde::is_gb_trail(trail)) {
                    codes += static_cast<char>(lead);
                    codes += static_cast<char>(trail);
                    codes += "~\n"[codes.size() % 6 == 0];
                }
        const wen::format f = big5 ? wen::format::hzplus : wen::format::hz;
        const std::string tilde_text = (big5 ? wen::big5_to_hzplus(codes) : wen::gb_to_hz(codes)).text;
        wen::fault first;
        const std::string utf8 = wen::decode_utf8(f, tilde_text, wen::on_fault::skip, &first);
        // Codes with no character are the only faults, and encoding the text
        // again writes the rest as the byte conversion does.
        EXPECT_EQ(first.kind, wen::fault_kind::unmapped);
        const std::string again = wen::encode_utf8(f, utf8);
        const std::string back = (big5 ? wen::hzplus_to_big5(again) : wen::hz_to_gb(again)).text;
        EXPECT_EQ(wen::decode_utf8(f, (big5 ? wen::big5_to_hzplus(back) : wen::gb_to_hz(back)).text), utf8);
        EXPECT_GT(utf8.size(), codes.size());
    }
}

struct encode_case {
    const char* what;
    wen::format f;
    std::u32string text;
    std::string replaced;  // with "?"
    std::size_t start, length;
    wen::fault_kind kind;
};

TEST(UnicodeEncoding, FaultsInEachForm) {
    const encode_case cases[] = {
        {"no fault", wen::format::hz, U"A啊~\n啊阿", "A~{0!~}~~\n~{0!0\"~}", 0, 0, wen::fault_kind::none},
        {"not in GB 2312", wen::format::hz, U"a啊가b", "a~{0!~}?b", 2, 1, wen::fault_kind::unencodable},
        {"the ? closes the section", wen::format::hz, U"啊가啊", "~{0!~}?~{0!~}", 1, 1, wen::fault_kind::unencodable},
        {"simplified, not in Big5", wen::format::hzplus, U"个", "?", 0, 1, wen::fault_kind::unencodable},
        {"past the BMP", wen::format::hzplus, U"a😀", "a?", 1, 1, wen::fault_kind::unencodable},
        {"a lone surrogate", wen::format::hz, U"a\xDC80", "a?", 1, 1, wen::fault_kind::ill_formed},
        {"past U+10FFFF", wen::format::hz, U"a\x110000", "a?", 1, 1, wen::fault_kind::ill_formed},
    };
    for (const encode_case& c : cases) {
        SCOPED_TRACE(c.what);
        wen::fault first;
        EXPECT_EQ(wen::encode_utf32(c.f, c.text, wen::on_fault::replace, &first), c.replaced);
        EXPECT_EQ(first.kind, c.kind);
        EXPECT_EQ(first.position, c.start);
        EXPECT_EQ(first.length, c.length);
        // UTF-16 of the same, where it has it: positions in its own units.
        if (c.kind != wen::fault_kind::ill_formed) {
            std::u16string utf16;
            std::size_t start16 = 0;
            for (std::size_t i = 0; i < c.text.size(); ++i) {
                if (i == c.start) start16 = utf16.size();
                const char32_t u = c.text[i];
                if (u > 0xFFFF) {
                    utf16 += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
                    utf16 += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
                } else {
                    utf16 += static_cast<char16_t>(u);
                }
            }
            EXPECT_EQ(wen::encode_utf16(c.f, utf16, wen::on_fault::replace, &first), c.replaced);
            EXPECT_EQ(first.position, start16);
        }
    }
}

TEST(UnicodeEncoding, IllFormedUtf8AndUtf16) {
    struct row {
        std::string utf8;
        std::string replaced;
        std::size_t start, length;
    };
    const row rows[] = {
        {"a\x80"
         "b",
         "a?b", 1, 1},  // a continuation byte alone
        {"a\xC0\xAF"
         "b",
         "a??b", 1, 1},  // an overlong form: each byte
        {"a\xE5\x95"
         "b",
         "a?b", 1, 2},  // a sequence cut short: its start
        {"a\xED\xA0\x80"
         "b",
         "a???b", 1, 1},                       // a surrogate in UTF-8
        {"a\xF4\x90\x80\x80", "a????", 1, 1},  // past U+10FFFF
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b", 1, 4},  // a character past the BMP: in neither set
        {"a\xE5\x95\x8A"
         "b",
         "a~{0!~}b", 0, 0},       // 啊
        {"\xE5\x95", "?", 0, 2},  // cut short at the end
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.utf8);
        wen::fault first;
        EXPECT_EQ(wen::encode_utf8(wen::format::hz, r.utf8, wen::on_fault::replace, &first), r.replaced);
        EXPECT_EQ(first.position, r.start);
        EXPECT_EQ(first.length, r.length);
        // In two parts at every split, through an encoder that keeps a
        // partial character for the next part.
        for (std::size_t k = 0; k <= r.utf8.size(); ++k) {
            wen::unicode_encoder e(wen::format::hz);
            std::string out;
            e.encode(std::string_view(r.utf8).substr(0, k), out);
            e.encode(std::string_view(r.utf8).substr(k), out);
            e.finish(out);
            EXPECT_EQ(out, r.replaced) << "split at " << k;
        }
    }
    // UTF-16: a high surrogate waits for its low one across parts.
    const std::u16string smile = u"a\U0001F600啊";
    for (std::size_t k = 0; k <= smile.size(); ++k) {
        wen::unicode_encoder e(wen::format::hz);
        std::string out;
        e.encode(std::u16string_view(smile).substr(0, k), out);
        e.encode(std::u16string_view(smile).substr(k), out);
        e.finish(out);
        EXPECT_EQ(out, "a?~{0!~}") << k;
    }
    wen::unicode_encoder e(wen::format::hz, wen::on_fault::skip);
    std::string out;
    e.encode(u"a\xD83D", out);  // a high surrogate that nothing follows
    const wen::fault f = e.finish(out);
    EXPECT_EQ(out, "a");
    EXPECT_EQ(f.kind, wen::fault_kind::ill_formed);
    EXPECT_EQ(f.position, 1u);
}

TEST(UnicodeEncoding, EveryWayOfTreatingAFault) {
    const std::string text = "啊가b";
    wen::fault first;
    EXPECT_EQ(wen::encode_utf8(wen::format::hz, text, wen::on_fault::stop, &first), "~{0!~}");
    EXPECT_EQ(first.position, 3u);
    EXPECT_EQ(first.length, 3u);
    EXPECT_EQ(wen::encode_utf8(wen::format::hz, text, wen::on_fault::skip), "~{0!~}b");
    EXPECT_EQ(wen::encode_utf8(wen::format::hz, text, wen::on_fault::replace), "~{0!~}?b");
    // Parts of one input: a section stays open across them.
    wen::unicode_encoder e(wen::format::hzplus);
    std::string out;
    e.encode("中", out);
    e.encode(U"文", out);
    e.finish(out);
    EXPECT_EQ(out, "~>&d'G~}");
}

TEST(UnicodeState, ItsNumberSavesAndRestoresIt) {
    EXPECT_EQ(wen::unicode_state().value(), 0u);
    wen::unicode_state st;
    std::string out(16, '\0');
    wen::decode_utf8(wen::format::hz, "~{0!", out.data(), out.size(), st, wen::on_fault::stop, false);
    EXPECT_EQ(st.value(), static_cast<std::uint64_t>('{'));
    EXPECT_EQ(wen::unicode_state::from_value(st.value()), st);
    for (const std::uint64_t bad : {1ull, 0x7Dull, 0x7Eull, 0x400ull, 1ull << 40})
        EXPECT_THROW(wen::unicode_state::from_value(bad), std::invalid_argument) << bad;
    // A decoder's state holds a byte that waits; a function refuses it.
    wen::unicode_decoder d(wen::format::hz);
    std::string text;
    d.decode("~{0!0", text);
    const wen::unicode_state waiting = wen::unicode_state::from_value(d.state().value());
    EXPECT_THROW(
        wen::decode_utf8(wen::format::hz, "!", out.data(), out.size(), st = waiting, wen::on_fault::stop, true),
        std::invalid_argument);
    wen::unicode_decoder later(wen::format::hz);
    later.set_state(waiting);
    later.decode("!~}", text);
    later.finish(text);
    EXPECT_EQ(text, "啊啊");
}

// The bounds hold for the inputs that come nearest them: a call that begins
// where a section ends at once, and characters that each take a step of
// their own.
TEST(UnicodeBounds, TheWorstInputsFit) {
    const std::string cut = "\n\n\n";
    wen::unicode_state in_gb = wen::unicode_state::from_value('{');
    std::string out(wen::decode_utf8_bound(cut.size()), '\0');
    wen::conversion c =
        wen::decode_utf8(wen::format::hz, cut, out.data(), out.size(), in_gb, wen::on_fault::replace, true);
    EXPECT_FALSE(c.full);
    EXPECT_EQ(c.written, 6u);  // U+FFFD and three line feeds
    std::u16string out16(wen::decode_utf16_bound(1), u'\0');
    in_gb = wen::unicode_state::from_value('{');
    c = wen::decode_utf16(wen::format::hz, "\n", out16.data(), out16.size(), in_gb, wen::on_fault::replace, true);
    EXPECT_FALSE(c.full);
    EXPECT_EQ(c.written, 2u);
    const std::u32string steps = U"啊~啊~啊~가";
    std::string hz(wen::encode_bound(steps.size()), '\0');
    wen::unicode_state st;
    c = wen::encode_utf32(wen::format::hz, steps, hz.data(), hz.size(), st, wen::on_fault::replace, true);
    EXPECT_FALSE(c.full);
    EXPECT_EQ(std::string(hz.data(), c.written), "~{0!~}~~~{0!~}~~~{0!~}~~?");
    // Less room: the call ends full, and goes on where it ended.
    std::string small(5, '\0');
    st = {};
    c = wen::encode_utf32(wen::format::hz, steps, small.data(), small.size(), st, wen::on_fault::replace, true);
    EXPECT_TRUE(c.full);
    EXPECT_LT(c.read, steps.size());
}

}  // namespace
