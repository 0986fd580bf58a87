// A minimal line sorter for the Windows test prefix, where no sort program
// exists: sort [FILE] writes the lines of FILE (standard input without one)
// to standard output in ascending byte order.
//
// Built with MinGW, it reads and writes in text mode as a Windows program
// does: CR LF comes in as LF and goes out as CR LF; a last line without a
// line end gets one. Options are not supported.
//
// A copy of it behaves as the tests need by the name it is called with:
//   partial...   writes only the first half of the sorted lines and still
//                exits with 0, as a sort ended halfway can
//   slow...      first creates the file "sorting" in its working directory
//                and waits until a file "go" appears there (a minute at
//                most), so that a test can act while a run sorts
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

static bool called_as(const char* program, const char* prefix)
{
    const char* name = program;
    for (const char* p = program; *p != '\0'; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return strncmp(name, prefix, strlen(prefix)) == 0;
}

static void wait_for_go(void)
{
    FILE* sorting = fopen("sorting", "w");
    if (sorting != NULL)
        fclose(sorting);
    for (int waited = 0; waited < 60000; waited += 50) {
        if (GetFileAttributesA("go") != INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(50);
    }
}

int main(int argc, char** argv)
{
    if (called_as(argv[0], "slow"))
        wait_for_go();
    FILE* in = argc > 1 ? fopen(argv[1], "r") : stdin;
    if (in == NULL) {
        fprintf(stderr, "sort: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> lines;
    std::string line;
    int c;
    while ((c = fgetc(in)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    if (ferror(in))
        return 2;
    // std::string compares with char_traits<char>, which orders bytes unsigned.
    std::sort(lines.begin(), lines.end());
    if (called_as(argv[0], "partial"))
        lines.resize(lines.size() / 2);
    for (const std::string& l : lines) {
        fwrite(l.data(), 1, l.size(), stdout);
        fputc('\n', stdout);
    }
    return fflush(stdout) == 0 ? 0 : 2;
}
