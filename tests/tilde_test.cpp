// The pair arithmetic and the row tables, against the figures of the format
// and exhaustively over every GB 2312 and Big5 code.
#include <gtest/gtest.h>

#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

namespace tilde = wen::tilde;

namespace {

using tilde::plane;

// A Big5 lead has 157 trails (63 from 0x40 to 0x7E, 94 from 0xA1 to 0xFE) and an HZ+ row has 94
// cells. So encode row n begins n * 157 cells into its plane: for n = 2, 314 = 3 * 94 + 32, which
// gives first byte 0x21 + 3 = 0x24 and second 0x21 + 32 = 0x41.
TEST(RowTables, RowsAtThePlanesEndsAndTheLargestTrailBase) {
    struct row {
        int index, first_byte, second_base;
    };
    for (const row r : {row{0, 0x21, 0x21}, row{1, 0x22, 0x60}, row{2, 0x24, 0x41}, row{3, 0x26, 0x22},
                        row{39, 0x62, 0x2E}, row{40, 0x63, 0x6D}, row{53, 0x79, 0x52}}) {
        EXPECT_EQ(tilde::encode_rows[r.index].first_byte, r.first_byte) << r.index;
        EXPECT_EQ(tilde::encode_rows[r.index].second_base, r.second_base) << r.index;
    }
    struct drow {
        // The same sum backwards: first byte 0x23 begins at cell 2 * 94 = 188 = 1 * 157 + 31, so
        // the lead offset is 1. The trail base is that remainder plus 31, here 62, because 31 +
        // 0x21 is 0x40, the first trail.
        int first, lead_offset, trail_base;
    };
    for (const drow r :
         {drow{0x21, 0, 31}, drow{0x22, 0, 125}, drow{0x23, 1, 62}, drow{0x26, 2, 187}, drow{0x63, 39, 112},
          drow{0x64, 40, 49}, drow{0x7B, 53, 170}, drow{0x7D, 55, 44}, drow{0x7E, 55, 138}}) {
        EXPECT_EQ(tilde::decode_rows[r.first - 0x21].lead_offset, r.lead_offset) << r.first;
        EXPECT_EQ(tilde::decode_rows[r.first - 0x21].trail_base, r.trail_base) << r.first;
    }
    int largest = 0;
    for (const auto& r : tilde::decode_rows) largest = std::max(largest, static_cast<int>(r.trail_base));
    // The remainder is at most 156, so no base can pass 156 + 31 = 187; first byte 0x26 reaches
    // it, with 470 = 2 * 157 + 156.
    EXPECT_EQ(largest, 187);
}

// One row serves both directions: lead and trail are the Big5 code, first and second its HZ+ pair.
struct big5_case {
    const char* name;
    int lead, trail, first, second;
};

// Plane ends, the trail gap, rows that begin inside an HZ+ row, the carries
// and a second byte of exactly 0x7E.
// clang-format off
const big5_case big5_cases[] = {
    {"lower plane first", 0xA1, 0x40, 0x21, 0x21},
    {"lower plane last", 0xC8, 0xFE, 0x63, 0x6C},
    {"upper plane first", 0xC9, 0x40, 0x21, 0x21},
    {"upper plane last, two carries", 0xFE, 0xFE, 0x7B, 0x32},
    {"last trail below the gap", 0xA1, 0x7E, 0x21, 0x5F},
    {"first trail above the gap", 0xA1, 0xA1, 0x21, 0x60},
    {"row begins inside an HZ+ row", 0xA2, 0x40, 0x22, 0x60},
    {"two carries", 0xA2, 0xFE, 0x24, 0x40},
    {"second byte tilde, no carry", 0xA4, 0xBE, 0x26, 0x7E},
    {"first second-byte tilde of the lower plane", 0xA1, 0xBF, 0x21, 0x7E},
    {"first second-byte tilde of the upper plane", 0xC9, 0xBF, 0x21, 0x7E},
    {"carry at the decode threshold", 0xA2, 0x5E, 0x22, 0x7E},
    {"a lower-plane character", 0xAA, 0x4D, 0x30, 0x31},
    {"an upper-plane character", 0xD2, 0x4E, 0x30, 0x32},
};
// clang-format on

TEST(Big5Pair, EdgeCasesBothWays) {
    for (const big5_case& c : big5_cases) {
        // For A2 FE the cell is 157 + 156 = 313 = 3 * 94 + 31, hence 24 40.
        const tilde::byte_pair e = tilde::encode_big5_pair(c.lead, c.trail);
        EXPECT_EQ(e.first, c.first) << c.name;
        EXPECT_EQ(e.second, c.second) << c.name;
        // The plane has to be passed in, as the pair alone does not tell it: A1 40 and C9 40 both
        // encode to 21 21.
        const tilde::byte_pair d = tilde::decode_big5_pair(tilde::plane_of_lead(c.lead), c.first, c.second);
        EXPECT_EQ(d.first, c.lead) << c.name;
        EXPECT_EQ(d.second, c.trail) << c.name;
    }
}

// Decoding does not stop at the plane's end. 63 6D is cell 6280 = 40 * 157, so the lead is 0xA1 +
// 40 = 0xC9, a code of the upper plane; a caller that wants lower codes only must check the
// result.
TEST(Big5Pair, PastTheLowerPlaneRunsIntoUpperCodes) {
    const tilde::byte_pair first = tilde::decode_big5_pair(plane::lower, 0x63, 0x6D);
    EXPECT_EQ(first.first, 0xC9);
    EXPECT_EQ(first.second, 0x40);
    const tilde::byte_pair last = tilde::decode_big5_pair(plane::lower, 0x7D, 0x7E);
    EXPECT_EQ(last.first, 0xD8);
    EXPECT_EQ(last.second, 0xCC);
}

// Here the lead runs past 0xFE: cell 8478 = 54 * 157 gives 0xFF and cell 8635 = 55 * 157 gives
// 0x100. The pair's members must hold more than 8 bits, or 0x100 would turn into 0.
TEST(Big5Pair, PastTheUpperPlaneGivesNoLead) {
    EXPECT_EQ(tilde::decode_big5_pair(plane::upper, 0x7B, 0x32).first, 0xFE);
    EXPECT_EQ(tilde::decode_big5_pair(plane::upper, 0x7B, 0x33).first, 0xFF);
    EXPECT_EQ(tilde::decode_big5_pair(plane::upper, 0x7C, 0x71).first, 0xFF);
    EXPECT_EQ(tilde::decode_big5_pair(plane::upper, 0x7C, 0x72).first, 0x100);
    EXPECT_EQ(tilde::decode_big5_pair(plane::upper, 0x7D, 0x21).first, 0x100);
}

TEST(Big5Pair, EveryCodeRoundTripsWithinItsPlane) {
    int codes = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        const plane p = tilde::plane_of_lead(lead);
        const int last_first = p == plane::upper ? 0x7B : 0x63;
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!tilde::is_big5_trail(trail)) continue;
            ++codes;
            const tilde::byte_pair e = tilde::encode_big5_pair(lead, trail);
            ASSERT_GE(e.first, 0x21);
            ASSERT_LE(e.first, last_first);
            ASSERT_GE(e.second, 0x21);
            ASSERT_LE(e.second, 0x7E);
            const tilde::byte_pair d = tilde::decode_big5_pair(p, e.first, e.second);
            ASSERT_EQ(d.first, lead) << std::hex << lead << ' ' << trail;
            ASSERT_EQ(d.second, trail) << std::hex << lead << ' ' << trail;
        }
    }
    // 94 leads by 157 trails; a wrong gap in is_big5_trail would change the count.
    EXPECT_EQ(codes, 14758);
}

