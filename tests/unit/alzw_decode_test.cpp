// The method 10 decoder against hand-made streams: the worked example and
// the format's edge cases byte for byte, streams written symbol by symbol
// for the mode switches, the widths and the recycling, and damaged streams.
#include <gtest/gtest.h>

#include <climits>

#include "decode/alzw.h"
#include "tests/unit/alzw_test_support.h"

using namespace alzw_test;

namespace {

struct byte_case {
    const char *what;
    bytes file;
    uint32_t packed_size;
    bytes out;
    int64_t packed_left; // after decoding
    int64_t in_pos;      // bytes of the file fetched
};

TEST(AlzwDecode, WorkedExampleAndEdgeCases)
{
    const bytes example = {0x82, 0x08, 0x3D, 0x41, 0x01};
    const bytes abababa = {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41};
    const byte_case cases[] = {
        {"worked example: stops at the end code", example, 5, abababa, 0, 5},
        {"the first flag bit is never looked at", {0x83, 0x08, 0x3D, 0x41, 0x01}, 5, abababa, 0, 5},
        {"size 4: the count stops it, no end code needed", example, 4, abababa, 0, 4},
        {"size 4 of a four-byte file", {0x82, 0x08, 0x3D, 0x41}, 4, abababa, 0, 4},
        {"size 3: the references inside byte 3 are never read", example, 3, {0x41, 0x42}, 0, 3},
        {"size 7: the end code stops it first", example, 7, abababa, 2, 5},
        {"82 02", {0x82, 0x02}, 2, {0x41}, 0, 2},
        {"flag 1 and the one-bit code 0 end the member", {0x82, 0x02, 0x00}, 3, {0x41}, 1, 2},
        {"a reference before any slot exists writes 0xFF", {0x82, 0x0E, 0x00}, 3, {0x41, 0xFF}, 1, 2},
        {"size 0 still takes the first symbol's 9 bits", example, 0, {0x41}, -2, 2},
        {"size 1 reads past its one byte", example, 1, {0x41}, -1, 2},
        {"the file ends before the first byte: nothing", {}, 5, {}, 3, 0},
        {"the file ends after the first byte: the missing bit is a one", {0x82}, 1, {0xC1}, -1, 1},
        // Past the end of the file the symbol in progress is finished with
        // one bits, and decoding stops there: the literal that began in
        // bits 1 to 7 of byte 2 ends in two ones (0xC2), and nothing is
        // decoded from bits the file does not hold.
        {"the file ends inside a symbol: it ends in ones, and decoding stops",
         {0x82, 0x08}, 5, {0x41, 0xC2}, 2, 2},
        {"the file ends between symbols: nothing more", {0x82, 0x08, 0x3D, 0x41}, 5, abababa, 0, 4},
        {"the file ends between symbols, the header claims 2^31 - 1",
         {0x82, 0x08, 0x3D, 0x41}, 0x7FFFFFFFu, abababa, 0x7FFFFFFF - 5, 4},
        {"a size of 2^31 counts as negative", example, 0x80000000u, {0x41}, int64_t(INT32_MIN) - 2, 2},
        {"a size of 2^32 - 1 counts as -1", example, 0xFFFFFFFFu, {0x41}, -3, 2},
    };
    fake_reset();
    for (const byte_case &c : cases) {
        SCOPED_TRACE(c.what);
        decoded r = run_alzw(c.file, c.packed_size);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.crc, crc_of(c.out));
        EXPECT_EQ(r.packed_left, c.packed_left);
        EXPECT_EQ(r.in_pos, c.in_pos);
        EXPECT_EQ(r.console, ".....\b\b\b\b\b");
    }
}

TEST(AlzwDecode, EveryByteGoesThroughTheRunLengthStage)
{
    fake_reset();
    // 'A', 0x90, 0x05 as three flagged literals, then the end code.
    stream s;
    s.first('A');
    s.lit_f(0x90);
    s.lit_f(0x05);
    s.end_f(flagged_width(2));
    bytes f = s.finish();
    decoded r = run_alzw(f, static_cast<uint32_t>(f.size()));
    EXPECT_EQ(r.out, bytes(5, 'A'));
    EXPECT_EQ(r.crc, crc_of(bytes(5, 'A')));

    // A member that starts with a count repeats the previous member's last
    // ordinary byte; the marker left set before the call does not count.
    stream t;
    t.first(0x90);
    t.lit_f(0x04);
    t.end_f(1);
    f = t.finish();
    r = run_alzw(f, static_cast<uint32_t>(f.size()), 'Z');
    EXPECT_EQ(r.out, bytes(3, 'Z'));
    r = run_alzw({0x82, 0x02}, 2, 'Z');
    EXPECT_EQ(r.out, bytes{0x41});
}

