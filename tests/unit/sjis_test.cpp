// The Shift_JIS toolkit: tables of the cases that catch faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sjis/sjis.h"

namespace {

// Pins down how the byte-level functions of sjis.h walk NUL-terminated Shift_JIS text. Two risks
// run through the cases: a trail byte that equals an ASCII character, such as the "]" in ゾ, and a
// lead byte cut off by the terminator. Functions that return a pointer are checked by its offset
// from the start of the input, so a step of the wrong width shows up as a wrong offset. The tests
// share no state and can run in any order.
TEST(HexPair, ValuesAndInvalidBytes)
{
    // The two digits fail differently: a bad first digit counts as 0 and the second is kept ("G5"
    // gives 5), while a bad or absent second digit makes the whole result 0 ("5G" and "5").
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"A1", 0xA1}, {"a1", 0xA1}, {"7E", 0x7E}, {"00", 0}, {"fF", 0xFF},
        {"G5", 5},    {"5G", 0},    {"", 0},      {"5", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sjis_hex_pair(c.text), c.expected) << c.text;
}

TEST(HexPair, TerminatorFirstReadsNothingMore)
{
    // Since a bad first digit counts as 0, code that read on past the terminator would return 7
    // here.
    char text[2] = {'\0', '7'};
    EXPECT_EQ(sjis_hex_pair(text), 0);
}

TEST(SkipBlanks, SkipsSpacesAndTabsOnly)
{
    // The stop is at the CR, index 3. The ideographic space 0x81 0x40 below is no blank either.
    const char* text = " \t \r\nx";
    EXPECT_EQ(sjis_skip_blanks(text), text + 3);
    const char* blanks = "  ";
    EXPECT_EQ(sjis_skip_blanks(blanks), blanks + 2);
    const char* ideographic = "\x81\x40x";
    EXPECT_EQ(sjis_skip_blanks(ideographic), ideographic);
}

TEST(FindCharAfter, ComparesFirstBytesOnly)
{
    const char* zo = "\x83\x5D";  // ゾ: its trail byte is "]"
    EXPECT_EQ(sjis_find_char_after(zo, ']'), zo + 2);
    // The literal is split because a hex escape takes in all hex digits that follow, so "ab" would
    // become part of it. The match is at index 4, after ゾ and "ab", and the result is one past it.
    // Without a match the result is the terminator.
    const char* later = "\x83\x5D" "ab]c";
    EXPECT_EQ(sjis_find_char_after(later, ']'), later + 5);
    const char* absent = "abc";
    EXPECT_EQ(sjis_find_char_after(absent, '='), absent + 3);
    const char* key = "KEY=value";
    EXPECT_EQ(sjis_find_char_after(key, '='), key + 4);
}

TEST(FindCharAfter, LoneLeadByteStopsAtTheTerminator)
{
    // Taking the NUL as the trail byte of 0x82 would step over the end and find the "]" behind it,
    // giving text + 4.
    char text[4] = {'a', '\x82', '\0', ']'};
    EXPECT_EQ(sjis_find_char_after(text, ']'), text + 2);
}

TEST(SkipPast, FoundAbsentAndAtTheEnd)
{
    const char* text = "ab<1F62>[1:2]";
    EXPECT_EQ(sjis_skip_past(text, "<1F62>"), text + 8);
    EXPECT_EQ(sjis_skip_past(text, "<1F15>"), text + strlen(text));
    const char* at_end = "ab<1F62>";
    EXPECT_EQ(sjis_skip_past(at_end, "<1F62>"), at_end + 8);
}

TEST(AppendText, CopiesWithoutTerminator)
{
    char buffer[8] = "xxxxxxx";
    // Appending nothing must leave the first x in place, which shows that no terminator is
    // written; the caller has to add one.
    EXPECT_EQ(sjis_append_text(buffer, ""), buffer);
    EXPECT_EQ(buffer[0], 'x');
    char* end = sjis_append_text(buffer, "ab");
    EXPECT_EQ(end, buffer + 2);
    EXPECT_EQ(std::string(buffer, 4), "abxx");
    const char* abc = "abc";
    EXPECT_EQ(sjis_text_end(abc), abc + 3);
}

TEST(FullwidthToAscii, Table)
{
    // The raw byte pairs sit just outside the mapped ranges: 0x82 0x4E comes right before ０ and
    // 0x82 0x59 right after ９, and likewise around Ａ to Ｚ and ａ to ｚ. The Japanese literals must
    // be compiled to Shift_JIS bytes for the cases to hold.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"０", 0x30},     {"９", 0x39},       {"Ａ", 0x41},       {"Ｚ", 0x5A},
        {"ａ", 0x61},     {"ｚ", 0x7A},       {"ぁ", -1},         {"￥", 0x5C},
        {"【", -1},       {"漢", -1},         {"a", -1},          {"\x81\x40", 0x20},
        {"，", 0x2C},     {"．", 0x2E},       {"、", -1},         {"。", -1},
        {"＆", 0x26},     {"＜", 0x3C},       {"＞", 0x3E},       {"“", 0x22},
        {"”", 0x22},      {"‘", 0x27},        {"’", 0x27},        {"＠", 0x40},
        {"\x81\x3F", -1}, {"\x81\x98", -1},   {"\x82\x4E", -1},   {"\x82\x59", -1},
        {"\x82\x5F", -1}, {"\x82\x7A", -1},   {"\x82\x80", -1},   {"\x82\x9B", -1},
        {"～", 0x7E},     {"￣", 0x7E},       {"｜", 0x7C},       {"∥", 0x7C},
        {"〔", 0x5B},     {"〕", 0x5D},       {"－", 0x2D},       {"ー", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sjis_fullwidth_to_ascii(c.text), c.expected) << std::hex
            << (unsigned)(unsigned char)c.text[0] << (unsigned)(unsigned char)c.text[1];
}

