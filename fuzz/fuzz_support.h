// Small helpers shared by the fuzz targets.
#ifndef DICTBAKE_FUZZ_SUPPORT_H
#define DICTBAKE_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

// The input as a NUL-terminated text (NUL bytes inside cut it short,
// as they would for the program's own C-string handling).
inline std::string as_text(const unsigned char* data, size_t size)
{
    return std::string((const char*)data, size);
}

// Moves once into a private temporary directory and silences standard
// output, so that steps can read and write their fixed file names.
inline void enter_work_dir()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/dictbake-fuzz-XXXXXX";
    if (mkdtemp(pattern) == NULL || chdir(pattern) != 0)
        abort();
    int null_out = open("/dev/null", O_WRONLY);
    if (null_out < 0)
        abort();
    dup2(null_out, 1);
}

// Replaces the file name with the bytes.
inline void write_file(const char* name, const unsigned char* data, size_t size)
{
    FILE* file = fopen(name, "wb");
    if (file == NULL)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
}

}  // namespace fuzz

#endif
