// The fast paths against the per-byte reference loops: the same inputs, split
// at every kind of boundary, must give the same bytes, messages included; on
// every vector unit this build has (tilde/units.def), each forced in turn.
// A unit the processor lacks, or that the suite's cap (tests/unit_cap.cpp)
// rules out, falls back to the widest allowed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <random>

#include "harness.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"
#include "tilde/units.hpp"

namespace wen::tilde::units {
// A unit in a test's name as the table names it.
inline void PrintTo(id u, std::ostream* os) { *os << of(u).name; }
}  // namespace wen::tilde::units

namespace {

// Text made of the runs the fast paths stop at: runs of ASCII, of valid
// pairs of both planes, tildes, escapes, line feeds and bad bytes, with run
// lengths around the blocks of the kernels (16, 32 or 64 bytes a vector, 64 a block).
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

namespace units = tilde::units;

class FastPath : public ::testing::TestWithParam<units::id> {
protected:
    void SetUp() override { units::force(GetParam()); }
    void TearDown() override { units::force(units::id{units::count - 1}); }
};

const std::vector<std::size_t> chunks = {0, 1, 15, 16, 17, 31, 33, 100};
const std::vector<std::size_t> outs = {4096, 1, 3, 16, 17};

TEST_P(FastPath, EncodersEqualTheReference) {
    std::mt19937 random(7);
    std::vector<encode::settings> settings;
    for (const char* args : {"", "-t7", "-t8", "-t9", "-t10", "-t"})
        settings.push_back(harness::encoder_settings(args));
    for (int round = 0; round < 300; ++round) {
        const std::string input = generate(random, true);
        for (const harness::format& f : harness::formats)
            for (const encode::settings& s : settings) {
                const harness::encoded want = harness::encode(f.encode_reference, input, s, 1, 1);
                for (const std::size_t chunk : chunks)
                    for (const std::size_t out : outs) {
                        const harness::encoded got = harness::encode(f.encode, input, s, chunk, out);
                        ASSERT_EQ(got.out, want.out) << "round " << round << " chunk " << chunk << " out " << out;
                        ASSERT_EQ(got.unclean, want.unclean) << "round " << round;
                    }
            }
    }
}

TEST_P(FastPath, DecodersEqualTheReference) {
    std::mt19937 random(8);
    for (int round = 0; round < 300; ++round) {
        const bool eight_bit = round % 2 == 0;
        const std::string raw = generate(random, true);
        for (const harness::format& f : harness::formats) {
            // Malformed streams, and well-formed ones from the encoder.
            const encode::settings folding = harness::encoder_settings(round % 3 == 0 ? "-t9" : "");
            for (const std::string& input : {raw, harness::encode(f.encode, raw, folding).out}) {
                const decode::settings s = harness::decoder_settings(std::string("-v") + (eight_bit ? " -8" : "") +
                                                                     (round % 3 == 1 ? " -t" : ""));
                const harness::decoded want = harness::decode(f.decode_reference, *f.texts, input, s, 1, 1);
                for (const std::size_t chunk : chunks)
                    for (const std::size_t out : outs) {
                        const harness::decoded got = harness::decode(f.decode, *f.texts, input, s, chunk, out);
                        ASSERT_EQ(got.out, want.out) << "round " << round << " chunk " << chunk << " out " << out;
                        ASSERT_EQ(got.count, want.count) << "round " << round;
                        ASSERT_EQ(got.masked, want.masked) << "round " << round;
                    }
            }
        }
    }
}

TEST_P(FastPath, ValidTextEqualsTheReference) {
    // Text with no fault, so that whole blocks go at once: every escape the
    // encoders write between characters (a section opening, closing or
    // switching planes, a doubled tilde, one right after a pair, a line
    // feed), at densities from a block with none to one at every byte.
    const std::vector<std::string> units = {"a",        "~",        "\n",       " ",        "\xb0\xa1", "\xf7\xfe",
                                            "\xa4\x40", "\xc8\xfe", "\xc9\xa1", "\xfe\x7e", "\xa4\x7e"};
    std::mt19937 random(9);
    for (int round = 0; round < 400; ++round) {
        const std::size_t kinds = 1 + random() % units.size(), runs = 1 + random() % 12;
        std::string input;
        for (int i = static_cast<int>(random() % 3000); i > 0; --i) {
            const std::string& unit = units[random() % kinds];
            for (std::size_t j = random() % runs; j > 0; --j) input += unit;
        }
        for (const harness::format& f : harness::formats)
            for (const char* args : {"", "-t", "-t20", "-t64", "-t100"}) {
                const encode::settings s = harness::encoder_settings(args);
                const harness::encoded want = harness::encode(f.encode_reference, input, s);
                for (const std::size_t out : {std::size_t{4096}, std::size_t{700}})
                    ASSERT_EQ(harness::encode(f.encode, input, s, 0, out).out, want.out)
                        << f.name << ' ' << args << " round " << round;
                ASSERT_EQ(harness::decode(f.decode, *f.texts, want.out, {}).out,
                          harness::decode(f.decode_reference, *f.texts, want.out, {}).out)
                    << f.name << ' ' << args << " round " << round;
            }
    }
}

TEST_P(FastPath, AHighByteTakenAfterABlockIsMasked) {
    // An escape or a pair that begins at a block's last byte takes the byte
    // after the block: with its high bit set that byte is masked as any
    // other, and the run is unclean. Every offset puts the escape or pair at
    // each byte of a block in turn, and the short tail makes that block the
    // last the kernel takes; nothing else in the input is 8-bit.
    for (const harness::format& f : harness::formats) {
        const std::string open = f.big5 ? "~>" : "~{";
        for (const std::string& unit :
             {std::string("~\xfe"), std::string("~\x8a"), open + "!\xa1", open + "!!!\xa1", open + "~\xfd"})
            for (std::size_t offset = 0; offset <= 130; ++offset)
                for (const std::size_t tail : {70, 260}) {
                    const std::string input = std::string(offset, 'a') + unit + open + std::string(tail, '!') + "~}";
                    const harness::decoded want = harness::decode(f.decode_reference, *f.texts, input, {});
                    const harness::decoded got = harness::decode(f.decode, *f.texts, input, {});
                    ASSERT_TRUE(want.masked) << f.name << " offset " << offset << " tail " << tail;
                    ASSERT_EQ(got.masked, want.masked) << f.name << " offset " << offset << " tail " << tail;
                    ASSERT_EQ(got.out, want.out) << f.name << " offset " << offset << " tail " << tail;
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
                for (const harness::format& f : harness::formats) {
                    for (const char* args : {"", "-t40"}) {
                        const encode::settings s = harness::encoder_settings(args);
                        ASSERT_EQ(harness::encode(f.encode, input, s, 0, 64).out,
                                  harness::encode(f.encode_reference, input, s).out);
                    }
                    const decode::settings s = harness::decoder_settings("-v");
                    for (const std::string& stream : {"~{" + input, "~>" + input, "~<" + input, input})
                        ASSERT_EQ(harness::decode(f.decode, *f.texts, stream, s, 0, 64).out,
                                  harness::decode(f.decode_reference, *f.texts, stream, s).out);
                }
            }
}

TEST_P(FastPath, EveryCharacterEqualsTheReference) {
    // Every character of both codes, in one run and in runs broken by ASCII
    // at either parity and by tildes: the vector lanes' arithmetic for every
    // code of each plane, and each way a block splits, against the tables.
    const auto broken = [](const std::string& run) {
        std::string s;
        for (std::size_t i = 0; i < run.size(); i += 2) {
            s += run.substr(i, 2);
            if (i % 46 == 0) s += "a";
            if (i % 78 == 0) s += "~";
        }
        return s;
    };
    for (const harness::format& f : harness::formats) {
        std::string all;
        for (const std::string& c : harness::every_code(f)) all += c;
        for (const std::string& text : {all, broken(all)})
            for (const char* args : {"", "-t"}) {
                const encode::settings s = harness::encoder_settings(args);
                const harness::encoded want = harness::encode(f.encode_reference, text, s);
                ASSERT_EQ(harness::encode(f.encode, text, s).out, want.out) << f.name << ' ' << args;
                ASSERT_EQ(harness::decode(f.decode, *f.texts, want.out, {}).out,
                          harness::decode(f.decode_reference, *f.texts, want.out, {}).out)
                    << f.name << ' ' << args;
            }
    }
}

TEST(VectorUnits, TheSuitesCapHolds) {
    const char* cap = std::getenv("WEN_TEST_UNIT");
    if (cap == nullptr || *cap == '\0') GTEST_SKIP() << "no cap set";
    ASSERT_LT(units::named(cap), units::count) << cap;
    units::force(units::id{units::count - 1});
    EXPECT_LE(static_cast<std::size_t>(units::chosen()), units::named(cap));
}

// Every unit this build has, by its name in the table.
std::vector<units::id> built_units() {
    std::vector<units::id> v;
    for (const units::info& u : units::table)
        if (u.built) v.push_back(u.unit);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Units, FastPath, ::testing::ValuesIn(built_units()),
                         [](const ::testing::TestParamInfo<units::id>& i) {
                             std::string name = units::of(i.param).name;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
