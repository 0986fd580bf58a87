// Number fields read as the scanf conversions "%x" and "%d" read them in
// the C locale (checked against sscanf itself), and fixed-width hex
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "sjis/number_fields.h"

namespace {

// Texts where the reading of a number turns: white space, signs, the
// "0x" prefix, overflow, bytes that end a number.
const char* const SEED_TEXTS[] = {
    "1a3|", "1A3F:", "000001A3|", " \t\n\v\f\r7]", "+10", "-1", "-0", "0x1f|", "0X1F|",
    "-0x10", "0x|", "0xg", "0x0x1", "00x5", "FFFFFFFFFFFFFFFF", "0000000000000000000012",
    "10000000000000000", "-10000000000000000", "", " |", "-", "+x1", "x1", "g", "\xA0" "1",
    "12]", " \t+3]", "99999999999999999999]", "0x3]", "]", "-]",
};

// Texts made of the bytes that matter to a number field, of up to 20
// bytes (long enough to overflow 64 bits), from a fixed seed.
std::vector<std::string> generated_texts()
{
    static const char BYTES[] = " \t\n\v\f\r+-0xX19aAfFgG|:]\xA0";
    std::vector<std::string> texts(std::begin(SEED_TEXTS), std::end(SEED_TEXTS));
    uint32_t state = 12345;
    for (int i = 0; i < 200000; i++) {
        state = state * 1103515245u + 12345u;
        size_t length = (state >> 16) % 21;
        std::string text;
        for (size_t k = 0; k < length; k++) {
            state = state * 1103515245u + 12345u;
            text += BYTES[(state >> 16) % (sizeof BYTES - 1)];
        }
        texts.push_back(text);
    }
    return texts;
}

// The hand-written readers against the C library's own sscanf: the same
// texts accepted, the same value stored, the same bytes taken.
TEST(ScanHexNumber, ReadsWhatSscanfReads)
{
    for (const std::string& text : generated_texts()) {
        unsigned long long expected = 0;
        int taken = -1;
        bool read = sscanf(text.c_str(), "%llx%n", &expected, &taken) == 1;
        uint64_t value = 12345;
        const char* end = sjis_scan_hex_number(text.c_str(), &value);
        if (!read) {
            EXPECT_EQ(end, nullptr) << text;
            EXPECT_EQ(value, 12345u) << text << ": nothing stored";
            continue;
        }
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(value, (uint64_t)expected) << text;
        EXPECT_EQ(end - text.c_str(), taken) << text;
    }
}

TEST(SkipDecimalNumber, ReadsWhatSscanfReads)
{
    for (const std::string& text : generated_texts()) {
        int value;
        int taken = -1;
        bool read = sscanf(text.c_str(), "%d%n", &value, &taken) == 1;
        const char* end = sjis_skip_decimal_number(text.c_str());
        if (!read) {
            EXPECT_EQ(end, nullptr) << text;
            continue;
        }
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(end - text.c_str(), taken) << text;
    }
}

TEST(WriteHex, FixedAndMinimumWidths)
{
    char out[16];
    EXPECT_EQ(std::string(out, sjis_write_hex_digits(out, 0x1A3, 8) - out), "000001A3");
    EXPECT_EQ(std::string(out, sjis_write_hex_digits(out, 0x12345, 4) - out), "2345");
    EXPECT_EQ(std::string(out, sjis_write_hex_number(out, 0x3, 2, false) - out), "03");
    EXPECT_EQ(std::string(out, sjis_write_hex_number(out, 0x1AB, 2, false) - out), "1ab");
    EXPECT_EQ(std::string(out, sjis_write_hex_number(out, 0xE000, 4, true) - out), "E000");
    EXPECT_EQ(std::string(out, sjis_write_hex_number(out, 0, 1, true) - out), "0");
    EXPECT_EQ(std::string(out, sjis_write_hex_number(out, 0xFFFFFFF0u, 4, true) - out), "FFFFFFF0");
}

}  // namespace
