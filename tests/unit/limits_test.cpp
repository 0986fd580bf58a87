// Limits met through a whole step, where the module tests meet them in
// the helpers alone: a program path too long to hold, and conversions
// that outgrow the HTML writer's heading and line buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dictbake.h"
#include "e2e/harness.h"
#include "html/body_markup.h"
#include "html/html_writer.h"
#include "run/run_control.h"
#include "unit/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::repeat;
using test::write_file;

// Length of the run of unit that starts at at.
size_t run_of(const std::string& text, size_t at, const std::string& unit)
{
    size_t count = 0;
    while (text.compare(at + count * unit.size(), unit.size(), unit) == 0)
        count++;
    return count;
}

// Cut to the buffer, the path would name the directory "sub", which
// exists; the run must not move there.
TEST(Limits, ProgramPathTooLongToHoldIsRefusedNotCut)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir("sub", 0777), 0);
    std::string path = dir.path() + "/sub/" + std::string(1100, 'x') + "/dictbake";
    testing::internal::CaptureStdout();
    int status = start_run(path.c_str());
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), dir.path());
    std::string directory = path.substr(0, path.size() - std::string("/dictbake").size());
    EXPECT_EQ(console, "作業ディレクトリ " + directory + " への移動に失敗しました\n");
}

TEST(Limits, HeadingAndLineThatOutgrowTheirBuffersAreCutAtWholeUnits)
{
    test::TempDir dir;
    memset(&g_run, 0, sizeof g_run);
    strcpy(g_run.html_name, "TEST.html");
    g_run.gaiji.full_first_code_point = 0xE000;
    g_run.gaiji.full_dump_start_row = 0xA1;
    g_run.gaiji.full_dump_start_cell = 0x21;

    // An alternative heading of 170 gaiji tags (1,020 bytes, 1,360 once
    // converted) and a narrow rest of 32,000 ampersands (64,006 bytes,
    // 160,000 once converted); the next line is untouched.
    std::string line = "[10:0]<1F41><0000><1F61><1FE0><0000>" + repeat("<A121>", 170) + "<1FE1>" +
                       "<1F04>" + repeat("＆", 32000) + "<1F05>\n";
    ASSERT_LT(line.size(), 65534u);
    write_file("honmon.txt", line + "[10:100]次の行\n");
    write_file("fkindex.dat", "00000010|0000|00000010|0000|k|\n");
    write_file("fktitle.dat", "");

    testing::internal::CaptureStdout();
    int status = write_html();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    std::string html = e2e::read_file("TEST.html");

    // The heading keeps the references that fit 1,023 bytes. Too long for
    // a term, it follows the key elements in a paragraph of its own.
    size_t heading = html.find("</key>\n");
    ASSERT_NE(heading, std::string::npos);
    heading += 7;
    size_t refs = run_of(html, heading, "&#xE000;");
    EXPECT_EQ(refs, (size_t)(HEADING_HTML_SIZE - 1) / 8);
    // The rest keeps the escapes that fit 65,535 bytes, each one whole.
    size_t rest = heading + refs * 8;
    size_t escapes = run_of(html, rest, "&amp;");
    EXPECT_EQ(escapes, (size_t)(REST_HTML_SIZE - 1) / 5);
    std::string after = html.substr(rest + escapes * 5);
    std::string next_line = e2e::text("次の行\n</dl>\n</body>\n</html>\n");
    EXPECT_TRUE(after.size() < 64 && after.compare(0, 5, e2e::text("<br>\n")) == 0 &&
                after.compare(after.size() - next_line.size(), next_line.size(), next_line) == 0)
        << after.substr(0, 64);
}

}  // namespace