// Symbols 2 .. first_ref-1 are literals, first_ref .. last_ref references,
// all flagged: the switch comes at last_ref, with 375 references in the
// window and top_slot at last_ref - 2.
stream switch_prefix(int first_ref, int last_ref, int ref_span)
{
    stream s;
    s.first(letter(0));
    for (int k = 2; k < first_ref; k++)
        s.lit_f(letter(k));
    for (int k = first_ref; k <= last_ref; k++) {
        EXPECT_EQ(s.m.top, k - 2);
        s.ref_f(1 + (k * 7) % ref_span, flagged_width(k - 2));
    }
    return s;
}

decoded decode_whole(const stream &s)
{
    bytes f = s.finish();
    return run_alzw(f, static_cast<uint32_t>(f.size()));
}

TEST(AlzwModes, SwitchAtSlot592KeepsTheWidthAndMovesTheLimit)
{
    fake_reset();
    stream s = switch_prefix(220, 594, 200);
    // The switch sets the limit to 1024 - 256 = 768: slot 593 causes no
    // growth, and the next symbol is a 10-bit code with slot s as s + 256.
    ASSERT_EQ(s.m.top, 593);
    s.ref_u(593, 10);
    s.ref_u(17, 10);
    s.lit_u('Q', 10);
    s.end_u(10);
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
    EXPECT_EQ(r.crc, crc_of(s.m.out));
}

TEST(AlzwModes, SwitchAtSlot800GrowsTheWidthInTheSameStep)
{
    fake_reset();
    stream s = switch_prefix(428, 802, 400);
    // Slot 801 has reached the new limit 768: the width is 11 at once.
    ASSERT_EQ(s.m.top, 801);
    s.lit_u('A', 11); // code 190
    s.ref_u(1, 11);   // code 257
    s.ref_u(801, 11);
    s.end_u(11); // code 256
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
}

