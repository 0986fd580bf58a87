// The installed dictbake command (src/launcher) in the layout the Debian
// package gives it: ROOT/usr/bin/dictbake, and the converter in
// ROOT/usr/lib/dictbake. It must give the converter a file in the
// directory of the dumps and run it there (the console and the exit
// status the converter's), refuse a directory without dictbake.ini, and
// write nothing outside that directory, for root and for a user who cannot
// write the installed files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

const std::string SOURCE_DIR = DICTBAKE_SOURCE_DIR;
// sample_book leaves dictbake.ini out by comparing this very spelling, so the two must stay alike.
const char* const SAMPLE_FILES[] = {
    "dictbake.ini", "honmon.txt",  "fkindex.txt", "fktitle.txt", "fhindex.txt",
    "fhtitle.txt",  "faindex.txt", "fatitle.txt", "zgaiji.txt",  "hgaiji.txt",
};

// One finished run of the command. A command ended by a signal has no exit status, and -1 cannot
// be mistaken for a real one, which lies between 0 and 255.
struct Outcome {
    int status;  // exit status, -1 when the command did not exit
    std::string out, err;
};

// Copies the bytes by a plain open and write. The mode counts only when the file is created, less
// the umask; a file already there keeps its own. An empty source gives false, so that two empty
// files cannot later pass for equal programs.
bool copy_file(const std::string& from, const std::string& to, mode_t mode)
{
    std::string bytes = e2e::read_file(from);
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    // The test of fd comes first, so nothing is written to a failed descriptor; a short write
    // counts as a failure too.
    bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    if (fd >= 0)
        close(fd);
    return written && !bytes.empty();
}

// lstat describes a symbolic link itself and not its target, which lets the tests tell a link to
// the converter from a regular file. A path that is missing gives inode 0 instead of an error.
struct stat status_of(const std::string& path)
{
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
        st.st_ino = 0;
    return st;
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat first = status_of(a), second = status_of(b);
    // Two missing paths both carry inode 0 and must not count as one file, hence the first test.
    // Inode numbers repeat between file systems, so the device is compared as well.
    return first.st_ino != 0 && first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

// The names below dir, one level down for each directory ("out/SAMPLE.html").
std::set<std::string> names_in(const std::string& dir, const std::string& prefix = "")
{
    std::set<std::string> names;
    DIR* listing = opendir(dir.c_str());
    // A directory that cannot be opened gives the same empty set as an empty one.
    if (listing == NULL)
        return names;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        // Without this the recursion would enter the directory itself and its parent again.
        if (name == "." || name == "..")
            continue;
        names.insert(prefix + name);
        // The mode comes from lstat, so a symbolic link to a directory is listed but not entered.
        // The prefix grows on the way down: a directory "out" gives "out" and then
        // "out/SAMPLE.html".
        if (S_ISDIR(status_of(dir + "/" + name).st_mode))
            for (const std::string& inner : names_in(dir + "/" + name, prefix + name + "/"))
                names.insert(inner);
    }
    closedir(listing);
    return names;
}

