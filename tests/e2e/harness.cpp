// The end-to-end harness (POSIX host; a Windows binary runs through a
// runner such as wine).
#include "e2e/harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <iconv.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace e2e {

const char HTML_HEADER[] =
    "<html>\n"
    "<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">\n"
    "<meta name=\"GENERATOR\" content=\"dictbake experimental-0.05 2005/01/03\">\n"
    "<title>Dictionary</title>\n"
    "</head>\n"
    "<body>\n"
    "<dl>\n";

namespace {

// Counted by collect() in polling turns of about 10 ms, so 120 allows 120 * 100 = 12000 turns
// before the program is killed.
const int RUN_TIME_LIMIT_SECONDS = 120;

// The environment variable wins over the path built in as DICTBAKE_BINARY. An empty variable
// counts as unset.
std::string binary_under_test()
{
    const char* env = getenv("DICTBAKE_E2E_BINARY");
    if (env != NULL && env[0] != '\0')
        return env;
    return DICTBAKE_BINARY;
}

// "/build/dictbake.exe" gives "dictbake.exe"; a path without a slash is returned whole.
std::string base_name(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    out << in.rdbuf();
    // Closed before the mode is set, so that the copy is flushed and no longer open for writing
    // when it is executed. The stream creates files without execute permission, hence the chmod.
    out.close();
    return chmod(to.c_str(), 0755) == 0;
}

// The single quotes keep the shell from splitting the path, which therefore must not hold a quote
// itself. The destructor passes only the mkdtemp directory, whose name has none.
void remove_tree(const std::string& path)
{
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

// Replaces the rest of each line after marker with mask.
void mask_after(std::string* text, const std::string& marker, const std::string& mask)
{
    size_t at = 0;
    while ((at = text->find(marker, at)) != std::string::npos) {
        size_t start = at + marker.size();
        // Stopping at CR as well as LF keeps CR LF line ends intact. With marker "t: " and mask
        // "<time>", the text "t: 12\r\n" has start 3 and end 5 and becomes "t: <time>\r\n".
        size_t end = text->find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text->size();
        text->replace(start, end - start, mask);
        // The search resumes behind the mask, here at 3 + 6 = 9, so the inserted text is never
        // searched again and the loop ends even if a mask contained its marker.
        at = start + mask.size();
    }
}

// Reads what the terminal has within wait_ms; false once it has no more
// to give (the program's side closed, or nothing came in time).
bool read_terminal(int terminal, int wait_ms, std::string* out)
{
    struct pollfd ready = {terminal, POLLIN, 0};
    // poll also wakes for a hang-up, which is not in the requested events; the read below then
    // finds no data and the function returns false.
    if (poll(&ready, 1, wait_ms) <= 0)
        return false;
    char chunk[4096];
    // One call takes at most 4096 bytes, so callers loop until it returns false to get everything.
    ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    out->append(chunk, (size_t)n);
    return true;
}

}  // namespace

// Makes two levels: root_ holds the captured console and error output, and dir_ below it is the
// book the program works in, so the harness's own files do not appear among the book's.
Book::Book()
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters. On failure root_ stays empty, which tells the destructor that there is nothing
    // to remove.
    char pattern[] = "/tmp/dictbake-e2e-XXXXXX";
    if (mkdtemp(pattern) == NULL) {
        ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
        return;
    }
    root_ = pattern;
    dir_ = root_ + "/book";
    if (mkdir(dir_.c_str(), 0755) != 0)
        ADD_FAILURE() << "mkdir failed: " << strerror(errno);
}

// With DICTBAKE_E2E_KEEP beginning with "1" the directory stays on disk and its path is printed,
// so that a failed run can be looked at afterwards.
Book::~Book()
{
    const char* keep = getenv("DICTBAKE_E2E_KEEP");
    if (keep != NULL && keep[0] == '1')
        fprintf(stderr, "kept %s\n", root_.c_str());
    else if (!root_.empty())
        remove_tree(root_);
}

std::string Book::path(const std::string& name) const
{
    return dir_ + "/" + name;
}

void Book::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Tests the stream after both the open and the write, so either failure is reported here.
    if (!out)
        ADD_FAILURE() << "cannot write " << path(name);
}

