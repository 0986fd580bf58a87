// make demo's path (tools/demo) with the programs of this build: the
// sample book built by FreePWING from examples/sample-book, then the three
// commands a user types, each printed before it runs: the dump, the
// conversion and the preview. The printed lines must be the commands that
// ran: typed again into a shell, they make the same book. Skips, saying
// why, without FreePWING (fpwmake, perl).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

const std::string SOURCE_DIR = DICTBAKE_SOURCE_DIR;
const std::string BUILD_DIR = DICTBAKE_BUILD_DIR;

// Runs a shell command line with its standard output and error into
// out_path; the exit status, or -1 when it did not exit.
int run_shell(const std::string& command, const std::string& out_path)
{
    int raw = system((command + " > '" + out_path + "' 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The lines of text that begin with "$ ", without it.
std::vector<std::string> typed_commands(const std::string& text)
{
    std::vector<std::string> commands;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("$ ", 0) == 0)
            commands.push_back(line.substr(2));
    }
    return commands;
}

TEST(Demo, ShowsTheThreeCommandsFromABookToAPreview)
{
    if (system("command -v fpwmake > /dev/null 2>&1 && command -v perl > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "FreePWING (fpwmake, Debian package freepwing) is not installed";
    char pattern[] = "/tmp/dictbake-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern, demo = scratch + "/demo";
    const std::string shown_path = scratch + "/shown.txt";
    int status = run_shell("'" + SOURCE_DIR + "/tools/demo' '" + BUILD_DIR + "' '" + demo + "'",
                           shown_path);
    std::string shown = e2e::read_file(shown_path);
    ASSERT_EQ(status, 0) << shown;

    const std::string sample = demo + "/sample";
    const std::vector<std::string> expected = {
        BUILD_DIR + "/src/dump/dictbake-dump " + demo + "/book " + sample,
        "cp " + BUILD_DIR + "/dictbake " + sample + "/ && " + sample + "/dictbake",
        BUILD_DIR + "/src/preview/dictbake-preview " + sample,
    };
    EXPECT_EQ(typed_commands(shown), expected) << shown;
    // Each command's own output follows it: the dump's summary, dictbake's
    // console as UTF-8, the preview's summary.
    const char* const after[] = {"Subbook 1 of ", u8"変換処理が終了しました\n",
                                 "/preview/index.html\n"};
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        at = shown.find("$ " + expected[i], at);
        ASSERT_NE(at, std::string::npos) << expected[i];
        size_t next = i + 1 < expected.size() ? shown.find("$ " + expected[i + 1], at) : shown.size();
        EXPECT_NE(shown.substr(at, next - at).find(after[i]), std::string::npos)
            << expected[i] << ":\n" << shown;
        at = next;
    }
    std::string html = e2e::read_file(sample + "/out/SAMPLE.html");
    for (const char* heading : {"あめ【雨】", "スコール", "ゆき【雪】"})
        EXPECT_NE(html.find(heading), std::string::npos) << heading;

    // Typed again as shown, into a fresh directory, they make the same book.
    std::string first_html = html;
    ASSERT_EQ(system(("rm -rf '" + sample + "'").c_str()), 0);
    for (const std::string& command : expected)
        ASSERT_EQ(run_shell(command, scratch + "/again.txt"), 0)
            << command << ":\n" << e2e::read_file(scratch + "/again.txt");
    EXPECT_EQ(e2e::read_file(sample + "/out/SAMPLE.html"), first_html);
    EXPECT_FALSE(e2e::read_file(sample + "/preview/index.html").empty());

    const char* keep = getenv("DICTBAKE_E2E_KEEP");
    if (keep == NULL || keep[0] != '1') {
        EXPECT_EQ(system(("rm -rf '" + scratch + "'").c_str()), 0);
    }
}

}  // namespace
