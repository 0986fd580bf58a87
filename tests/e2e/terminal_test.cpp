// Messages on a terminal: shown in the terminal's character set (the
// Windows program writes wide characters to its console, which wine shows
// in the locale's), while a file or a pipe and the run log keep the
// Shift_JIS bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

bool starts_with(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// The text a terminal shows: escape sequences (wine's console hides and
// shows the cursor around each write) and carriage returns taken out.
std::string shown_text(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~'))
                i++;
        } else if (bytes[i] != '\r') {
            text += bytes[i];
        }
    }
    return text;
}

TEST(Terminal, MessagesShowInTheLocaleCharacterSet)
{
    // The first console line as the terminal gets it, around the directory,
    // and the last line, which every run writes.
    struct Shown {
        std::string moved_head, moved_tail, elapsed;
    };
    const Shown utf8 = {u8"作業ディレクトリ ", u8" に移動しました\n", u8"\n経過時間: "};
    const Shown sjis = {"作業ディレクトリ ", " に移動しました\n", "\n経過時間: "};
    struct Case {
        const char* locale;  // the locale's variables, nothing else of LANG and LC_
        const Shown* shown;
    } cases[] = {
        {"LC_ALL=C.UTF-8", &utf8},
        // A locale that names no character set: UTF-8, as terminals show.
        {"", &utf8},
        {"LANG=C", &utf8},
        {"LC_ALL=POSIX LANG=C.UTF-8", &utf8},
        {"LANG= LC_CTYPE=C", &utf8},
        // A locale that is not installed still names its character set.
        {"LANG=xx_XX.UTF-8", &utf8},
        {"LC_CTYPE=xx_XX.utf8@euro", &utf8},
        // One that names a character set keeps to it; Latin-1 cannot show
        // the text (and the locale may be missing): the bytes unchanged.
        {"LANG=en_US.ISO-8859-1", &sjis},
        {"LANG=C LC_CTYPE=en_US.ISO-8859-1", &sjis},
    };
    for (const Case& c : cases) {
        // The console of wine shows only what it can map to the locale.
        if (e2e::windows_binary() && std::string(c.locale) != "LC_ALL=C.UTF-8")
            continue;
        e2e::Book book;
        e2e::RunResult r = book.run_on_terminal(e2e::TERMINAL_BOTH, c.locale);
        std::string moved = c.shown->moved_head + book.shown_dir() + c.shown->moved_tail;
        std::string shown = shown_text(r.terminal);
        EXPECT_TRUE(starts_with(shown, moved)) << c.locale << ": " << shown;
        EXPECT_NE(shown.find(c.shown->elapsed), std::string::npos) << c.locale;
        EXPECT_TRUE(r.console.empty()) << "standard output went to the terminal";
        // The log is Shift_JIS whatever the terminal shows.
        std::string log_moved = "作業ディレクトリ " + book.shown_dir() + " に移動しました\n";
        EXPECT_NE(r.log.find(e2e::text(log_moved)), std::string::npos) << c.locale;
    }
}

TEST(Terminal, PipedOutputKeepsTheShiftJisBytes)
{
    // A UTF-8 locale, or none, with standard error on a terminal changes
    // nothing on standard output when that is a file.
    e2e::Book plain;
    e2e::RunResult normal = plain.run();
    for (const char* locale : {"LC_ALL=C.UTF-8", ""}) {
        e2e::Book book;
        e2e::RunResult r = book.run_on_terminal(e2e::TERMINAL_ERRORS, locale);
        EXPECT_EQ(r.exit_status, normal.exit_status);
        std::string expected = e2e::mask_times(normal.console);
        size_t at = expected.find(plain.shown_dir());
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, plain.shown_dir().size(), book.shown_dir());
        EXPECT_EQ(e2e::mask_times(r.console), expected) << locale;
        EXPECT_TRUE(starts_with(r.console, "作業ディレクトリ " + book.shown_dir())) << locale;
    }
}

void write_small_book(const e2e::Book& book)
{
    book.write("dictbake.ini", "SORTCMD=" + e2e::sort_command() + "\nBOOKDIR=TEST\n");
    book.write("fkindex.txt", "ID=C0\nあい[1]\t[1:0][1:0]\nかき[2]\t[1:20][1:20]\n");
    book.write("fktitle.txt", "[1:0]愛\n[1:20]柿\n");
    std::string body;
    for (int i = 0; i < 200; i++)
        body += "[1:" + std::to_string(i * 16) + "]本文の行\n";
    book.write("honmon.txt", body);
}

std::string with_dir(std::string text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return e2e::mask_times(text);
}

// Splits what standard error showed into its progress texts: " NNN%",
// "   Ns" (the seconds of a sort) or five blanks, each followed by five backspaces. False on anything else.
bool progress_texts(const std::string& shown, std::vector<std::string>* texts)
{
    const std::string back(5, '\b');
    for (size_t at = 0; at < shown.size(); at += 10) {
        std::string text = shown.substr(at, 5);
        if (shown.compare(at + 5, 5, back) != 0)
            return false;
        bool erase = text == "     ";
        bool share = text[0] == ' ' && (text[4] == '%' || text[4] == 's');
        if (!erase && !share)
            return false;
        texts->push_back(text);
    }
    return true;
}

