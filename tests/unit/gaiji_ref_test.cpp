// gaiji_char_ref: the code point of a gaiji tag under a given numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dictbake.h"
#include "gaiji/gaiji.h"

namespace {

struct RefCase {
    const char* tag;
    bool narrow;
    int32_t first_code_point;  // of the set the flag selects
    int32_t start_row;
    int32_t start_cell;
    const char* expected;
};

// The other set gets numbers that would give a visibly wrong result.
void set_numbering(const RefCase& c)
{
    g_run = RunContext{};
    GaijiNumbering* n = &g_run.gaiji;
    n->full_first_code_point = c.narrow ? 0x1000 : c.first_code_point;
    n->full_dump_start_row = c.narrow ? 0x30 : c.start_row;
    n->full_dump_start_cell = c.narrow ? 0x30 : c.start_cell;
    n->half_first_code_point = c.narrow ? c.first_code_point : 0x1000;
    n->half_dump_start_row = c.narrow ? c.start_row : 0x30;
    n->half_dump_start_cell = c.narrow ? c.start_cell : 0x30;
}

TEST(GaijiCharRef, CodePointsFollowTheDumpNumbering)
{
    const RefCase cases[] = {
        {"<A121>", false, 0xE000, 0xA1, 0x21, "&#xE000;"},
        {"A121>", false, 0xE000, 0xA1, 0x21, "&#xE000;"},
        {"<a121>", false, 0xE000, 0xA1, 0x21, "&#xE000;"},
        {"<A17E>", false, 0xE000, 0xA1, 0x21, "&#xE05D;"},
        {"<A17e>", false, 0xE000, 0xA1, 0x21, "&#xE05D;"},
        {"<A221>", false, 0xE000, 0xA1, 0x21, "&#xE05E;"},
        {"<B07E>", false, 0xE000, 0xB0, 0x21, "&#xE05D;"},
        {"<B121>", false, 0xE000, 0xB0, 0x21, "&#xE05E;"},
        {"<A121>", true, 0xE003, 0xA1, 0x21, "&#xE003;"},
        {"<A123>", true, 0xE003, 0xA1, 0x21, "&#xE005;"},
        // After U+F8FF the code points go on at U+F0000: the 6,401st gaiji.
        {"<E528>", false, 0xE000, 0xA1, 0x21, "&#xF8FF;"},
        {"<E529>", false, 0xE000, 0xA1, 0x21, "&#xF0000;"},
        {"<A123>", true, 0xF8FE, 0xA1, 0x21, "&#xF0000;"},
        {"<A122>", true, 0xF0258, 0xA1, 0x21, "&#xF0259;"},
        // Below the start code the formula still gives a number.
        {"<B021>", false, 0xE000, 0xB0, 0x22, "&#xDFFF;"},
        // Rows below 0xA1 are no gaiji: one reference per byte.
        {"<A021>", false, 0xE000, 0xA1, 0x21, "&#xA0;&#x21;"},
        {"<A021>", true, 0xE003, 0xA1, 0x21, "&#xA0;&#x21;"},
        {"a07f", false, 0xE000, 0xA1, 0x21, "&#xA0;&#x7F;"},
        // A tag cut by the end of the text is read only up to its end.
        {"<A1", false, 0xE000, 0xA1, 0x21, "&#xDFDF;"},
        {"<A", false, 0xE000, 0xA1, 0x21, "&#x00;&#x00;"},
        {"<", false, 0xE000, 0xA1, 0x21, "&#x00;&#x00;"},
    };
    for (const RefCase& c : cases) {
        set_numbering(c);
        // An exact-size copy, so that reading past the text is caught.
        size_t size = strlen(c.tag) + 1;
        std::unique_ptr<char[]> tag(new char[size]);
        memcpy(tag.get(), c.tag, size);
        char ref[GAIJI_REF_SIZE];
        EXPECT_EQ(gaiji_char_ref(tag.get(), c.narrow, ref), strlen(c.expected))
            << c.tag << (c.narrow ? " narrow" : "");
        EXPECT_STREQ(ref, c.expected) << c.tag << (c.narrow ? " narrow" : "");
    }
}

}  // namespace
