// dictbake-dump.exe under wine against the Linux dumper. The Windows
// suite (tests/wine/run-suite) runs these after the dumper's own tests
// have left their books in $DICTBAKE_DUMP_BOOKS (DUMP_TEST_ROOT of
// dump_book_test.cpp): every book there (the FreePWING books, the
// ebzip-compressed copy, the damaged ones) is dumped by both programs
// into files of the same bytes; then the whole path on Windows, a book
// in a folder of Japanese names with spaces, and the dumper's errors.
// Natively, and without those variables, they skip.
//
// The programs under test: $DICTBAKE_E2E_DUMP, $DICTBAKE_E2E_BINARY and
// $DICTBAKE_E2E_PREVIEW, run by $DICTBAKE_E2E_RUNNER (wine) in the prefix
// $WINEPREFIX, whose C:\Windows\System32\sort.exe is the suite's own sort
// program (wine has none). Text that a Windows program writes in text
// mode is compared with its CR LF read as LF, and paths in its messages
// with the Linux path's: "line ends and separators aside".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name)
{
    const char* value = getenv(name);
    return value != NULL ? value : "";
}

std::string shell_word(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void write_file(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file != NULL) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

struct Outcome {
    int status;  // exit status, -1 when the command did not exit
    std::string out, err;
};

// Runs a shell command line in directory cwd, its output captured.
Outcome run(const std::string& command, const std::string& cwd)
{
    std::string out = cwd + "/.out", err = cwd + "/.err";
    int raw = system(("cd " + shell_word(cwd) + " && " + command + " > " + shell_word(out) + " 2> "
                      + shell_word(err))
                         .c_str());
    Outcome result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, e2e::read_file(out),
                   e2e::read_file(err)};
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

// A program with its arguments as a command line; a Windows program
// through the runner.
std::string command(const std::string& program, const std::vector<std::string>& arguments)
{
    bool windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
    std::string line = windows && !env("DICTBAKE_E2E_RUNNER").empty()
                           ? env("DICTBAKE_E2E_RUNNER") + " " + shell_word(program)
                           : shell_word(program);
    for (const std::string& argument : arguments)
        line += " " + shell_word(argument);
    return line;
}

// A path of this system as a Windows program names it through wine's
// drive Z: (the root).
std::string drive_z(const std::string& path)
{
    std::string shown = "Z:" + path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

// A Windows text file or console as the Linux program writes it: CR LF
// read as LF.
std::string lf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

void replace_all(std::string* text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// A dumper's console with its paths named and its time masked: "in 0.0 s".
std::string dumper_console(std::string text, const std::map<std::string, std::string>& names)
{
    text = lf(text);
    for (const auto& name : names)
        replace_all(&text, name.first, name.second);
    size_t at = text.find(" in ");
    size_t end = at == std::string::npos ? at : text.find(" s:\n", at);
    if (end != std::string::npos)
        text.replace(at, end - at, " in <seconds>");
    return text;
}

// Shift_JIS text with every backslash that is a character of its own (not
// the second byte of a two-byte character) as "/".
std::string with_slashes(const std::string& sjis)
{
    std::string out = sjis;
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = (unsigned char)out[i];
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
            i++;
        else if (c == '\\')
            out[i] = '/';
    }
    return out;
}

// What a terminal shows of the bytes it got: escape sequences (wine's
// console hides and shows the cursor around each write) and carriage
// returns taken out.
std::string without_escapes(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            for (i += 2; i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~'); i++) {
            }
        } else if (bytes[i] != '\r') {
            text += bytes[i];
        }
    }
    return text;
}

