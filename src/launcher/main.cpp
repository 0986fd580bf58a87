// dictbake as the installed command: puts the converter into a directory
// of dumps and runs it there.
//
//   dictbake [DIR]              DIR: the current directory by default
//   dictbake --help | --version
//
// The converter works in the directory that holds its own program file, so
// it is installed outside PATH (CONVERTER_FROM_LAUNCHER, relative to this
// program's directory: ../lib/dictbake/dictbake beside /usr/bin) and this
// command gives it a file in DIR, as a user of the plain program does by
// hand: DIR/dictbake, a hard link to the converter, or a copy where no link
// can be made, made anew (through DIR/.dictbake.new) when it is another
// file with other bytes. Then DIR/dictbake runs in place of this program:
// its console is the user's and its exit status the command's.
//
// A DIR without dictbake.ini is refused with a message, and nothing is
// written: the converter would only complain there. Exit status: the
// converter's (0 or 1); 1 when DIR is refused or the converter cannot be
// placed or started; 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

enum { EXIT_FAILED = 1, EXIT_USAGE = 2, PATH_SIZE = 4096, COMPARE_CHUNK = 64 << 10 };

const char USAGE[] =
    "usage: dictbake [DIR]\n"
    "       dictbake --help | --version\n";

const char HELP_TEXT[] =
    "Converts the Shift_JIS dumps of an EB/EPWING book in DIR (the current\n"
    "directory by default) into the sources of a new book for PageKiln. DIR must\n"
    "hold dictbake.ini and the dumps; dictbake-dump BOOK DIR writes both.\n"
    "The converter works in the directory of its own program file, so this command\n"
    "first puts it into DIR as DIR/dictbake (a hard link, or a copy, made anew when\n"
    "it differs) and runs it there: it reads dictbake.ini and the dumps, writes\n"
    "dictbake.log and the work files into DIR and the outputs into the BASEPATH\n"
    "directory (DIR/out with the starter settings). The exit status is the\n"
    "converter's: 0 when every step succeeded, 1 otherwise.\n"
    "The user guide is /usr/share/doc/dictbake/user-guide.md; see also dictbake(1).\n";

void usage_error(const char* what)
{
    fprintf(stderr, "dictbake: %s\n", what);
    fputs(USAGE, stderr);
    exit(EXIT_USAGE);
}

// dir joined with name into out (PATH_SIZE bytes); false when it does not
// fit.
bool join_path(const char* dir, const char* name, char* out)
{
    return platform_join_path(dir, name, out, PATH_SIZE) == 0;
}

// This program's own directory (self_dir) and the converter's path from
// there; false when the system does not tell the program's path.
bool find_converter(char* self_dir, char* converter)
{
    if (platform_executable_path(self_dir, PATH_SIZE) != 0)
        return false;
    platform_cut_program_name(self_dir);
    return join_path(self_dir, CONVERTER_FROM_LAUNCHER, converter);
}

// True when the two files hold the same bytes.
bool same_bytes(const char* a, const char* b)
{
    if (platform_file_size(a) != platform_file_size(b))
        return false;
    FILE* first = fopen(a, "rb");
    FILE* second = fopen(b, "rb");
    bool same = first != NULL && second != NULL;
    char* chunks = same ? (char*)malloc(2 * COMPARE_CHUNK) : NULL;
    same = chunks != NULL;
    while (same) {
        size_t got = fread(chunks, 1, COMPARE_CHUNK, first);
        size_t other = fread(chunks + COMPARE_CHUNK, 1, COMPARE_CHUNK, second);
        same = got == other && memcmp(chunks, chunks + COMPARE_CHUNK, got) == 0;
        if (got < COMPARE_CHUNK) {
            same = same && !ferror(first) && !ferror(second);
            break;
        }
    }
    free(chunks);
    if (first != NULL)
        fclose(first);
    if (second != NULL)
        fclose(second);
    return same;
}

