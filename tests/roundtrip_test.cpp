// Decoding an encoder's output gives back its input, for every GB 2312 and
// Big5 code, alone, in runs and among ASCII and tildes, with and without
// folding; and each decoder passes the other format's sections through.
#include <gtest/gtest.h>

#include <random>

#include "harness.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

namespace {

// Each format with every code of its character set.
struct format {
    // A reference to one of the harness's own objects, which must outlive this struct and its
    // copies.
    const harness::format& loops;
    std::vector<std::string> characters;
};

const std::vector<format>& formats() {
    // Built on the first call and shared by later ones, so the lists of codes are made once per
    // run.
    static const std::vector<format> f = {{harness::hz, harness::every_code(harness::hz)},
                                          {harness::hzplus, harness::every_code(harness::hzplus)}};
    return f;
}

// A failed ASSERT returns from this function only: the remaining argument sets are skipped for
// this input, and the calling test goes on with its next one.
void expect_round_trip(const format& f, const std::string& input, const std::string& what) {
    const char* name = f.loops.name;
    for (const char* args : {"", "-t", "-t7", "-t9", "-t30"}) {
        const encode::settings s = harness::encoder_settings(args);
        const harness::encoded e = harness::encode(f.loops.encode, input, s);
        ASSERT_EQ(e.unclean, 0u) << name << ": " << what;
        // Read as unsigned char, since where plain char is signed a byte of 0x80 or more would be
        // negative and pass the comparison.
        for (const unsigned char ch : e.out) ASSERT_LT(ch, 0x80) << name << ": " << what;
        const harness::decoded d = harness::decode(f.loops.decode, *f.loops.texts, e.out, {});
        ASSERT_EQ(d.count, 0u) << name << ": " << what;
        ASSERT_EQ(d.out, input) << name << ": " << what << ' ' << args;
    }
}

TEST(RoundTrip, EveryCharacterAlone) {
    for (const format& f : formats()) {
        // One character a line, so that each is encoded and decoded on its own.
        std::string alone;
        for (const std::string& c : f.characters) alone += c + "\n";
        expect_round_trip(f, alone, "every character on a line of its own");
    }
}

TEST(RoundTrip, EveryCharacterInRunsAndAmongAsciiAndTildes) {
    for (const format& f : formats()) {
        std::string run, mixed;
        std::size_t i = 0;
        for (const std::string& c : f.characters) {
            run += c;
            mixed += c;
            // Five endings in turn. The last adds nothing, so characters 4 and 5, counted from 0,
            // stand side by side.
            switch (i++ % 5) {
                case 0:
                    mixed += "~";
                    break;
                case 1:
                    mixed += "a";
                    break;
                case 2:
                    // Tildes are written doubled, giving "~~~~{": the decoder must read two pairs,
                    // and not take the last tilde with the brace as the start of a section.
                    mixed += "~~{";
                    break;
                case 3:
                    mixed += "\n";
                    break;
                default:
                    break;
            }
        }
        expect_round_trip(f, run, "every character in one run");
        expect_round_trip(f, mixed, "every character among ASCII and tildes");
    }
}

TEST(RoundTrip, RandomTextOfAsciiAndCharacters) {
    // The fixed seed gives the same texts on each run, and % keeps them the same across standard
    // libraries, where a distribution's results may differ.
    std::mt19937 random(1994);
    for (const format& f : formats())
        for (int round = 0; round < 50; ++round) {
            std::string input;
            const int length = static_cast<int>(random() % 400);
            for (int i = 0; i < length; ++i) {
                // Of ten values, 0 to 3 add a character, 4 a tilde, 5 a line feed and 6 to 9 an
                // ASCII byte, NUL and other controls included. A length of 0 tests empty input.
                const auto pick = random() % 10;
                if (pick < 4)
                    input += f.characters[random() % f.characters.size()];
                else if (pick < 5)
                    input += "~";
                else if (pick < 6)
                    input += "\n";
                else
                    input += static_cast<char>(random() % 0x80);
            }
            expect_round_trip(f, input, "random text, round " + std::to_string(round));
        }
}

// Without doubled tildes, line continuation markers and second-byte tildes,
// one format's stream goes through the other format's decoder unchanged.
TEST(RoundTrip, ForeignSectionsPassThrough) {
    std::string gb_text = "HZ text ", big5_text = "HZ+ text ";
    // The trails step from 0xA1 to 0xFC and so miss 0xFE, whose 7-bit form 0x7E is a tilde.
    for (int lead = 0xB0; lead < 0xB8; ++lead)
        for (int trail = 0xA1; trail < 0xFE; trail += 7) gb_text += {char(lead), char(trail), ' '};
    // Codes whose second byte would be 0x7E are left out, such as A1 BF, which encodes to 21 7E.
    // The casts keep bytes of 0x80 and up from turning negative.
    for (const std::string& c : harness::every_code(harness::hzplus))
        if (tilde::encode_big5_pair(static_cast<unsigned char>(c[0]), static_cast<unsigned char>(c[1])).second != 0x7E)
            big5_text += c + (c[1] == '\x40' ? "\n" : "");
    const std::string hz = harness::encode(harness::hz.encode, gb_text, {}).out;
    const std::string hzplus = harness::encode(harness::hzplus.encode, big5_text, {}).out;
    // The output must match to the byte, escapes included, and the count of 0 shows that the
    // foreign sections are not reported as errors.
    const harness::decoded a = harness::decode(harness::hzplus.decode, *harness::hzplus.texts, hz, {});
    EXPECT_EQ(a.out, hz);
    EXPECT_EQ(a.count, 0u);
    const harness::decoded b = harness::decode(harness::hz.decode, *harness::hz.texts, hzplus, {});
    EXPECT_EQ(b.out, hzplus);
    EXPECT_EQ(b.count, 0u);
}

}  // namespace
