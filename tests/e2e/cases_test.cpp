// End-to-end cases kept as directories under tests/e2e/cases: each holds a
// book and what its run must give, so that adding a case found in the field
// is adding a directory (tests/e2e/cases/README.md tells the layout).
//
// DICTBAKE_E2E_BLESS=1 writes the expected/ directory of every case that
// has none from its run, for review before it is committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const fs::path CASES_DIR = fs::path(DICTBAKE_SOURCE_DIR) / "tests/e2e/cases";
const std::string UTF8_SUFFIX = ".utf8";  // kept in UTF-8, meant in Shift_JIS
const std::string RAW_SUFFIX = ".raw";    // compared byte for byte

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string without(const std::string& name, const std::string& suffix)
{
    return name.substr(0, name.size() - suffix.size());
}

void replace_all(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// The placeholders of a case's text files, as this run fills them.
struct Placeholders {
    std::string dir, sep, sort;
};

Placeholders placeholders_for(const e2e::Book& book)
{
    return {book.shown_dir(), e2e::sep(), e2e::sort_command()};
}

std::string filled(std::string text, const Placeholders& p)
{
    replace_all(&text, "<dir>", p.dir);
    replace_all(&text, "<sep>", p.sep);
    replace_all(&text, "<sortcmd>", p.sort);
    return text;
}

std::string unfilled(std::string text, const Placeholders& p)
{
    replace_all(&text, p.dir, "<dir>");
    replace_all(&text, p.sort, "<sortcmd>");
    return text;
}

// The bytes a case file stands for: a .utf8 file's text in Shift_JIS with
// its placeholders filled, any other file as it is.
std::string case_bytes(const fs::path& file, const Placeholders& p)
{
    std::string bytes = e2e::read_file(file.string());
    if (!ends_with(file.filename().string(), UTF8_SUFFIX))
        return bytes;
    bool ok = true;
    std::string text = e2e::shift_jis_from_utf8(filled(bytes, p), &ok);
    EXPECT_TRUE(ok) << file << " converts to Shift_JIS";
    return text;
}

// Files below dir, as paths relative to it, in name order.
std::vector<fs::path> files_below(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(fs::relative(e.path(), dir));
    std::sort(files.begin(), files.end());
    return files;
}

void put_book(const fs::path& book_dir, const e2e::Book& book)
{
    Placeholders p = placeholders_for(book);
    for (const fs::path& name : files_below(book_dir)) {
        std::string target = name.generic_string();
        if (ends_with(target, UTF8_SUFFIX))
            target = without(target, UTF8_SUFFIX);
        if (name.has_parent_path())
            book.make_dir(name.parent_path().generic_string());
        book.write(target, case_bytes(book_dir / name, p));
    }
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The console or log a case expects: NAME.utf8, or NAME in the program's
// own bytes when the text is no Shift_JIS throughout (settings saved as
// UTF-8 are echoed as they are), placeholders filled in either.
std::string expected_text(const fs::path& file, const Placeholders& p)
{
    fs::path utf8 = file;
    utf8 += UTF8_SUFFIX;
    if (fs::exists(utf8))
        return case_bytes(utf8, p);
    return filled(e2e::read_file(file.string()), p);
}

void check_case(const fs::path& dir, const e2e::Book& book, const e2e::RunResult& r)
{
    const fs::path expected = dir / "expected";
    Placeholders p = placeholders_for(book);
    EXPECT_EQ(r.exit_status, std::atoi(e2e::read_file((expected / "status").string()).c_str()));
    EXPECT_EQ(e2e::mask_times(r.console), e2e::text(expected_text(expected / "console.txt", p)));
    EXPECT_EQ(e2e::mask_times(r.log), e2e::text(expected_text(expected / "log.txt", p)));
    for (const fs::path& name : files_below(expected / "files")) {
        std::string file = name.generic_string();
        SCOPED_TRACE(file);
        if (ends_with(file, RAW_SUFFIX))
            EXPECT_EQ(book.read(without(file, RAW_SUFFIX)), case_bytes(expected / "files" / name, p));
        else
            EXPECT_EQ(book.read(ends_with(file, UTF8_SUFFIX) ? without(file, UTF8_SUFFIX) : file),
                      e2e::text(case_bytes(expected / "files" / name, p)));
    }
    for (const std::string& name : lines_of(e2e::read_file((expected / "absent.txt").string())))
        EXPECT_FALSE(book.exists(name)) << name << " is there";
}

void write_text(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Writes the program's text as file.utf8, or as file in its own bytes when
// it is no Shift_JIS throughout.
void write_text_file(const fs::path& file, const std::string& bytes, const Placeholders& p)
{
    bool ok = true;
    std::string text = e2e::utf8_from_shift_jis(bytes, &ok);
    fs::path utf8 = file;
    utf8 += UTF8_SUFFIX;
    if (ok)
        write_text(utf8, unfilled(text, p));
    else
        write_text(file, unfilled(bytes, p));
}

// Writes expected/ from a run: console, log, status, and every file the run
// left that the book did not bring (text in UTF-8, the rest raw).
void bless_case(const fs::path& dir, const e2e::Book& book, const e2e::RunResult& r)
{
    const fs::path expected = dir / "expected";
    Placeholders p = placeholders_for(book);
    write_text(expected / "status", std::to_string(r.exit_status) + "\n");
    write_text_file(expected / "console.txt", e2e::mask_times(r.console), p);
    write_text_file(expected / "log.txt", e2e::mask_times(r.log), p);
    std::vector<fs::path> brought = files_below(dir / "book");
    for (const fs::path& name : files_below(book.dir())) {
        std::string file = name.generic_string();
        if (file == book.binary_name() || file == "dictbake.log" ||
            std::find(brought.begin(), brought.end(), name) != brought.end() ||
            std::find(brought.begin(), brought.end(), fs::path(file + UTF8_SUFFIX)) != brought.end())
            continue;
        std::string bytes = book.read(file);
        if (bytes.find('\0') != std::string::npos)  // the title data files
            write_text(expected / "files" / (file + RAW_SUFFIX), bytes);
        else
            write_text_file(expected / "files" / file, bytes, p);
    }
    ADD_FAILURE() << "wrote " << expected << ": review it, then commit it";
}

TEST(Cases, EachCaseDirectoryGivesWhatItsExpectedFilesSay)
{
    std::vector<fs::path> cases;
    for (const fs::directory_entry& e : fs::directory_iterator(CASES_DIR))
        if (e.is_directory())
            cases.push_back(e.path());
    std::sort(cases.begin(), cases.end());
    ASSERT_FALSE(cases.empty());
    const char* bless = std::getenv("DICTBAKE_E2E_BLESS");
    for (const fs::path& dir : cases) {
        SCOPED_TRACE(dir.filename().string());
        e2e::Book book;
        put_book(dir / "book", book);
        e2e::RunResult r = book.run();
        ASSERT_FALSE(r.timed_out);
        if (!fs::exists(dir / "expected") && bless && std::string(bless) == "1")
            bless_case(dir, book, r);
        else
            check_case(dir, book, r);
    }
}

}  // namespace
