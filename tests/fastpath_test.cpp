// The fast paths against the per-byte reference loops: the same inputs, split
// at every kind of boundary, must give the same bytes, messages included; at
// every vector width this build has (none, 16 bytes, 32 bytes), each forced
// in turn. A width the processor lacks falls back to the widest it has.
#include <gtest/gtest.h>

#include <random>

#include "harness.hpp"
#include "tilde/simd.hpp"
#include "tilde/big5.hpp"
#include "tilde/gb.hpp"

namespace {

// Text made of the runs the fast paths stop at: runs of ASCII, of valid
// pairs of both planes, tildes, escapes, line feeds and bad bytes, with run
// lengths around the blocks of the kernels (16 or 32 bytes a vector, 64 a block).
std::string generate(std::mt19937& random, bool eight_bit) {
    static const std::vector<std::string> runs = {
        "~",        "~~",       "~{",       "~}",   "~>",   "~<",       "~\n",      "\n",       " ",
        "\x7f",     "\x80",     "\xa0",     "\xff", "\xfe", "\xf8\xa1", "\xa1\x40", "\xc9\x40", "\xfe\xfe",
        "\xa1\xfe", "\xf7\xfe", "\xa4\x7e", "!~",   "x!",   "}~",       "{3",       "\r",
    };
    std::string s;
    const int parts = static_cast<int>(random() % 60);
    for (int i = 0; i < parts; ++i) {
        const auto kind = random() % 6;
        const int run = static_cast<int>(random() % 40);
        if (kind == 0) {
            s += runs[random() % runs.size()];
        } else if (kind == 1) {
            for (int j = 0; j < run; ++j) s += static_cast<char>(0x20 + random() % 0x5E);  // printable, tildes too
        } else if (kind == 2) {
            for (int j = 0; j < run; ++j)
                s += {static_cast<char>(0xB0 + random() % 8), static_cast<char>(0xA1 + random() % 94)};
        } else if (kind == 3) {
            for (int j = 0; j < run; ++j) {
                const char lead = static_cast<char>(random() % 2 ? 0xA4 + random() % 4 : 0xD0 + random() % 4);
                const auto t = random() % 157;
                s += {lead, static_cast<char>(t < 63 ? 0x40 + t : 0x62 + t)};
            }
        } else if (kind == 4) {
            for (int j = 0; j < run; ++j) s += static_cast<char>(0x21 + random() % 0x5D);  // section pairs
        } else {
            for (int j = 0; j < run % 8; ++j) s += static_cast<char>(eight_bit ? random() % 256 : random() % 128);
        }
    }
    return s;
}

class FastPath : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { tilde::simd::force_width(GetParam()); }
    void TearDown() override { tilde::simd::force_width(32); }
};

const std::vector<std::size_t> chunks = {0, 1, 15, 16, 17, 31, 33, 100};
const std::vector<std::size_t> outs = {4096, 1, 3, 16, 17};

TEST_P(FastPath, EncodersEqualTheReference) {
    std::mt19937 random(7);
    const std::pair<encode::loop*, encode::loop*> loops[] = {
        {encode::encode_hz, encode::reference::encode_hz},
        {encode::encode_hzplus, encode::reference::encode_hzplus},
    };
    const std::vector<encode::settings> settings = {{false, 77}, {true, 7},  {true, 8},
                                                    {true, 9},   {true, 10}, {true, 77}};
    for (int round = 0; round < 300; ++round) {
        const std::string input = generate(random, true);
        for (const auto& [fast, reference] : loops)
            for (const encode::settings& s : settings) {
                const harness::encoded want = harness::encode(reference, input, s, 1, 1);
                for (const std::size_t chunk : chunks)
                    for (const std::size_t out : outs) {
                        const harness::encoded got = harness::encode(fast, input, s, chunk, out);
                        ASSERT_EQ(got.out, want.out) << "round " << round << " chunk " << chunk << " out " << out;
                        ASSERT_EQ(got.unclean, want.unclean) << "round " << round;
                    }
            }
    }
}

TEST_P(FastPath, DecodersEqualTheReference) {
    std::mt19937 random(8);
    const struct {
        decode::loop* fast;
        decode::loop* reference;
        const decode::texts* texts;
        encode::loop* encoder;
    } loops[] = {
        {decode::decode_hz, decode::reference::decode_hz, &decode::hz_texts, encode::encode_hz},
        {decode::decode_hzplus, decode::reference::decode_hzplus, &decode::hzplus_texts, encode::encode_hzplus},
    };
    for (int round = 0; round < 300; ++round) {
        const bool eight_bit = round % 2 == 0;
        const std::string raw = generate(random, true);
        for (const auto& l : loops) {
            // Malformed streams, and well-formed ones from the encoder.
            for (const std::string& input : {raw, harness::encode(l.encoder, raw, {round % 3 == 0, 9}).out}) {
                decode::settings s;
                s.verbose = true;
                s.pass_8bit = eight_bit;
                s.keep_line_breaks = round % 3 == 1;
                const harness::decoded want = harness::decode(l.reference, *l.texts, input, s, 1, 1);
                for (const std::size_t chunk : chunks)
                    for (const std::size_t out : outs) {
                        const harness::decoded got = harness::decode(l.fast, *l.texts, input, s, chunk, out);
                        ASSERT_EQ(got.out, want.out) << "round " << round << " chunk " << chunk << " out " << out;
                        ASSERT_EQ(got.count, want.count) << "round " << round;
                        ASSERT_EQ(got.masked, want.masked) << "round " << round;
                    }
            }
        }
    }
}

