// A minimal line sorter for the Windows test prefix, where no sort program
// exists: sort [FILE] writes the lines of FILE (standard input without one)
// to standard output in ascending byte order.
//
// Built with MinGW, it reads and writes in text mode as a Windows program
// does: CR LF comes in as LF and goes out as CR LF; a last line without a
// line end gets one. Options are not supported.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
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
    for (const std::string& l : lines) {
        fwrite(l.data(), 1, l.size(), stdout);
        fputc('\n', stdout);
    }
    return fflush(stdout) == 0 ? 0 : 2;
}