// The files under dir, by their names relative to it.
std::vector<std::string> files_under(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator at(dir, error), end; !error && at != end;
         at.increment(error))
        if (at->is_regular_file())
            names.push_back(fs::relative(at->path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files of two directories compared: the same names, and the same
// bytes as they are or (for text) with the Windows file's CR LF as LF.
// Returns the bytes compared; skip names files that only one side has by
// nature (the programs).
long long expect_same_files(const std::string& linux_dir, const std::string& windows_dir,
                            const std::vector<std::string>& skip = {})
{
    std::vector<std::string> linux_files, windows_files;
    for (const std::string& name : files_under(linux_dir))
        if (std::find(skip.begin(), skip.end(), name) == skip.end())
            linux_files.push_back(name);
    for (const std::string& name : files_under(windows_dir))
        if (std::find(skip.begin(), skip.end(), name) == skip.end())
            windows_files.push_back(name);
    EXPECT_EQ(windows_files, linux_files) << windows_dir;
    long long compared = 0;
    for (const std::string& name : linux_files) {
        std::string expected = e2e::read_file(linux_dir + "/" + name);
        std::string got = e2e::read_file(windows_dir + "/" + name);
        EXPECT_TRUE(got == expected || lf(got) == expected) << name << " of " << windows_dir;
        compared += (long long)expected.size();
    }
    return compared;
}

// The files two dumpers wrote: the same names, the dumps the same bytes,
// dictbake.ini (written in text mode) the same lines. Returns the bytes
// compared.
long long expect_same_dumps(const std::string& linux_out, const std::string& windows_out,
                            const std::string& where)
{
    std::vector<std::string> names = files_under(linux_out);
    EXPECT_EQ(files_under(windows_out), names) << where;
    long long compared = 0;
    for (const std::string& name : names) {
        std::string expected = e2e::read_file(linux_out + "/" + name);
        std::string got = e2e::read_file(windows_out + "/" + name);
        if (name == "dictbake.ini")
            got = lf(got);
        EXPECT_TRUE(got == expected) << name << " of " << where << " differs";
        compared += (long long)expected.size();
    }
    return compared;
}

bool is_book(const fs::path& dir)
{
    std::error_code error;
    return fs::is_regular_file(dir / "catalogs", error) || fs::is_regular_file(dir / "CATALOGS", error);
}

class DumpWindows : public testing::Test {
protected:
    void SetUp() override
    {
        if (env("DICTBAKE_E2E_DUMP").empty())
            GTEST_SKIP() << "runs in the Windows suite only (tests/wine/run-suite)";
        if (env("DICTBAKE_DUMP_BOOKS").empty() || !is_book(env("DICTBAKE_DUMP_BOOKS") + "/book"))
            GTEST_SKIP() << "no books of the dumper's tests in $DICTBAKE_DUMP_BOOKS";
        char pattern[] = "/tmp/dictbake-dumpwin-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern) != NULL);
        scratch_ = pattern;
    }

    void TearDown() override
    {
        for (const std::string& link : drives_)
            unlink(link.c_str());
        if (!scratch_.empty() && env("DICTBAKE_E2E_KEEP") != "1")
            fs::remove_all(scratch_);
    }

    std::string books() const { return env("DICTBAKE_DUMP_BOOKS"); }
    std::string exe() const { return env("DICTBAKE_E2E_DUMP"); }

    // Drive letter: mapped to target while the test runs.
    void map_drive(char letter, const std::string& target)
    {
        std::string link = env("WINEPREFIX") + "/dosdevices/" + letter + ":";
        unlink(link.c_str());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        drives_.push_back(link);
    }

    std::string scratch_;
    std::vector<std::string> drives_;
};

// Every book of the dumper's tests, dumped by both programs (through wine's
// Z: drive): the same exit status, the same dumps byte for byte, the same
// summary and messages but for the paths and line ends.
TEST_F(DumpWindows, EveryBookOfTheDumperTestsDumpsAsOnLinux)
{
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator at(books()), end; at != end; ++at)
        if (at->is_directory() && is_book(at->path()))
            found.push_back(at->path());
    std::sort(found.begin(), found.end());
    ASSERT_GE(found.size(), 3u) << "the book, its compressed copy and the smaller books";
    bool compressed = false;
    long long compared = 0;
    int n = 0;
    for (const fs::path& book : found) {
        compressed = compressed || fs::exists(book / "dumptest/data/honmon.ebz");
        std::string name = std::to_string(n++);
        std::string linux_out = scratch_ + "/linux-" + name, windows_out = scratch_ + "/win-" + name;
        Outcome linux_run = run(command(DUMP_BINARY, {book.string(), linux_out}), scratch_);
        Outcome windows_run =
            run(command(exe(), {drive_z(book.string()), drive_z(windows_out)}), scratch_);
        std::string where = book.string();
        EXPECT_EQ(windows_run.status, linux_run.status) << where << "\n" << windows_run.err;
        std::map<std::string, std::string> linux_names = {{book.string(), "<book>"},
                                                          {linux_out, "<out>"}};
        std::map<std::string, std::string> windows_names = {{drive_z(book.string()), "<book>"},
                                                            {drive_z(windows_out), "<out>"}};
        EXPECT_EQ(dumper_console(windows_run.out, windows_names),
                  dumper_console(linux_run.out, linux_names))
            << where;
        EXPECT_EQ(dumper_console(windows_run.err, windows_names),
                  dumper_console(linux_run.err, linux_names))
            << where;
        compared += expect_same_dumps(linux_out, windows_out, where);
    }
    EXPECT_TRUE(compressed) << "no ebzip-compressed book among " << found.size();
    printf("[ compared ] %d books dumped alike, %lld bytes of dumps\n", n, compared);
}

// From a book to a preview on Windows: the book on drive P:, the dumps
// on Q:, dictbake.exe in the dump folder, dictbake-preview.exe on it.
// Every file, the consoles and the log as the Linux path makes them.
TEST_F(DumpWindows, WholePathAsOnLinux)
{
    if (env("DICTBAKE_E2E_BINARY").empty() || env("DICTBAKE_E2E_PREVIEW").empty())
        GTEST_SKIP() << "needs dictbake.exe and dictbake-preview.exe";
    std::string book = books() + "/book";
    std::string linux_dir = scratch_ + "/linux", windows_dir = scratch_ + "/q/dump";
    fs::create_directories(scratch_ + "/q");
    map_drive('p', books());
    map_drive('q', scratch_ + "/q");

    ASSERT_EQ(run(command(DUMP_BINARY, {book, linux_dir}), scratch_).status, 0);
    fs::copy_file(DICTBAKE_BINARY, linux_dir + "/dictbake");
    Outcome linux_convert = run("./dictbake", linux_dir);
    ASSERT_EQ(linux_convert.status, 0) << linux_convert.out;
    Outcome linux_preview = run(command(DICTBAKE_PREVIEW_BINARY, {linux_dir}), scratch_);
    ASSERT_EQ(linux_preview.status, 0) << linux_preview.err;

    Outcome dumped = run(command(exe(), {"P:\\book", "Q:\\dump"}), scratch_);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    fs::copy_file(env("DICTBAKE_E2E_BINARY"), windows_dir + "/dictbake.exe");
    Outcome converted = run(command(windows_dir + "/dictbake.exe", {}), windows_dir);
    EXPECT_EQ(converted.status, 0) << converted.out;
    Outcome previewed = run(command(env("DICTBAKE_E2E_PREVIEW"), {"Q:\\dump"}), scratch_);
    EXPECT_EQ(previewed.status, 0) << previewed.err;

    // The project file names BASEPATH and OUTPATH with the system's
    // separator and the log holds times; every other file is the same but
    // for its line ends.
    std::string project = "out/DUMPTEST.pks";
    long long compared = expect_same_files(linux_dir, windows_dir,
                                           {"dictbake", "dictbake.exe", project, "dictbake.log"});
    EXPECT_EQ(with_slashes(lf(e2e::read_file(windows_dir + "/" + project))),
              with_slashes(e2e::read_file(linux_dir + "/" + project)));
    // dictbake's console and log: its directory, the separators of
    // BASEPATH and OUTPATH, and the times.
    auto shown = [](std::string text, const std::string& dir) {
        text = lf(text);
        replace_all(&text, dir, "<dir>");
        return e2e::mask_times(with_slashes(text));
    };
    EXPECT_EQ(shown(converted.out, "Q:\\dump"), shown(linux_convert.out, linux_dir));
    EXPECT_EQ(shown(e2e::read_file(windows_dir + "/dictbake.log"), "Q:\\dump"),
              shown(e2e::read_file(linux_dir + "/dictbake.log"), linux_dir));
    std::string summary = lf(previewed.out);
    replace_all(&summary, "Q:\\dump\\preview\\index.html", linux_dir + "/preview/index.html");
    EXPECT_EQ(summary, linux_preview.out);
    printf("[ compared ] the whole path: %lld bytes of dumps, outputs and preview\n", compared);
}

// A book in a folder with spaces and Japanese names, one of them ending
// in 表 (0x95 0x5C in CP932: its second byte is the code of a backslash),
// dumped into such a folder, under wine set to a Japanese locale as a
// Japanese Windows is (ANSI code page 932), by absolute and by relative
// paths. The console shows the names: on a terminal as the locale writes
// them (wide characters through wine's console), to a pipe in CP932.
TEST_F(DumpWindows, BookInAFolderOfJapaneseNamesWithSpaces)
{
    std::string locale = env("LC_ALL").empty() ? env("LANG") : env("LC_ALL");
    if (locale.rfind("ja_JP", 0) != 0)
        GTEST_SKIP() << "needs a Japanese locale (the suite runs in ja_JP.UTF-8)";
    std::string folder = scratch_ + u8"/辞書 ソフト表";
    fs::create_directories(folder);
    fs::copy(books() + "/book", folder + u8"/本表", fs::copy_options::recursive);
    std::string linux_out = scratch_ + "/linux";
    ASSERT_EQ(run(command(DUMP_BINARY, {books() + "/book", linux_out}), scratch_).status, 0);

    struct Case {
        std::string book, out, cwd;  // as the Windows program is given them
        std::string out_here;        // OUTDIR as this system names it
    };
    const Case cases[] = {
        {drive_z(folder + u8"/本表"), drive_z(scratch_ + u8"/出力 表"), scratch_,
         scratch_ + u8"/出力 表"},
        {u8"本表\\", u8"..\\出力 先表\\", folder, scratch_ + u8"/出力 先表"},
    };
    for (const Case& c : cases) {
        Outcome dumped = run(command(exe(), {c.book, c.out}), c.cwd);
        ASSERT_EQ(dumped.status, 0) << c.book << "\n" << dumped.err;
        expect_same_dumps(linux_out, c.out_here, c.book);
        bool ok = true;
        std::string first = "Subbook 1 of " + e2e::shift_jis_from_utf8(c.book, &ok)
                            + " dumped into " + e2e::shift_jis_from_utf8(c.out, &ok) + " in ";
        EXPECT_EQ(dumped.out.compare(0, first.size(), first), 0) << dumped.out;
    }

    // wine's console breaks lines at 80 columns: the names are looked for
    // where they fall inside one.
    std::string wine = run("command -v " + env("DICTBAKE_E2E_RUNNER"), scratch_).out;
    wine.erase(wine.find_last_not_of("\n") + 1);
    e2e::TerminalRun shown = e2e::run_program_on_terminal(
        {wine, exe(), drive_z(folder + u8"/本表"), drive_z(scratch_ + u8"/出力 表")}, scratch_,
        "LC_ALL=" + locale);
    EXPECT_EQ(shown.exit_status, 0);
    std::string terminal = without_escapes(shown.terminal);
    for (const char* name : {u8"\\辞書 ソフト表\\本表 dumped into Z:", u8"\\出力 表 converts the dumps"})
        EXPECT_NE(terminal.find(name), std::string::npos) << name << "\n" << terminal;
}

// The dumper's errors under wine end with the Linux dumper's status and
// message: no book, a subbook out of range, an OUTDIR that cannot be
// made or written.
TEST_F(DumpWindows, ErrorsEndWithTheStatusAndMessageOfLinux)
{
    std::string empty = scratch_ + "/empty", file = scratch_ + "/file",
                blocked = scratch_ + "/blocked";
    fs::create_directories(empty);
    fs::create_directories(blocked + "/honmon.txt");
    write_file(file, "not a directory");
    std::string book = books() + "/book";
    // A directory no file can be made in, for root too.
    std::string read_only = scratch_ + "/read-only";
    fs::create_directories(read_only);
    chmod(read_only.c_str(), 0555);
    if (geteuid() == 0)
        read_only = "/proc";
    struct Case {
        std::vector<std::string> arguments;  // paths of this system
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{empty, scratch_ + "/out"}, 1, "not a book"},
        {{"-s", "2", book, scratch_ + "/out"}, 1, "has 1 subbook; there is no subbook 2"},
        {{book, file}, 1, "is not a directory"},
        {{book, file + "/sub"}, 1, "cannot create the directory"},
        {{book, blocked}, 1, "cannot write"},
        {{book, read_only}, 1, "cannot write"},
        {{"-x", book, scratch_ + "/out"}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> windows_arguments;
        for (const std::string& argument : c.arguments)
            windows_arguments.push_back(argument[0] == '/' ? drive_z(argument) : argument);
        Outcome linux_run = run(command(DUMP_BINARY, c.arguments), scratch_);
        Outcome windows_run = run(command(exe(), windows_arguments), scratch_);
        std::string what = c.arguments.back();
        EXPECT_EQ(linux_run.status, c.status) << what << ": " << linux_run.err;
        EXPECT_EQ(windows_run.status, c.status) << what << ": " << windows_run.err;
        EXPECT_NE(windows_run.err.find(c.says), std::string::npos) << what << ": " << windows_run.err;
        EXPECT_EQ(windows_run.out, "") << what;
    }
    chmod((scratch_ + "/read-only").c_str(), 0755);
}

}  // namespace