TEST(AlzwModes, UnflaggedCodesAtWidth11)
{
    struct code_case {
        unsigned code;
        bytes appended; // beyond the prefix's output; empty for the end
    };
    fake_reset();
    const stream base = switch_prefix(428, 802, 400);
    const bytes slot1 = base.m.string_of(1);
    const code_case cases[] = {{190, {65}}, {256, {}}, {257, slot1}, {0, {0xFF}}, {255, {0x00}}};
    for (const code_case &c : cases) {
        SCOPED_TRACE(c.code);
        stream s = base;
        s.put(c.code, 11);
        s.end_u(11);
        decoded r = decode_whole(s);
        bytes want = base.m.out;
        want.insert(want.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(r.out, want);
    }
}

TEST(AlzwModes, SwitchBackToFlaggedKeepsTheWidth)
{
    fake_reset();
    stream s = switch_prefix(428, 802, 400);
    // Literals until the first reference (symbol 428) leaves the window: at
    // symbol 928 the count falls to 374.
    for (int k = 803; k <= 928; k++)
        s.lit_u(letter(k), unflagged_width(k - 2));
    // Flagged again, limit 2048, width still 11 where 10 bits would hold
    // every slot (top_slot 927).
    ASSERT_EQ(s.m.top, 927);
    ASSERT_EQ(flagged_width(927), 10);
    s.ref_f(900, 11);
    s.lit_f('Q');
    s.ref_f(929, 11);
    s.end_f(11);
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
}

TEST(AlzwModes, FewerThan375ReferencesInEveryWindowStayFlagged)
{
    fake_reset();
    stream s;
    s.first('a');
    // Exactly 374 references in every 500 consecutive symbols after the
    // first; symbol 2 names the undefined slot 1, which counts as one.
    for (int k = 2; k <= 1601; k++) {
        int top = s.m.top;
        if ((k - 2) % 500 < 374)
            s.ref_f(top == 0 ? 1 : 1 + (k * 13) % top, flagged_width(top));
        else
            s.lit_f(letter(k));
    }
    s.end_f(flagged_width(s.m.top));
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
}

TEST(AlzwWidths, FlaggedGrowthUpTo13)
{
    fake_reset();
    stream s;
    s.first('a');
    // One reference in three keeps the mode flagged while the dictionary
    // fills; every reference is read with the width of the table.
    for (int k = 2; k <= SLOTS + 1; k++) {
        int top = s.m.top;
        if (k % 3 == 0 && top > 0)
            s.ref_f(1 + (k * 29) % top, flagged_width(top));
        else
            s.lit_f(letter(k));
    }
    ASSERT_EQ(s.m.top, SLOTS);
    s.end_f(13);
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
}

TEST(AlzwWidths, UnflaggedGrowthAt768And1792And3840)
{
    fake_reset();
    stream s;
    s.first('a');
    s.lit_f('b');
    // 375 references from symbol 3: the switch comes at symbol 377 with
    // top_slot 375 and width 9, and slot 376 grows the width to 10.
    for (int k = 3; k <= 377; k++)
        s.ref_f(1, flagged_width(k - 2));
    for (int k = 378; k <= SLOTS + 1; k++) {
        int top = k - 2;
        s.ref_u(1 + (k * 37) % top, unflagged_width(top));
    }
    ASSERT_EQ(s.m.top, SLOTS);
    s.end_u(13);
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
}

TEST(AlzwRecycling, FirstSearchGoesFullCircleAndTakesTheFirstYoungest)
{
    fake_reset();
    stream s;
    s.first('a');
    for (int k = 2; k <= 6; k++)
        s.lit_f(letter(k));
    // Slots 2 to 5 are used (age 4); every other slot keeps age 2.
    for (int slot = 2; slot <= 5; slot++)
        s.ref_f(slot, flagged_width(s.m.top));
    for (int k = 11; k <= SLOTS + 1; k++)
        s.lit_f(letter(k));
    ASSERT_EQ(s.m.top, SLOTS);
    // The first search visits 2..7935 and then 1, ages all of them, and
    // returns 6, the first with age 2; recycle_pos stays at 1. The next
    // search passes 2..6 again and stops at 7, the first slot left at age 1,
    // and from there each search takes the next slot.
    s.lit_f('X', 6);
    s.lit_f('Y', 7);
    s.ref_f(6, 13, 8);
    s.ref_f(7, 13, 9);
    s.ref_f(8, 13, 10);
    s.ref_f(9, 13, 11);
    s.ref_f(2, 13, 12);
    s.end_f(13);
    decoded r = decode_whole(s);
    EXPECT_EQ(r.out, s.m.out);
}

TEST(AlzwRecycling, SearchRules)
{
    struct search_case {
        const char *what;
        uint16_t pos;
        std::vector<std::pair<int, int>> ages; // slot, age; every other slot 3
        uint16_t chosen;
        uint16_t pos_after;
        std::vector<std::pair<int, int>> ages_after; // spot checks
    };
    const search_case cases[] = {
        {"all equal: full circle, the first after pos", 1, {}, 2, 1, {{2, 2}, {1, 2}, {7935, 2}}},
        {"full circle from elsewhere wraps and ends on pos", 100, {{50, 2}, {200, 2}}, 200, 100, {{50, 1}, {100, 2}}},
        {"the first slot of age 1 ends the search", 1, {{10, 1}, {20, 1}}, 10, 10, {{9, 2}, {10, 0}, {11, 3}, {20, 1}}},
        {"equal ages: the first visited wins", 7000, {{7100, 2}, {7200, 2}, {30, 2}}, 7100, 7000, {{7100, 1}}},
        {"from 7935 the search goes on at 1", 7935, {{1, 1}}, 1, 1, {{1, 0}, {2, 3}, {7935, 3}}},
        {"pos itself is visited last", 5, {{5, 2}}, 5, 5, {{5, 1}, {6, 2}}},
        {"age 4 is passed over for age 3", 1, {{2, 4}, {3, 4}}, 4, 1, {{2, 3}, {4, 2}}},
    };
    for (const search_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> age(SLOTS + 1, 3);
        for (auto [slot, a] : c.ages)
            age[slot] = static_cast<uint8_t>(a);
        uint16_t pos = c.pos;
        EXPECT_EQ(alzw_recycle(&pos, age.data()), c.chosen);
        EXPECT_EQ(pos, c.pos_after);
        for (auto [slot, a] : c.ages_after)
            EXPECT_EQ(age[slot], a) << "slot " << slot;
    }
}

TEST(AlzwRead, ReadsAcrossTheEndOfTheFile)
{
    // One byte, 1010 0101, then the end of the file; each read starts
    // afresh on it.
    struct step {
        bool flagged;
        uint8_t width;
        int16_t symbol;
        int64_t packed_left; // after the read, from 10
    };
    struct read_case {
        const char *what;
        std::vector<step> steps;
    };
    const read_case cases[] = {
        {"a literal that ends within the ones past the end takes as many as it needs",
         {{false, 3, -1 - (255 - 0x5), 9},     // 101, the literal 250
          {true, 8, -1 - 0xFA, 8},             // flag 0, then 1010 and four ones
          {true, 3, ALZW_END, 8}}},             // none left of a real byte: nothing fetched
        {"a code that goes on past a byte beyond the end takes all its ones",
         {{false, 7, 0x25 - ALZW_UNFLAGGED_BASE, 9}, // 010 0101
          {false, 13, static_cast<int16_t>(0xFFFF - ALZW_UNFLAGGED_BASE), 7}, // 1, then every bit
          {false, 1, ALZW_END, 7}}},
        {"so does a flagged one",
         {{false, 7, 0x25 - ALZW_UNFLAGGED_BASE, 9},
          {true, 13, -1, 7}}}, // flag 1, then every bit: the literal 0
        {"a fresh byte is fetched before the flag",
         {{false, 8, 0xA5 - ALZW_UNFLAGGED_BASE, 9},
          {true, 2, ALZW_END, 8}}}, // the fetch finds the end
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_reset();
        fake.files["BITS"].data = {0xA5};
        std::vector<uint8_t> buf(16);
        arc_in.handle = fake_open("BITS");
        bs_init(&arc_in, buf.data(), 16);
        packed_left = 10;
        alzw_bits br{};
        alzw_take(&br);
        for (const step &st : c.steps) {
            EXPECT_EQ(alzw_read(&br, st.flagged, st.width), st.symbol);
            alzw_give(&br);
            EXPECT_EQ(packed_left, st.packed_left);
        }
        plat_close(arc_in.handle);
        arc_in.handle = PLAT_NO_FILE;
    }
}

// A linear chain 7935 -> 7934 -> ... -> 1 -> 'r'.
void make_chain(alzw_tables *t)
{
    for (int n = 1; n <= SLOTS; n++) {
        t->prefix[n] = static_cast<int16_t>(n == 1 ? -1 - 'r' : n - 1);
        t->suffix[n] = static_cast<uint8_t>(n);
        t->age[n] = ALZW_AGE_NEW;
    }
}

TEST(AlzwCollect, ChainLimits)
{
    static alzw_tables t;
    uint8_t root = 0;
    uint64_t head = 0;

    make_chain(&t);
    ASSERT_EQ(alzw_collect(&t, SLOTS, SLOTS, &root, &head), SLOTS) << "the longest valid string";
    EXPECT_EQ(root, 'r');
    EXPECT_EQ(t.stack[SLOTS], static_cast<uint8_t>(SLOTS));
    EXPECT_EQ(t.stack[1], 1);
    EXPECT_EQ(t.age[1], ALZW_AGE_USED);
    EXPECT_EQ(head, 0x0706050403020172u) << "a long string's head is its first eight bytes";

    make_chain(&t);
    t.prefix[1] = SLOTS;
    EXPECT_EQ(alzw_collect(&t, SLOTS, SLOTS, &root, &head), ALZW_DAMAGED) << "a loop";
    t.prefix[1] = 3;
    EXPECT_EQ(alzw_collect(&t, 3, SLOTS, &root, &head), ALZW_DAMAGED) << "a short loop";

    make_chain(&t);
    t.prefix[5] = 8000;
    EXPECT_EQ(alzw_collect(&t, 9, SLOTS, &root, &head), ALZW_DAMAGED) << "leaves 1..7935";
    EXPECT_EQ(alzw_collect(&t, 4, SLOTS, &root, &head), 4) << "below the damage";
    EXPECT_EQ(head, 0x0403020172u) << "a short string's head is the whole string";

    make_chain(&t);
    t.prefix[50] = 101;
    t.prefix[101] = -1 - 's';
    EXPECT_EQ(alzw_collect(&t, 100, 100, &root, &head), ALZW_DAMAGED) << "reaches a slot above top_slot";
    EXPECT_EQ(alzw_collect(&t, 100, 101, &root, &head), 52) << "the same once it is defined";
    EXPECT_EQ(root, 's');

    // Only reads past the end of the file make a prefix below -256; its
    // root is the low byte of the complement, as for any literal.
    make_chain(&t);
    t.prefix[1] = -257;
    EXPECT_EQ(alzw_collect(&t, 2, SLOTS, &root, &head), 2);
    EXPECT_EQ(root, 0x00);
}

// Damaged streams: decoding ends at the damaged symbol, nothing of its
// string is written, nothing more is read, the meter is finished and the
// CRC is that of what was written.
void expect_damage_stop(const stream &s, const bytes &good, int64_t fetched_at_damage)
{
    bytes f = s.finish();
    decoded r = run_alzw(f, static_cast<uint32_t>(f.size()));
    EXPECT_EQ(r.out.size(), good.size());
    EXPECT_TRUE(r.out == good);
    EXPECT_EQ(r.crc, crc_of(good));
    EXPECT_EQ(r.in_pos, fetched_at_damage);
    EXPECT_EQ(r.packed_left, static_cast<int64_t>(f.size()) - fetched_at_damage);
    EXPECT_EQ(read_meter(r.console).cursor, 0);
}

// Each case writes the stream up to the damaged symbol (build), which then
// names `code` at `width` bits, flagged or not; a literal 'z' (to
// `z_entry`, 0: the next free slot) and the end code follow, which the
// decoder must never reach.
struct damage_case {
    const char *what;
    void (*build)(stream *s);
    bool flagged;
    unsigned code;
    int width;
    int z_entry;
};

TEST(AlzwDamage, DecodingStopsAtTheDamagedSymbol)
{
    const damage_case cases[] = {
        {"a self-loop before the dictionary is full",
         [](stream *s) {
             s->first('a');
             for (int k = 2; k <= 21; k++)
                 s->lit_f(letter(k));
             // Slot 22 is named two symbols before it exists: the entry
             // that then goes to it gets itself as prefix.
             s->ref_f(22, 5);
             s->lit_f('q');
         },
         true, 22, 5, 0},
        {"a chain through a slot not yet defined",
         [](stream *s) {
             s->first('a');
             for (int k = 2; k <= 131; k++)
                 s->lit_f(letter(k));
             ASSERT_EQ(s->m.top, 130);
             s->ref_f(250, 8); // not damage: one 0xFF
             s->lit_f('q');    // slot 132 = (slot 250, 'q')
         },
         true, 132, 8, 0},
        {"a chain that leaves the slot range after recycling",
         [](stream *s) {
             s->first('a');
             for (int k = 2; k <= SLOTS + 1; k++)
                 s->lit_f(letter(k));
             ASSERT_EQ(s->m.top, SLOTS);
             // With every age 2 the searches return 2 and then 3. Slot 8000
             // is above every slot: naming it writes 0xFF, and the next
             // entry, in slot 3, takes it as prefix.
             s->ref_f(8000, 13, 2);
             s->lit_f('q', 3);
         },
         true, 3, 13, 4},
        {"a loop through a recycled slot",
         [](stream *s) {
             s->first('a');
             s->lit_f('b');
             // Each symbol names the newest slot, so slot n extends slot
             // n - 2 and every slot is used after it is made: when the
             // dictionary first fills, all ages are 4. The first search then
             // returns slot 2, the bottom of the even chain, and gives it
             // the top of that chain (7934) as prefix.
             for (int k = 3; k <= 377; k++)
                 s->ref_f(k - 2, flagged_width(k - 2));
             for (int k = 378; k <= SLOTS + 1; k++)
                 s->ref_u(k - 2, unflagged_width(k - 2));
             s->ref_u(SLOTS, 13, 2);
         },
         false, SLOTS - 1 + 256, 13, 3},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_reset();
        stream s;
        c.build(&s);
        if (::testing::Test::HasFatalFailure())
            return;
        const bytes good = s.m.out;
        if (c.flagged)
            s.put(1, 1);
        s.put(c.code, c.width);
        const int64_t at = s.fetched();
        if (c.flagged) {
            s.lit_f('z', c.z_entry);
            s.end_f(c.width);
        } else {
            s.lit_u('z', c.width, c.z_entry);
            s.end_u(c.width);
        }
        expect_damage_stop(s, good, at);
    }
}

} // namespace