TEST(Big5Pair, EveryPairOfAPlaneDecodesToADistinctCode) {
    // 6,280 and 8,478 codes fill the planes' HZ+ rows without gaps.
    for (const plane p : {plane::lower, plane::upper}) {
        const int last_first = p == plane::upper ? 0x7B : 0x63;
        // The last row is only partly filled: the lower plane has 66 * 94 + 76 = 6280 cells, the
        // upper 90 * 94 + 18 = 8478.
        const int last_second = p == plane::upper ? 0x32 : 0x6C;
        int pairs = 0;
        for (int first = 0x21; first <= last_first; ++first)
            for (int second = 0x21; second <= (first == last_first ? last_second : 0x7E); ++second) {
                const tilde::byte_pair d = tilde::decode_big5_pair(p, first, second);
                ASSERT_TRUE(tilde::is_big5_lead(d.first) && tilde::is_big5_trail(d.second));
                ASSERT_EQ(tilde::plane_of_lead(d.first), p);
                // Encoding back to the same pair proves the codes distinct, since two pairs with
                // one code could not both come back.
                const tilde::byte_pair e = tilde::encode_big5_pair(d.first, d.second);
                ASSERT_EQ(e.first, first);
                ASSERT_EQ(e.second, second);
                ++pairs;
            }
        EXPECT_EQ(pairs, p == plane::upper ? 8478 : 6280);
    }
}

// Only the high bits change here, with no plane and no carry. All 87 leads are taken with all 94
// trails, whether or not the code has a character.
TEST(GbPair, EveryCharacterRoundTrips) {
    for (int lead = 0xA1; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const tilde::byte_pair e = tilde::encode_gb_pair(lead, trail);
            ASSERT_EQ(e.first, lead - 0x80);
            ASSERT_EQ(e.second, trail - 0x80);
            const tilde::byte_pair d = tilde::decode_gb_pair(e.first, e.second);
            ASSERT_EQ(d.first, lead);
            ASSERT_EQ(d.second, trail);
        }
}

}  // namespace