TEST_P(FastPath, LongRunsAcrossBlockAndBufferBoundaries) {
    // Runs of every length from 0 to 70 of each kind, behind offsets 0-16.
    const std::string kinds[] = {"a", "\xb0\xa1", "\xa4\x40", "\xd2\x4e", "0!"};
    for (const std::string& unit : kinds)
        for (int length = 0; length <= 70; ++length)
            for (int offset = 0; offset <= 16; ++offset) {
                std::string input(static_cast<std::size_t>(offset), 'x');
                for (int i = 0; i < length; ++i) input += unit;
                input += "~\xb0";
                for (const encode::settings s : {encode::settings{false, 77}, encode::settings{true, 40}}) {
                    ASSERT_EQ(harness::encode(encode::encode_hz, input, s, 0, 64).out,
                              harness::encode(encode::reference::encode_hz, input, s).out);
                    ASSERT_EQ(harness::encode(encode::encode_hzplus, input, s, 0, 64).out,
                              harness::encode(encode::reference::encode_hzplus, input, s).out);
                }
                for (const std::string& stream : {"~{" + input, "~>" + input, "~<" + input, input}) {
                    decode::settings s;
                    s.verbose = true;
                    ASSERT_EQ(harness::decode(decode::decode_hz, decode::hz_texts, stream, s, 0, 64).out,
                              harness::decode(decode::reference::decode_hz, decode::hz_texts, stream, s).out);
                    ASSERT_EQ(harness::decode(decode::decode_hzplus, decode::hzplus_texts, stream, s, 0, 64).out,
                              harness::decode(decode::reference::decode_hzplus, decode::hzplus_texts, stream, s).out);
                }
            }
}

TEST_P(FastPath, EveryCharacterEqualsTheReference) {
    // Every character of both codes, in one run and in runs broken by ASCII
    // at either parity and by tildes: the vector lanes' arithmetic for every
    // code of each plane, and each way a block splits, against the tables.
    std::string gb, big5;
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) gb += {static_cast<char>(lead), static_cast<char>(trail)};
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (tilde::is_big5_trail(trail)) big5 += {static_cast<char>(lead), static_cast<char>(trail)};
    const auto broken = [](const std::string& run) {
        std::string s;
        for (std::size_t i = 0; i < run.size(); i += 2) {
            s += run.substr(i, 2);
            if (i % 46 == 0) s += "a";
            if (i % 78 == 0) s += "~";
        }
        return s;
    };
    const struct {
        std::string text;
        encode::loop* fast;
        encode::loop* reference;
        decode::loop* fast_decoder;
        decode::loop* reference_decoder;
        const decode::texts* texts;
    } cases[] = {
        {gb, encode::encode_hz, encode::reference::encode_hz, decode::decode_hz, decode::reference::decode_hz,
         &decode::hz_texts},
        {broken(gb), encode::encode_hz, encode::reference::encode_hz, decode::decode_hz, decode::reference::decode_hz,
         &decode::hz_texts},
        {big5, encode::encode_hzplus, encode::reference::encode_hzplus, decode::decode_hzplus,
         decode::reference::decode_hzplus, &decode::hzplus_texts},
        {broken(big5), encode::encode_hzplus, encode::reference::encode_hzplus, decode::decode_hzplus,
         decode::reference::decode_hzplus, &decode::hzplus_texts},
    };
    for (const auto& c : cases)
        for (const encode::settings s : {encode::settings{false, 77}, encode::settings{true, 77}}) {
            const harness::encoded want = harness::encode(c.reference, c.text, s);
            ASSERT_EQ(harness::encode(c.fast, c.text, s).out, want.out) << "folding " << s.folding;
            ASSERT_EQ(harness::decode(c.fast_decoder, *c.texts, want.out, {}).out,
                      harness::decode(c.reference_decoder, *c.texts, want.out, {}).out)
                << "folding " << s.folding;
        }
}

INSTANTIATE_TEST_SUITE_P(Widths, FastPath, ::testing::Values(0, 16, 32), [](const ::testing::TestParamInfo<int>& i) {
    return i.param == 0 ? std::string("scalar") : "vector" + std::to_string(i.param);
});

}  // namespace
