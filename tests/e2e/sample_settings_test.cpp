// The sample dictbake.ini of the release packages (packaging/dictbake.ini,
// kept in UTF-8 and shipped in Shift_JIS) is a good settings file.
#include <gtest/gtest.h>

#include <string>

#include <iconv.h>

#include "e2e/harness.h"

namespace {

// text converted from UTF-8 to Shift_JIS, as the packages ship it.
std::string to_shift_jis(const std::string& text)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == (iconv_t)-1)
        return "";
    std::string out(text.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* to = &out[0];
    size_t to_left = out.size();
    size_t done = iconv(converter, &in, &in_left, &to, &to_left);
    iconv_close(converter);
    if (done == (size_t)-1)
        return "";
    out.resize(out.size() - to_left);
    return out;
}

TEST(SampleSettings, EveryLineIsGood)
{
    std::string sample =
        e2e::read_file(std::string(DICTBAKE_SOURCE_DIR) + "/packaging/dictbake.ini");
    ASSERT_FALSE(sample.empty());
    std::string settings = to_shift_jis(sample);
    ASSERT_FALSE(settings.empty()) << "the sample converts to Shift_JIS";

    e2e::Book book;
    book.write("dictbake.ini", settings);
    e2e::RunResult r = book.run();
    const std::string s = e2e::sep();
    std::string echo = "変換設定は以下のとおりです\n"
                       "  BASEPATH = output" + s + "\n"
                       "  OUTPATH = book" + s + "\n"
                       "  SORTCMD = \n"
                       "  AUTOKANA = 0\n"
                       "  EBTYPE = 0\n"
                       "  BOOKTITLE = 見本辞典\n"
                       "  BOOKTYPE = 国語辞典\n"
                       "  BOOKDIR = SAMPLE\n"
                       "  生成されるHTMLファイル = SAMPLE.html\n"
                       "  生成されるPKSファイル = SAMPLE.pks\n"
                       "基準ディレクトリ output を新規作成しました\n"
                       "出力先ディレクトリ book を新規作成しました\n";
    EXPECT_NE(r.console.find(e2e::text(echo)), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("設定ファイルに不正な行"), std::string::npos);
}

}  // namespace
