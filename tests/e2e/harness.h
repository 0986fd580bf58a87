// End-to-end harness: runs the real dictbake binary in a fresh directory.
//
//   e2e::Book book;                       // /tmp/dictbake-e2e-XXXXXX/book/
//   book.write("dictbake.ini", "BOOKDIR=TEST\n");
//   e2e::RunResult r = book.run();        // copies the binary, runs it
//   EXPECT_EQ(r.exit_status, 0);
//   EXPECT_EQ(e2e::mask_times(r.log), ...);
//   EXPECT_EQ(book.read("out/TEST.html"), e2e::text("<html>\n..."));
//
// The binary runs with no arguments, TZ=UTC0, standard output captured
// and its working directory set to the book directory (or another one).
// String literals in the tests are Shift_JIS, like the program's output.
//
// Environment: DICTBAKE_E2E_BINARY names another binary to test (a
// Windows .exe, for example); DICTBAKE_E2E_RUNNER a program to run it with
// (wine); DICTBAKE_E2E_SORT a sort program for it (see sort_program);
// DICTBAKE_E2E_KEEP=1 keeps the directories for a look. A
// sanitizer report on standard error fails the test.
#ifndef DICTBAKE_E2E_HARNESS_H
#define DICTBAKE_E2E_HARNESS_H

#include <string>
#include <vector>

namespace e2e {

// The eight lines every dictionary HTML file begins with (as the program
// writes them, with LF line ends).
extern const char HTML_HEADER[];

struct RunResult {
    int exit_status;      // exit status, or -1 when the process did not exit
    int signal;           // the signal that ended it, else 0
    bool timed_out;       // killed after the harness's time limit
    std::string console;  // everything written to standard output
    std::string errors;   // everything written to standard error
    std::string log;      // dictbake.log of the book directory afterwards
    std::string terminal;  // what the terminal of run_on_terminal received
};

// A run that Book::start began and Book::finish has not yet waited for.
struct StartedRun {
    int pid = -1;  // of the process the harness started (the runner's, under wine)
    std::string console_path;
    std::string errors_path;
};

// Which standard streams run_on_terminal puts on a pseudo terminal.
enum TerminalStreams { TERMINAL_NONE, TERMINAL_ERRORS, TERMINAL_BOTH };

class Book {
public:
    Book();
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Absolute path of the book directory, and of a name inside it.
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const;
    // The directory above the book directory (another place to start from).
    const std::string& root() const { return root_; }
    // The book directory as the program shows it in its messages: dir()
    // itself, or the drive path a Windows program sees under wine
    // ("Z:\tmp\...\book").
    std::string shown_dir() const;

    void write(const std::string& name, const std::string& bytes) const;
    void make_dir(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Contents of a file of the book directory; a test failure and ""
    // when it cannot be read.
    std::string read(const std::string& name) const;
    void remove(const std::string& name) const;

    // Copies the binary into the book directory (once) and runs it with
    // start_dir (the book directory when empty) as working directory.
    RunResult run(const std::string& start_dir = "");
    // Like run(), but with standard error (TERMINAL_ERRORS) or both
    // standard output and standard error (TERMINAL_BOTH) on a pseudo
    // terminal without output translation. The locale comes from locale
    // alone: LANG and every LC_ variable are taken out of the environment
    // and the assignments of locale ("LC_ALL=C.UTF-8", "LANG=C
    // LC_CTYPE=C.UTF-8", "" for none) put in. The terminal's bytes are in
    // result.terminal.
    RunResult run_on_terminal(TerminalStreams streams, const std::string& locale);
    // Starts the binary as run() does, without waiting for it; its
    // standard output and error go to files of their own, named by tag,
    // so that runs can overlap. finish waits for it (at most the time
    // limit) and gives its result.
    StartedRun start(const std::string& tag);
    RunResult finish(const StartedRun& run);
    // Name of the copied binary inside the book directory.
    std::string binary_name() const;
    // Arguments for the runs that follow (none by default).
    void set_arguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }

private:
    RunResult run_with(const std::string& start_dir, TerminalStreams streams,
                       const std::string& locale);
    bool copy_binary();
    int spawn(const std::string& start_dir, const std::string& console_path,
              const std::string& errors_path, int terminal, int terminal_side,
              TerminalStreams streams, const std::string& locale);
    RunResult collect(int child, int terminal, const std::string& console_path,
                      const std::string& errors_path);

    std::string root_;
    std::string dir_;
    bool copied_ = false;
    std::vector<std::string> arguments_;
};

// The log or console with the run's times replaced: the ctime text after
// "開始時刻: " and "終了時刻: " becomes "<time>", the elapsed time after
// "経過時間: " becomes "<elapsed>".
std::string mask_times(const std::string& text);

// A sort program the tested binary can run: $DICTBAKE_E2E_SORT (the
// Windows test sort under wine), else /usr/bin/sort.
std::string sort_program();

// The SORTCMD value of a test that sorts for real: /usr/bin/sort natively,
// C:\Windows\System32\sort.exe (where the Windows suite puts the test
// sort program) for a Windows binary.
std::string sort_command();

// True when the binary under test is a Windows program.
bool windows_binary();

// The path separator the tested program appends to BASEPATH and OUTPATH:
// "/" natively, "\\" for a Windows binary.
std::string sep();

// lf_text with every "\n" as the tested program's text line end (CR LF
// for a Windows binary), for comparing files written in text mode.
std::string text(const std::string& lf_text);

// Reads a whole file; "" when it cannot be read.
std::string read_file(const std::string& path);

// piece, count times over.
std::string repeat(const std::string& piece, size_t count);

// Text converted from UTF-8 to Shift_JIS (CP932) and back; *ok is cleared
// when a byte sequence does not convert.
std::string shift_jis_from_utf8(const std::string& text, bool* ok);
std::string utf8_from_shift_jis(const std::string& text, bool* ok);

// Runs a program (arguments[0], a path) in directory cwd with standard
// output and standard error on one pseudo terminal without output
// translation, the locale set as Book::run_on_terminal sets it. The exit
// status (-1 when it did not exit) and the terminal's bytes.
struct TerminalRun {
    int exit_status;
    std::string terminal;
};
TerminalRun run_program_on_terminal(const std::vector<std::string>& arguments,
                                    const std::string& cwd, const std::string& locale);

}  // namespace e2e

#endif