TEST(FullwidthToAscii, PunctuationTableHasThirtyNineMappings)
{
    int mapped = 0;
    // The range ends where the table above expects the 0x81 row to stop mapping, 0x3F and 0x98
    // being -1. The count catches an entry lost or added that no single case names.
    for (int trail = 0x40; trail <= 0x97; trail++) {
        char pair[3] = {'\x81', (char)trail, '\0'};
        if (sjis_fullwidth_to_ascii(pair) != -1)
            mapped++;
    }
    EXPECT_EQ(mapped, 39);
}

TEST(CopyUntil, StopsAtStopCrLfOrTerminator)
{
    char dest[64];
    const char* key = "BASEPATH=out";
    EXPECT_EQ(sjis_copy_until_any(key, dest, " \t=#"), key + 8);
    EXPECT_STREQ(dest, "BASEPATH");

    const char* line = "no stop here\r\n";
    EXPECT_EQ(sjis_copy_until_char(line, dest, '['), line + 12);
    EXPECT_STREQ(dest, "no stop here");

    const char* zo = "\x83\x5D|x";  // ゾ, trail byte "]"... and "|" after it
    // The "]" inside ゾ is no stop, so the copy runs to the terminator at index 4. With "|" as the
    // stop it ends at index 2, and the stop itself is not copied.
    EXPECT_EQ(sjis_copy_until_char(zo, dest, ']'), zo + 4);
    EXPECT_STREQ(dest, "\x83\x5D|x");
    EXPECT_EQ(sjis_copy_until_char(zo, dest, '|'), zo + 2);
    EXPECT_STREQ(dest, "\x83\x5D");

    const char* bracket = "\x83\x5C\x83\x5D[1]";  // ソゾ[
    EXPECT_EQ(sjis_copy_until_char(bracket, dest, '['), bracket + 4);
    EXPECT_STREQ(dest, "\x83\x5C\x83\x5D");
}

TEST(CopyUntil, LoneLeadByteIsCopiedAndTheCopyEnds)
{
    char text[4] = {'a', '\x82', '\0', 'z'};
    char dest[8];
    // The fill of x proves that the copy itself wrote the NUL at dest[2]. The comparison needs
    // explicit lengths because a C string comparison would end at that NUL.
    memset(dest, 'x', sizeof dest);
    EXPECT_EQ(sjis_copy_until_char(text, dest, '|'), text + 2);
    EXPECT_EQ(std::string(dest, 3), std::string("a\x82\0", 3));
}

TEST(IsAllKana, Table)
{
    // Empty text counts as all kana. The Greek letter shares the lead byte 0x83 with katakana, so
    // the lead byte alone can't decide, and a lead byte without its trail gives 0.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"", 1},         {"あいう", 1},   {"アイウ", 1},    {"ラーメン", 1}, {"ヴ", 1},
        {"ヶ", 1},       {"ぁん", 1},     {"あa", 0},       {"a", 0},        {"あ\x81\x40", 0},
        {"漢字", 0},     {"Α", 0},        {"あ、", 0},      {"\x82", 0},     {"あ\x83", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sjis_is_all_kana(c.text), c.expected) << c.text;
}

TEST(PrefixesAndTags, StopAtTheTerminator)
{
    EXPECT_TRUE(sjis_starts_with("<fontSet start=", "<fontSet"));
    EXPECT_TRUE(sjis_starts_with("ID=", ""));
    EXPECT_FALSE(sjis_starts_with("ID", "ID="));
    EXPECT_FALSE(sjis_starts_with("", "ID="));

    EXPECT_TRUE(sjis_begins_tag("<1F41><0001>", "<1F41>"));
    EXPECT_FALSE(sjis_begins_tag("<1f41>", "<1F41>"));
    // The terminator stands where the tag has its "4", so the comparison has to fail there,
    // whatever follows.
    char cut[8] = {'<', '1', 'F', '\0', '4', '1', '>', '\0'};
    EXPECT_FALSE(sjis_begins_tag(cut, "<1F41>"));
}

TEST(CharLength, LeadBytesTakeTheirTrail)
{
    EXPECT_EQ(sjis_char_length("a"), 1);
    EXPECT_EQ(sjis_char_length("\x83\x5D"), 2);
    EXPECT_EQ(sjis_char_length("\xA1x"), 2);  // every byte from 0x80 leads
    // A length of 1 lets a caller that adds it to its pointer land on the terminator and not
    // beyond it.
    EXPECT_EQ(sjis_char_length("\x82"), 1);    // cut off by the terminator
}

}  // namespace