// Creates one level only: the parent must exist, and a name already taken fails the test.
void Book::make_dir(const std::string& name) const
{
    if (mkdir(path(name).c_str(), 0755) != 0)
        ADD_FAILURE() << "cannot create " << path(name);
}

// True for directories as well as files. stat follows links, so a link whose target is gone counts
// as absent.
bool Book::exists(const std::string& name) const
{
    struct stat st;
    return stat(path(name).c_str(), &st) == 0;
}

// Unlike read_file(), a file that does not open fails the test, so an empty result without a
// failure means an empty file.
std::string Book::read(const std::string& name) const
{
    std::ifstream in(path(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path(name);
        return "";
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The result of unlink is ignored, so removing a file that is not there is no error. Directories
// are not removed.
void Book::remove(const std::string& name) const
{
    unlink(path(name).c_str());
}

// The book's directory as a Windows program sees it under wine, where drive Z: stands for the root
// of the host: "/tmp/a/book" becomes "Z:\tmp\a\book".
std::string Book::shown_dir() const
{
    if (!windows_binary())
        return dir_;
    std::string shown = "Z:" + dir_;
    for (char& c : shown) {
        if (c == '/')
            c = '\\';
    }
    return shown;
}

std::string Book::binary_name() const
{
    return base_name(binary_under_test());
}

RunResult Book::run(const std::string& start_dir)
{
    return run_with(start_dir, TERMINAL_NONE, "");
}

// An empty start directory makes spawn() start the program in the book's directory.
RunResult Book::run_on_terminal(TerminalStreams streams, const std::string& locale)
{
    return run_with("", streams, locale);
}

// The program runs from a copy inside the book. copied_ limits this to the first run, so later
// runs of the same book use the same copy.
bool Book::copy_binary()
{
    if (!copied_) {
        if (!copy_file(binary_under_test(), path(binary_name()))) {
            ADD_FAILURE() << "cannot copy " << binary_under_test();
            return false;
        }
        copied_ = true;
    }
    return true;
}

namespace {

// In a child before exec: LANG and the LC_ variables out of the
// environment, then the blank-separated NAME=value assignments in.
void set_locale(const std::string& assignments)
{
    std::vector<std::string> names;
    // The names are collected first and unset afterwards, because unsetenv changes the environ
    // array that this loop walks. "LANG=" is matched with its equals sign, so LANGUAGE stays.
    for (char** e = environ; *e != NULL; e++) {
        std::string entry = *e;
        if (entry.rfind("LANG=", 0) == 0 || entry.rfind("LC_", 0) == 0)
            names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
    std::istringstream words(assignments);
    std::string word;
    while (words >> word) {
        // Every word must contain "=". For "LANG=C LC_ALL=ja_JP.UTF-8" the loop sets LANG and then
        // LC_ALL, replacing a value that is already there.
        size_t equals = word.find('=');
        setenv(word.substr(0, equals).c_str(), word.substr(equals + 1).c_str(), 1);
    }
}

}  // namespace

// Forks and executes the program and returns its process id at once, or a negative value if fork
// failed. The caller must pass the id to collect(), which waits for the child.
int Book::spawn(const std::string& start_dir, const std::string& console_path,
                  const std::string& errors_path, int terminal, int terminal_side,
                  TerminalStreams streams, const std::string& locale)
{
    std::string binary = path(binary_name());
    std::string cwd = start_dir.empty() ? dir_ : start_dir;
    const char* runner = getenv("DICTBAKE_E2E_RUNNER");
    pid_t child = fork();
    if (child == 0) {
        int out = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null_in = open("/dev/null", O_RDONLY);
        // _exit and not exit, so that the child does not flush output buffers inherited from the
        // test process or run its exit handlers. Status 126 means the setup failed, 127 below that
        // the program could not be executed.
        if (out < 0 || err < 0 || null_in < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        // Standard output goes to the terminal only with TERMINAL_BOTH; in the other terminal mode
        // it stays in the console file and only standard error moves. The choice is made before
        // the dup2 calls, which put the result in place.
        if (streams == TERMINAL_BOTH)
            out = terminal_side;
        if (streams != TERMINAL_NONE)
            err = terminal_side;
        dup2(out, 1);
        dup2(err, 2);
        dup2(null_in, 0);
        // The child must not hold the controlling side, or the terminal would not hang up when the
        // test closes its own copy.
        if (terminal >= 0)
            close(terminal);
        // Fixes the time zone, so that local times do not depend on the machine.
        setenv("TZ", "UTC0", 1);
        if (streams != TERMINAL_NONE)
            set_locale(locale);
        std::vector<char*> argv;
        // With a runner, argv is the runner, the binary and then the arguments; without one the
        // binary comes first. execvp looks up a runner without a slash in PATH, while the binary's
        // absolute path is used as it is, whatever the working directory.
        if (runner != NULL && runner[0] != '\0')
            argv.push_back(const_cast<char*>(runner));
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& argument : arguments_)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(NULL);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        ADD_FAILURE() << "fork failed";
    return child;
}

// Waits for the child, then gathers its status, captured streams and log. Fields start at exit
// status -1 and signal 0, and only the one matching the way the child ended is filled in.
RunResult Book::collect(int child, int terminal, const std::string& console_path,
                        const std::string& errors_path)
{
    RunResult result = {-1, 0, false, "", "", "", ""};
    int status = 0;
    int waited = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        // After the kill a second, blocking waitpid reaps the child and fetches its status, so a
        // timed-out run normally shows signal 9 with exit status -1.
        if (waited++ > RUN_TIME_LIMIT_SECONDS * 100) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            result.timed_out = true;
            break;
        }
        // A terminal must be drained, or the program blocks on a full one.
        if (terminal >= 0)
            read_terminal(terminal, 10, &result.terminal);
        else
            usleep(10000);
    }
    if (terminal >= 0) {
        // Output written just before the exit may still sit in the terminal, so it is read until
        // hang-up or 100 ms of silence.
        while (read_terminal(terminal, 100, &result.terminal)) {
        }
        close(terminal);
    }
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.console = read_file(console_path);
    result.errors = read_file(errors_path);
    // A report may leave the exit status unchanged, so the text of standard error is searched:
    // "Sanitizer" is part of names such as AddressSanitizer, and "runtime error:" opens the
    // reports of UndefinedBehaviorSanitizer.
    if (result.errors.find("Sanitizer") != std::string::npos ||
        result.errors.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "sanitizer report from the program:\n" << result.errors;
    // Read from the book's directory even when the run started elsewhere; a missing log gives an
    // empty string.
    result.log = read_file(path("dictbake.log"));
    return result;
}

RunResult Book::run_with(const std::string& start_dir, TerminalStreams streams,
                         const std::string& locale)
{
    if (!copy_binary())
        return {-1, 0, false, "", "", "", ""};
    std::string console_path = root_ + "/console.out";
    std::string errors_path = root_ + "/errors.out";
    int terminal = -1;
    int terminal_side = -1;
    if (streams != TERMINAL_NONE) {
        if (openpty(&terminal, &terminal_side, NULL, NULL, NULL) != 0) {
            ADD_FAILURE() << "openpty failed: " << strerror(errno);
            return {-1, 0, false, "", "", "", ""};
        }
        // No output translation: the terminal shows the program's own bytes.
        struct termios modes;
        tcgetattr(terminal_side, &modes);
        modes.c_oflag &= ~(tcflag_t)OPOST;
        tcsetattr(terminal_side, TCSANOW, &modes);
    }
    pid_t child = spawn(start_dir, console_path, errors_path, terminal, terminal_side, streams,
                        locale);
    // The child has its own copy. While the test kept this one open, the terminal would not hang
    // up at the program's exit.
    if (terminal_side >= 0)
        close(terminal_side);
    if (child < 0) {
        if (terminal >= 0)
            close(terminal);
        return {-1, 0, false, "", "", "", ""};
    }
    return collect(child, terminal, console_path, errors_path);
}

// Starts a run without waiting, so that several can overlap. Runs of one book that overlap need
// different tags, or they would write to the same capture files; each is ended with finish().
StartedRun Book::start(const std::string& tag)
{
    StartedRun run;
    run.console_path = root_ + "/console-" + tag + ".out";
    run.errors_path = root_ + "/errors-" + tag + ".out";
    if (copy_binary())
        run.pid = spawn("", run.console_path, run.errors_path, -1, -1, TERMINAL_NONE, "");
    return run;
}

RunResult Book::finish(const StartedRun& run)
{
    if (run.pid < 0)
        return {-1, 0, false, "", "", "", ""};
    return collect(run.pid, -1, run.console_path, run.errors_path);
}

// Makes console text comparable between runs by replacing the start, end and elapsed times,
// leaving labels and line ends as they are.
std::string mask_times(const std::string& text)
{
    std::string masked = text;
    mask_after(&masked, "開始時刻: ", "<time>");
    mask_after(&masked, "終了時刻: ", "<time>");
    mask_after(&masked, "経過時間: ", "<elapsed>");
    return masked;
}

std::string sort_program()
{
    const char* env = getenv("DICTBAKE_E2E_SORT");
    if (env != NULL && env[0] != '\0')
        return env;
    return "/usr/bin/sort";
}

std::string sort_command()
{
    return windows_binary() ? "C:\\Windows\\System32\\sort.exe" : "/usr/bin/sort";
}

bool windows_binary()
{
    std::string binary = binary_under_test();
    // The length test comes first, as the position size() - 4 would wrap around for a shorter
    // name. The comparison is case-sensitive.
    return binary.size() > 4 && binary.compare(binary.size() - 4, 4, ".exe") == 0;
}

std::string sep()
{
    return windows_binary() ? "\\" : "/";
}

// Turns expected text into what the tested binary writes: for a Windows binary "a\nb" becomes
// "a\r\nb". The input must have bare LF ends, since an existing CR would be doubled.
std::string text(const std::string& lf_text)
{
    if (!windows_binary())
        return lf_text;
    std::string converted;
    converted.reserve(lf_text.size() + lf_text.size() / 16);
    for (char c : lf_text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

// A file that does not open gives an empty string and no test failure, so collect() can use it for
// output that a run may not have produced.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string repeat(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; i++)
        text += piece;
    return text;
}

// ok is only ever set to false here, so the caller must set it to true beforehand and may share
// one flag between several conversions.
static std::string converted(const char* to, const char* from, const std::string& text, bool* ok)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == (iconv_t)-1) {
        *ok = false;
        return "";
    }
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* put = &out[0];
    size_t put_left = out.size();
    if (iconv(converter, &in, &in_left, &put, &put_left) == (size_t)-1)
        *ok = false;
    iconv_close(converter);
    // iconv lowers put_left by the bytes it wrote, so this cuts the unused tail. After a failure
    // the part converted up to that point is returned.
    out.resize(out.size() - put_left);
    return out;
}

std::string shift_jis_from_utf8(const std::string& text, bool* ok)
{
    return converted("CP932", "UTF-8", text, ok);
}

std::string utf8_from_shift_jis(const std::string& text, bool* ok)
{
    return converted("UTF-8", "CP932", text, ok);
}

// Runs any program, without a book or runner, with both output streams on one terminal. arguments
// must not be empty: its first element is the program, given as a path because execv does not
// search PATH, and a relative one is resolved after the change to cwd.
TerminalRun run_program_on_terminal(const std::vector<std::string>& arguments,
                                    const std::string& cwd, const std::string& locale)
{
    TerminalRun result = {-1, ""};
    int terminal = -1, terminal_side = -1;
    if (openpty(&terminal, &terminal_side, NULL, NULL, NULL) != 0) {
        ADD_FAILURE() << "openpty failed: " << strerror(errno);
        return result;
    }
    struct termios modes;
    tcgetattr(terminal_side, &modes);
    // Without this the terminal would turn each LF of the output into CR LF.
    modes.c_oflag &= ~(tcflag_t)OPOST;
    tcsetattr(terminal_side, TCSANOW, &modes);
    pid_t child = fork();
    if (child == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(null_in, 0);
        dup2(terminal_side, 1);
        dup2(terminal_side, 2);
        close(terminal);
        set_locale(locale);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(NULL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(terminal_side);
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        close(terminal);
        return result;
    }
    int status = 0;
    // Reading while waiting keeps the terminal from filling up, which would block the program
    // before it could exit.
    while (waitpid(child, &status, WNOHANG) == 0)
        read_terminal(terminal, 10, &result.terminal);
    while (read_terminal(terminal, 100, &result.terminal)) {
    }
    close(terminal);
    // A program ended by a signal leaves exit_status at -1.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

}  // namespace e2e