TEST(Terminal, ProgressOnStandardErrorLeavesOutputAndLogAlone)
{
    e2e::Book plain;
    write_small_book(plain);
    e2e::RunResult normal = plain.run();
    ASSERT_EQ(normal.exit_status, 0) << normal.console;
    EXPECT_EQ(normal.errors, "") << "no progress when standard error is a file";

    e2e::Book book;
    write_small_book(book);
    e2e::RunResult r = book.run_on_terminal(e2e::TERMINAL_ERRORS, "LC_ALL=C.UTF-8");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(with_dir(r.console, book.shown_dir(), "<dir>"),
              with_dir(normal.console, plain.shown_dir(), "<dir>"));
    EXPECT_EQ(with_dir(r.log, book.shown_dir(), "<dir>"),
              with_dir(normal.log, plain.shown_dir(), "<dir>"));

    if (e2e::windows_binary()) {
        // wine's console redraws the backspaced text in a form of its own.
        EXPECT_NE(shown_text(r.terminal).find('%'), std::string::npos) << r.terminal;
        return;
    }
    std::vector<std::string> texts;
    ASSERT_TRUE(progress_texts(r.terminal, &texts)) << r.terminal;
    ASSERT_FALSE(texts.empty()) << "the index conversions and the HTML step show progress";
    EXPECT_EQ(texts.back(), "     ") << "erased when the step ends";
    for (size_t i = 1; i < texts.size(); i++)
        EXPECT_FALSE(texts[i] == "     " && texts[i - 1] == "     ") << "erased once";
}

// The lines a terminal shows for bytes whose backspaces only ever go back
// over ASCII text: each byte overwrites the one under the cursor, a
// backspace moves the cursor one byte back; trailing blanks dropped.
std::vector<std::string> screen_lines(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    size_t cursor = 0;
    for (char c : shown_text(bytes)) {
        std::string& line = lines.back();
        if (c == '\n') {
            lines.emplace_back();
            cursor = 0;
        } else if (c == '\b') {
            cursor = cursor > 0 ? cursor - 1 : 0;
        } else {
            if (cursor < line.size())
                line[cursor] = c;
            else
                line += c;
            cursor++;
        }
    }
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// While a sort runs, standard error on a terminal shows its seconds after
// the sort's progress line; before the failure message they are erased
// and the line ended, so the message stands on a line of its own. Standard
// output and the log keep the bytes of a run without a terminal.
TEST(Terminal, SortSecondsAndAFailureOnALineOfItsOwn)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "a POSIX sort script; wine's console redraws the text its own way";
    auto write_book = [](const e2e::Book& book) {
        book.write("slow_failing_sort", "#!/bin/sh\nsleep 1.6\nexit 1\n");
        chmod(book.path("slow_failing_sort").c_str(), 0755);
        book.write("dictbake.ini", "SORTCMD=slow_failing_sort\nBOOKDIR=TEST\n");
        book.write("fkindex.txt", "ID=C0\nか[1]\t[1:0][1:0]\n");
    };
    e2e::Book plain;
    write_book(plain);
    e2e::RunResult normal = plain.run();
    const std::string sorting = "かなインデックスデータをソートしています...";
    const std::string failed = "かなインデックスデータのソートに失敗しました\n";
    EXPECT_NE(normal.console.find(sorting + failed), std::string::npos) << normal.console;

    e2e::Book book;
    write_book(book);
    e2e::RunResult shown = book.run_on_terminal(e2e::TERMINAL_ERRORS, "LC_ALL=C.UTF-8");
    EXPECT_EQ(with_dir(shown.console, book.shown_dir(), "<dir>"),
              with_dir(normal.console, plain.shown_dir(), "<dir>"));
    EXPECT_EQ(with_dir(shown.log, book.shown_dir(), "<dir>"),
              with_dir(normal.log, plain.shown_dir(), "<dir>"));
    const std::string back(5, '\b');
    const std::string ending = "     " + back + "\n";
    EXPECT_NE(shown.terminal.find(" 100%" + back + "     " + back + "   1s" + back), std::string::npos)
        << shown.terminal;
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - ending.size()), ending)
        << "the seconds erased, then the line ended";

    e2e::Book both;
    write_book(both);
    e2e::RunResult r = both.run_on_terminal(e2e::TERMINAL_BOTH, "LC_ALL=C.UTF-8");
    EXPECT_EQ(r.exit_status, 1);
    std::vector<std::string> lines = screen_lines(r.terminal);
    size_t at = 0;
    while (at < lines.size() && lines[at].find(u8"ソートしています") == std::string::npos)
        at++;
    ASSERT_LT(at + 1, lines.size()) << r.terminal;
    EXPECT_EQ(lines[at], u8"かなインデックスデータをソートしています...");
    EXPECT_EQ(lines[at + 1], u8"かなインデックスデータのソートに失敗しました");
    EXPECT_NE(r.terminal.find("   1s" + back), std::string::npos) << "the seconds were shown";
}

}  // namespace