// DIR must be a directory with dictbake.ini. 0, or -1 reported.
int check_dir(const char* dir, char* path)
{
    bool is_dir = false;
    if (platform_file_status(dir, &is_dir) != 0) {
        fprintf(stderr, "dictbake: %s: %s\n", dir, strerror(errno));
        return -1;
    }
    if (!is_dir) {
        fprintf(stderr, "dictbake: %s is not a directory\n", dir);
        return -1;
    }
    if (!join_path(dir, "dictbake.ini", path)) {
        fprintf(stderr, "dictbake: the path %s is too long\n", dir);
        return -1;
    }
    if (platform_file_status(path, &is_dir) != 0 || is_dir) {
        bool here = strcmp(dir, ".") == 0;
        const char* shown = here ? "DIR" : dir;
        fprintf(stderr,
                "dictbake: %s holds no dictbake.ini: nothing to convert, nothing written.\n"
                "Make the dumps and a starter dictbake.ini with \"dictbake-dump BOOK %s\",\n"
                "then run \"dictbake %s\".\n",
                here ? "the current directory" : dir, shown, shown);
        return -1;
    }
    return 0;
}

// Makes program (DIR/dictbake) the converter's file: kept when it already
// is the converter or holds its bytes, else made anew by a link or a copy
// under a name of its own and renamed over it, so that a run still going
// in DIR keeps its file. 0, or -1 reported.
int place_converter(const char* dir, const char* converter, const char* program)
{
    // A symbolic link would run the converter in the directory it points to.
    if (platform_is_plain_file(program)
        && (platform_same_file(program, converter) || same_bytes(program, converter)))
        return 0;
    char fresh[PATH_SIZE];
    if (!join_path(dir, ".dictbake.new", fresh)) {
        fprintf(stderr, "dictbake: the path %s is too long\n", dir);
        return -1;
    }
    platform_remove_file(fresh);  // left by a run that was stopped
    if (platform_link_file(converter, fresh) != 0 && platform_copy_program(converter, fresh) != 0) {
        fprintf(stderr, "dictbake: cannot put the converter %s into %s: %s\n", converter, dir,
                strerror(errno));
        return -1;
    }
    if (platform_rename_file(fresh, program) != 0) {
        fprintf(stderr, "dictbake: cannot make %s: %s\n", program, strerror(errno));
        platform_remove_file(fresh);
        return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* dir = NULL;
    bool options_done = false;  // after "--" every argument is DIR
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (dir != NULL)
                usage_error("give one directory");
            dir = arg;
        } else if (strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(USAGE, stdout);
            fputs(HELP_TEXT, stdout);
            return fflush(stdout) == 0 ? 0 : EXIT_FAILED;
        } else if (strcmp(arg, "--version") == 0) {
            fputs("dictbake " DICTBAKE_VERSION "\n", stdout);
            return fflush(stdout) == 0 ? 0 : EXIT_FAILED;
        } else {
            usage_error("unknown option");
        }
    }
    if (dir == NULL)
        dir = ".";

    char self_dir[PATH_SIZE], converter[PATH_SIZE], path[PATH_SIZE];
    if (!find_converter(self_dir, converter)) {
        fprintf(stderr, "dictbake: the system does not tell where this program lies\n");
        return EXIT_FAILED;
    }
    if (!platform_is_plain_file(converter)) {
        fprintf(stderr, "dictbake: the converter %s is missing; install dictbake again\n",
                converter);
        return EXIT_FAILED;
    }
    if (check_dir(dir, path) != 0)
        return EXIT_FAILED;
    if (!join_path(dir, "dictbake", path)) {
        fprintf(stderr, "dictbake: the path %s is too long\n", dir);
        return EXIT_FAILED;
    }
    // The command's own directory (/usr/bin) never gets the converter.
    if (platform_same_file(dir, self_dir)) {
        fprintf(stderr, "dictbake: %s is where the dictbake command lies; convert in a "
                        "directory of your own\n", dir);
        return EXIT_FAILED;
    }
    if (place_converter(dir, converter, path) != 0)
        return EXIT_FAILED;
    platform_exec_program(path);
    fprintf(stderr, "dictbake: cannot run %s: %s\n", path, strerror(errno));
    return EXIT_FAILED;
}