void replace_all(std::string* text, const std::string& from, const std::string& to)
{
    // The search goes on behind the text just put in, so a replacement that contains the sought
    // text is not replaced again: "a" to "aa" turns "aba" into "aabaa". The sought text must not
    // be empty, or the loop would not end.
    for (size_t at = text->find(from); at != std::string::npos;
         at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// A scratch root with the installed layout; removed afterwards.
class Launcher : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. The
        // directory starts with rights for its owner alone.
        char pattern[] = "/tmp/dictbake-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Other users must reach the books below it.
        chmod(root_.c_str(), 0755);
        command_ = root_ + "/usr/" + INSTALLED_COMMAND;
        converter_ = root_ + "/usr/" + INSTALLED_CONVERTER;
        for (const std::string& path : {command_, converter_}) {
            std::string command = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
            ASSERT_EQ(system(command.c_str()), 0);
        }
        ASSERT_TRUE(copy_file(LAUNCHER_BINARY, command_, 0755));
        ASSERT_TRUE(copy_file(CONVERTER_BINARY, converter_, 0755));
        // Taken once both programs are in place, as the state that TearDown compares with.
        installed_ = names_in(root_ + "/usr");
    }

    void TearDown() override
    {
        // Only names are compared, not contents. A test that adds a file below usr itself must
        // enter it in installed_, as the refusal test does.
        EXPECT_EQ(names_in(root_ + "/usr"), installed_) << "nothing written beside the programs";
        const char* keep = getenv("DICTBAKE_E2E_KEEP");
        if (keep == NULL || keep[0] != '1') {
            EXPECT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
        }
    }

    // A directory of the root with the sample's dumps and settings.
    std::string sample_book(const std::string& name, bool with_settings = true)
    {
        std::string dir = root_ + "/" + name;
        // Fails on a name already used, so each book of a test needs a name of its own.
        EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
        for (const char* file : SAMPLE_FILES) {
            if (with_settings || std::string(file) != "dictbake.ini") {
                EXPECT_TRUE(copy_file(SOURCE_DIR + "/examples/sample/" + file, dir + "/" + file,
                                      0644));
            }
        }
        return dir;
    }

    // Runs the command with arguments in cwd, as user uid when not -1.
    Outcome run(const std::vector<std::string>& arguments, const std::string& cwd, int uid = -1)
    {
        // Both files lie in the root itself, outside usr and the books, so the listings of those
        // never show them. Each run overwrites them.
        std::string out = root_ + "/.out", err = root_ + "/.err";
        pid_t child = fork();
        // The child leaves by _exit alone, so it neither flushes output buffered by the test
        // program nor goes on running tests. 125, 126 and 127 tell a failed change of user, a
        // failed preparation and a failed exec apart from the statuses 0, 1 and 2 the tests
        // expect.
        if (child == 0) {
            // Opened before the change of user: the root directory belongs to the test's own user,
            // and another could not create files there.
            int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out_fd < 0 || err_fd < 0 || chdir(cwd.c_str()) != 0)
                _exit(126);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            // The order matters: once the user id is given up, the process may no longer change
            // its groups.
            if (uid >= 0 && (setgroups(0, NULL) != 0 || setresgid(uid, uid, uid) != 0
                             || setresuid(uid, uid, uid) != 0))
                _exit(125);
            setenv("TZ", "UTC0", 1);
            // The pointers lead into command_ and arguments, which outlive the call; execv needs
            // the closing NULL.
            std::vector<char*> argv = {const_cast<char*>(command_.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(NULL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int raw = 0;
        // The output is read only after the child has ended, when both files are complete.
        waitpid(child, &raw, 0);
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, e2e::read_file(out), e2e::read_file(err)};
    }

    // The golden console of the sample for the book directory dir.
    std::string golden_console(const std::string& dir)
    {
        std::string text = e2e::read_file(SOURCE_DIR + "/tests/e2e/golden/sample/console.txt");
        // Callers pass the absolute path even when the command was given a relative one such as
        // "named", so the console must name the directory in full.
        replace_all(&text, "<dir>", dir);
        replace_all(&text, "<sep>", "/");
        return text;
    }

    // The outcome of the sample's conversion in dir, and the converter's
    // file there.
    void expect_converted(const Outcome& r, const std::string& dir, const std::string& how)
    {
        EXPECT_EQ(r.status, 0) << how << ": " << r.err;
        EXPECT_EQ(r.err, "") << how;
        EXPECT_EQ(e2e::mask_times(r.out), golden_console(dir)) << how;
        EXPECT_EQ(e2e::read_file(dir + "/out/SAMPLE.html"),
                  e2e::read_file(SOURCE_DIR + "/tests/e2e/golden/sample/out/SAMPLE.html"))
            << how;
        EXPECT_FALSE(e2e::read_file(dir + "/dictbake.log").empty()) << how;
        // Compares contents, not inodes, because this also checks runs that end with a copy; tests
        // that require a hard link ask same_file themselves.
        EXPECT_EQ(e2e::read_file(dir + "/dictbake"), e2e::read_file(converter_)) << how;
        EXPECT_EQ(names_in(dir).count(".dictbake.new"), 0u) << how;
    }

    std::string root_, command_, converter_;
    // Paths relative to usr, such as "bin/dictbake".
    std::set<std::string> installed_;
};

TEST_F(Launcher, ConvertsTheDirectoryItIsGiven)
{
    struct Case {
        const char* book;
        const char* cwd;  // below the root; "" the book itself
        std::vector<std::string> arguments;
    } cases[] = {
        {"here", "", {}},
        {"named", ".", {"named"}},
        {"slashed", ".", {"slashed/"}},
        {"after-dashes", ".", {"--", "after-dashes"}},
    };
    for (const Case& c : cases) {
        std::string book = sample_book(c.book);
        std::string cwd = c.cwd[0] == '\0' ? book : root_ + "/" + c.cwd;
        Outcome r = run(c.arguments, cwd);
        expect_converted(r, book, c.book);
        // A hard link is possible here because the book and the converter lie on the same file
        // system, below one scratch root.
        EXPECT_TRUE(same_file(book + "/dictbake", converter_)) << c.book << ": a hard link";
    }
    // Run from elsewhere, by an absolute path.
    std::string book = sample_book("absolute");
    expect_converted(run({book}, "/"), book, "absolute");
}

// The converter's own console and exit status, when a step fails too.
TEST_F(Launcher, PassesTheConsoleAndStatusThrough)
{
    // Two directories with nothing but settings: in plain a copy of the converter is run directly,
    // in book the command runs it. Apart from the directory's name, both must print and return the
    // same.
    std::string plain = root_ + "/plain", book = root_ + "/book";
    for (const std::string& dir : {plain, book}) {
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_TRUE(copy_file(SOURCE_DIR + "/examples/sample/dictbake.ini", dir + "/dictbake.ini",
                              0644));
    }
    ASSERT_TRUE(copy_file(converter_, plain + "/dictbake", 0755));
    std::string plain_out = root_ + "/plain.out";
    int raw = system(("cd '" + plain + "' && TZ=UTC0 ./dictbake > '" + plain_out + "'").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    std::string expected = e2e::mask_times(e2e::read_file(plain_out));
    replace_all(&expected, plain, book);

    Outcome r = run({"book"}, root_);
    EXPECT_EQ(r.status, WEXITSTATUS(raw));
    // Pins the failure itself; equal statuses alone would also hold if both runs succeeded.
    EXPECT_EQ(r.status, 1) << "no honmon.txt";
    EXPECT_EQ(e2e::mask_times(r.out), expected);
}

TEST_F(Launcher, RefusesWhatIsNoDirectoryOfDumps)
{
    std::string bare = sample_book("bare", false);
    std::set<std::string> bare_names = names_in(bare);
    Outcome r = run({}, bare);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "dictbake: the current directory holds no dictbake.ini: nothing to convert, nothing "
              "written.\n"
              "Make the dumps and a starter dictbake.ini with \"dictbake-dump BOOK DIR\",\n"
              "then run \"dictbake DIR\".\n");
    EXPECT_EQ(names_in(bare), bare_names) << "nothing written";

    // The command's own directory, even with settings in it.
    std::string bin = command_.substr(0, command_.rfind('/'));
    // With settings in place, only the location is left as the reason for the refusal.
    ASSERT_TRUE(copy_file(SOURCE_DIR + "/examples/sample/dictbake.ini", bin + "/dictbake.ini", 0644));
    installed_.insert("bin/dictbake.ini");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        // A part that the error output must contain. Status 1 stands for a directory that cannot
        // be used, 2 for a wrong call.
        std::string says;
    } cases[] = {
        {{"bare"}, 1, "dictbake: bare holds no dictbake.ini"},
        {{"missing"}, 1, "dictbake: missing: No such file or directory\n"},
        {{"bare/honmon.txt"}, 1, "dictbake: bare/honmon.txt is not a directory\n"},
        {{bin}, 1, "is where the dictbake command lies"},
        {{"bare", "bare"}, 2, "dictbake: give one directory\nusage: dictbake [DIR]\n"},
        {{"-x"}, 2, "dictbake: unknown option\n"},
    };
    for (const Case& c : cases) {
        Outcome refused = run(c.arguments, root_);
        EXPECT_EQ(refused.status, c.status) << c.arguments[0];
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.arguments[0] << ": " << refused.err;
        EXPECT_EQ(refused.out, "") << c.arguments[0];
    }
    EXPECT_EQ(names_in(bare), bare_names) << "nothing written";
    // In bin, the place for the converter's file is the command itself, so a run there that was
    // not refused would overwrite it.
    EXPECT_EQ(e2e::read_file(command_), e2e::read_file(LAUNCHER_BINARY));
}

TEST_F(Launcher, MakesTheConverterFileAnewWhenItDiffers)
{
    struct Case {
        const char* book;
        // Prepares the book before the run; program is the path the converter's file will have.
        // The lambdas capture nothing, which lets them convert to this pointer.
        void (*before)(const std::string& program, const std::string& converter);
        bool kept;  // the file that was there stays
    } cases[] = {
        {"stale", [](const std::string& program, const std::string&) {
             ASSERT_TRUE(copy_file(LAUNCHER_BINARY, program, 0755));
         }, false},
        {"symlink", [](const std::string& program, const std::string& converter) {
             ASSERT_EQ(symlink(converter.c_str(), program.c_str()), 0);
         }, false},
        {"copy", [](const std::string& program, const std::string& converter) {
             // The same bytes with other rights and an inode of its own: equal contents are enough
             // for the file to stay, though it is no link.
             ASSERT_TRUE(copy_file(converter, program, 0700));
         }, true},
        {"leftover", [](const std::string& program, const std::string&) {
             std::string dir = program.substr(0, program.rfind('/'));
             ASSERT_TRUE(copy_file(LAUNCHER_BINARY, dir + "/.dictbake.new", 0600));
         }, false},
    };
    for (const Case& c : cases) {
        std::string book = sample_book(c.book);
        std::string program = book + "/dictbake";
        c.before(program, converter_);
        struct stat before = status_of(program);
        expect_converted(run({c.book}, root_), book, c.book);
        struct stat after = status_of(program);
        EXPECT_TRUE(S_ISREG(after.st_mode)) << c.book;
        // Where no program was there before, as in "leftover", the inode before is 0 and differs
        // from the new one, which agrees with kept being false.
        EXPECT_EQ(before.st_ino == after.st_ino, c.kept) << c.book;
        if (!c.kept) {
            EXPECT_TRUE(same_file(program, converter_)) << c.book;
        }
    }

    std::string blocked = sample_book("blocked");
    // A directory under the program's name cannot be replaced by a file, so the run has to fail.
    ASSERT_EQ(mkdir((blocked + "/dictbake").c_str(), 0755), 0);
    Outcome r = run({"blocked"}, root_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("dictbake: cannot make blocked/dictbake: "), std::string::npos) << r.err;
    EXPECT_EQ(names_in(blocked).count(".dictbake.new"), 0u);
    // A conversion leaves a log, so its absence shows that the converter was not started.
    EXPECT_EQ(names_in(blocked).count("dictbake.log"), 0u);
}

// A user who cannot write the installed files, nor link to them (Linux
// refuses a hard link to another user's file that one cannot write), gets
// a copy.
TEST_F(Launcher, GivesAUserWithoutRightsACopy)
{
    if (getuid() != 0)
        GTEST_SKIP() << "runs as another user, which needs root";
    const int nobody = 65534;
    std::string book = sample_book("users");
    // The book was made by root; without the change of owner the other user could not write in it.
    // The number must agree with nobody above.
    ASSERT_EQ(system(("chown -R 65534:65534 '" + book + "'").c_str()), 0);
    Outcome r = run({"users"}, root_, nobody);
    expect_converted(r, book, "as another user");
    struct stat copied = status_of(book + "/dictbake");
    EXPECT_FALSE(same_file(book + "/dictbake", converter_));
    // The file belongs to the user who ran the command, as a new copy does; a link would show the
    // converter's owner.
    EXPECT_EQ((int)copied.st_uid, nobody);
    EXPECT_EQ(copied.st_mode & 0111, 0111u) << "can be run";
}

}  // namespace
