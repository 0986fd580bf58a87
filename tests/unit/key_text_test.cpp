// normalize_key_text: narrow stretches, escapes, gaiji, dropped tags, and
// the 255-byte cut at a whole piece.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "index/index.h"
#include "unit/index_fixture.h"

namespace {

using e2e::repeat;

std::string normalize(const std::string& raw)
{
    char out[KEY_TEXT_SIZE];
    normalize_key_text(out, raw.c_str());
    return out;
}

TEST(NormalizeKeyText, Table)
{
    g_run = RunContext{};
    test::set_index_gaiji_numbering();
    struct Case {
        std::string raw;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"かなＡ", "かなＡ"},
        {"<1F04>ＡＢ<1F05>", "AB"},
        {"<1F04>ａ１ｚ<1F05>Ａ", "a1zＡ"},
        {"<1F04>＆<1F05>＆", "&amp;＆"},
        {"<1F04>“”‘’＜＞<1F05>", "&quot;&quot;&apos;&apos;&lt;&gt;"},
        // The bar would end the key field of the index line.
        {"<1F04>Ａ｜Ｂ∥<1F05>｜", "A&#x7C;B&#x7C;｜"},
        {"<1F04>かな<1F05>", "かな"},
        {"<1F06>見<1F41><1F09>出し", "見出し"},
        {"<A121>あ<a17e>", "&#xE000;あ&#xE05D;"},
        {"<1F04><A123><1F05><A123>", "&#xE005;&#xE002;"},
        {"<A021>", "&#xA0;&#x21;"},
        // Cut ends: a tag short of six bytes and a lone lead byte vanish,
        // a lone ASCII byte stays.
        {"あ<1F0", "あ"},
        {"あ\x82", "あ"},
        {"あx", "あx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize(c.raw), c.expected) << c.raw;
}

TEST(NormalizeKeyText, EveryCallStartsWide)
{
    EXPECT_EQ(normalize("<1F04>"), "");
    EXPECT_EQ(normalize("Ａ"), "Ａ");
}

TEST(NormalizeKeyText, LongResultsAreCutAtAWholePiece)
{
    g_run = RunContext{};
    test::set_index_gaiji_numbering();
    std::string kana254 = repeat("あ", 127);
    struct Case {
        std::string raw;
        std::string expected;
    } cases[] = {
        {kana254 + "x", kana254 + "x"},  // 255 bytes fit
        {kana254 + "い", kana254},
        {"<1F04>" + repeat("Ａ", 252) + "＆", repeat("A", 252)},
        {repeat("あ", 124) + "<A121>", repeat("あ", 124)},
        {repeat("あ", 124) + "<A121>x", repeat("あ", 124)},  // nothing after the cut
        // The raw text may be longer as long as the result fits.
        {repeat("<1F06>", 100) + "あ", "あ"},
    };
    for (const Case& c : cases) {
        std::string got = normalize(c.raw);
        EXPECT_LE(got.size(), 255u);
        EXPECT_EQ(got, c.expected) << c.raw;
    }
}

}  // namespace
