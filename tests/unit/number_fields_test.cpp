// Number fields read as the scanf conversions "%x" and "%d" read them in
// the C locale, and fixed-width hex written.
#include <gtest/gtest.h>

#include <string>

#include "sjis/number_fields.h"

namespace {

TEST(ScanHexNumber, ReadsWhatPercentXReads)
{
    struct Case {
        const char* text;
        bool read;
        uint64_t value;
        const char* rest;  // what follows the number
    } cases[] = {
        {"1a3|", true, 0x1A3, "|"},
        {"1A3F:", true, 0x1A3F, ":"},
        {"000001A3|", true, 0x1A3, "|"},
        {" \t\n\v\f\r7]", true, 7, "]"},  // every C white-space byte
        {"+10", true, 0x10, ""},
        {"-1", true, UINT64_MAX, ""},      // negated modulo 2^64
        {"-0", true, 0, ""},
        {"0x1f|", true, 0x1F, "|"},
        {"0X1F|", true, 0x1F, "|"},
        {"-0x10", true, (uint64_t)0 - 0x10, ""},
        {"0x|", true, 0, "|"},             // the "0" alone is the number
        {"0xg", true, 0, "g"},
        {"0x0x1", true, 0, "x1"},
        {"00x5", true, 0, "x5"},           // only a first "0" takes an "x"
        {"FFFFFFFFFFFFFFFF", true, UINT64_MAX, ""},
        {"0000000000000000000012", true, 0x12, ""},  // leading zeros do not overflow
        {"10000000000000000", true, UINT64_MAX, ""},  // 17 digits: held at the limit
        {"-10000000000000000", true, UINT64_MAX, ""},
        {"", false, 0, NULL},
        {" |", false, 0, NULL},
        {"-", false, 0, NULL},
        {"+x1", false, 0, NULL},
        {"x1", false, 0, NULL},
        {"g", false, 0, NULL},
        {"\xA0" "1", false, 0, NULL},      // not C white space
    };
    for (const Case& c : cases) {
        uint64_t value = 12345;
        const char* end = sjis_scan_hex_number(c.text, &value);
        if (!c.read) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(value, 12345u) << c.text << ": nothing stored";
            continue;
        }
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_STREQ(end, c.rest) << c.text;
    }
}

TEST(SkipDecimalNumber, ReadsWhatPercentDReads)
{
    struct Case {
        const char* text;
        const char* rest;  // NULL: no number
    } cases[] = {
        {"12]", "]"},
        {" \t+3]", "]"},
        {"-0]", "]"},
        {"99999999999999999999]", "]"},  // the value is not kept
        {"0x3]", "x3]"},
        {"]", NULL},
        {"-]", NULL},
        {"", NULL},
    };
    for (const Case& c : cases) {
        const char* end = sjis_skip_decimal_number(c.text);
        if (c.rest == NULL)
            EXPECT_EQ(end, nullptr) << c.text;
        else
            EXPECT_STREQ(end, c.rest) << c.text;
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
