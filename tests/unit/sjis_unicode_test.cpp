// Shift_JIS to Unicode: which charset wins where, and the bytes that
// decode to nothing.
#include <gtest/gtest.h>

#include <string>

#include "sjis/sjis_unicode.h"

namespace {

struct DecodeCase {
    const char* bytes;
    size_t available;
    int length;
    int count;
    uint32_t first;
    uint32_t second;
};

TEST(SjisDecode, CharsetsAndUndecodableBytes)
{
    const DecodeCase cases[] = {
        {"A", 1, 1, 1, 0x41, 0},
        {"\x5C", 1, 1, 1, 0x5C, 0},            // CP932: backslash, not yen
        {"\x7E", 1, 1, 1, 0x7E, 0},
        {"\xB1", 1, 1, 1, 0xFF71, 0},          // half-width katakana
        {"\x82\xA0", 2, 2, 1, 0x3042, 0},      // あ
        {"\x83\x94", 2, 2, 1, 0x30F4, 0},      // ヴ
        {"\x81\x60", 2, 2, 1, 0xFF5E, 0},      // CP932's wave dash wins
        {"\xED\x40", 2, 2, 1, 0x7E8A, 0},      // CP932's NEC-selected kanji win
        {"\x85\x40", 2, 2, 1, 0x20AC, 0},      // open in CP932: JIS X 0213
        {"\x82\xF5", 2, 2, 2, 0x304B, 0x309A}, // か with semi-voiced mark
        {"\xF0\x40", 2, 2, 1, 0x20089, 0},     // user-defined in CP932: JIS X 0213 plane 2
        {"\x82", 1, 1, 0, 0, 0},               // lead byte at the end
        {"\x82<", 2, 1, 0, 0, 0},              // no trail byte: "<" stays a character
        {"\x82\x7F", 2, 1, 0, 0, 0},
        {"\x80", 1, 1, 0, 0, 0},
        {"\xA0", 1, 1, 0, 0, 0},
        {"\xFD\x40", 2, 1, 0, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SjisChar got = sjis_decode((const unsigned char*)c.bytes, c.available);
        SCOPED_TRACE(testing::Message() << std::hex << (unsigned)(unsigned char)c.bytes[0]);
        EXPECT_EQ(got.length, c.length);
        ASSERT_EQ(got.count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(got.point[0], c.first);
        }
        if (c.count > 1) {
            EXPECT_EQ(got.point[1], c.second);
        }
    }
}

// The quick table of sjis_to_utf8 must say for every byte pair what
// sjis_decode says, taken bytes included.
TEST(SjisToUtf8, AgreesWithTheDecoderOnEveryPair)
{
    int differences = 0;
    for (int first = 0; first < 256; first++) {
        for (int second = 0; second < 256; second++) {
            const unsigned char bytes[2] = {(unsigned char)first, (unsigned char)second};
            for (size_t available = 1; available <= 2; available++) {
                SjisChar c = sjis_decode(bytes, available);
                std::string expected;
                for (int i = 0; i < c.count; i++) {
                    char utf8[4];
                    expected.append(utf8, (size_t)utf8_encode(c.point[i], utf8));
                }
                char out[8];
                int taken;
                int length = sjis_to_utf8(bytes, available, out, &taken);
                if (taken != c.length || std::string(out, (size_t)length) != expected)
                    differences++;
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(Utf8Decode, CharactersAndBrokenSequences)
{
    struct Case {
        const char* text;
        uint32_t point;
        int length;
    } cases[] = {
        {"A", 0x41, 1},
        {"\xE3\x81\x82", 0x3042, 3},
        {"\xF0\xA0\x82\x89", 0x20089, 4},
        {"\x82", 0xFFFD, 1},          // a continuation byte alone
        {"\xE3\x81", 0xFFFD, 1},      // cut by the terminator
    };
    for (const Case& c : cases) {
        int length;
        EXPECT_EQ(utf8_decode((const unsigned char*)c.text, &length), c.point) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(Utf8Encode, LengthsAndCodePointsUtf8CannotCarry)
{
    struct Case {
        uint32_t point;
        const char* expected;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x3042, "\xE3\x81\x82"},
        {0x20089, "\xF0\xA0\x82\x89"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        char out[4];
        int length = utf8_encode(c.point, out);
        EXPECT_EQ(std::string(out, (size_t)length), c.expected) << std::hex << c.point;
    }
}

}  // namespace

TEST(Utf8CopyCut, EndsBeforeACharacterThatDoesNotFitWhole)
{
    struct Case {
        const char* text;
        size_t size;
        const char* expected;
    } cases[] = {
        {"abc", 8, "abc"},                               // fits
        {"abcdef", 4, "abc"},                            // ASCII cut anywhere
        {"a\xE3\x81\x82\xE3\x81\x84", 7, "a\xE3\x81\x82"},  // あ fits, い does not
        {"a\xE3\x81\x82\xE3\x81\x84", 5, "a\xE3\x81\x82"},  // room for あ exactly
        {"a\xE3\x81\x82", 4, "a"},                       // あ not cut in two
        {"\xF0\xA0\x82\x89z", 4, ""},                    // nothing whole fits
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        memset(out, 'x', sizeof out);
        size_t copied = utf8_copy_cut(out, c.size, c.text, strlen(c.text));
        EXPECT_STREQ(out, c.expected) << c.text << " in " << c.size;
        EXPECT_EQ(copied, strlen(c.expected));
    }
}
