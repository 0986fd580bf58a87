// Small helpers shared by the fuzz targets.
#ifndef DICTBAKE_FUZZ_SUPPORT_H
#define DICTBAKE_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

// The input as a NUL-terminated text (NUL bytes inside cut it short,
// as they would for the program's own C-string handling).
inline std::string as_text(const unsigned char* data, size_t size)
{
    return std::string((const char*)data, size);
}

// The input as a NUL-terminated text in a heap block of exactly its size
// plus the terminator (NUL bytes inside cut the text short), so that
// AddressSanitizer catches any read past the terminator.
class ExactText {
public:
    ExactText(const unsigned char* data, size_t size) : bytes_(size + 1)
    {
        if (size > 0)
            memcpy(bytes_.data(), data, size);
        bytes_[size] = '\0';
    }
    explicit ExactText(const std::string& text)
        : ExactText((const unsigned char*)text.c_str(), strlen(text.c_str()))
    {
    }
    const char* c_str() const { return bytes_.data(); }
    char* data() { return bytes_.data(); }
    size_t length() const { return strlen(bytes_.data()); }

private:
    std::vector<char> bytes_;
};

inline char g_work_dir_path[64];

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Removes the private directory when the fuzzer ends normally.
inline void remove_work_dir()
{
    nftw(g_work_dir_path, remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// Moves once into a private temporary directory and silences standard
// output, so that steps can read and write their fixed file names.
inline void enter_work_dir()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A memory file system where there is one: the targets write and
    // read small files on every run.
    char in_memory[] = "/dev/shm/dictbake-fuzz-XXXXXX";
    char on_disk[] = "/tmp/dictbake-fuzz-XXXXXX";
    char* dir = mkdtemp(in_memory);
    if (dir == NULL)
        dir = mkdtemp(on_disk);
    if (dir == NULL || chdir(dir) != 0)
        abort();
    snprintf(g_work_dir_path, sizeof g_work_dir_path, "%s", dir);
    atexit(remove_work_dir);
    int null_out = open("/dev/null", O_WRONLY);
    if (null_out < 0)
        abort();
    dup2(null_out, 1);
}

// Steps into the private work directory for one input and back to the
// starting directory afterwards, so that corpus paths given relative to
// where the fuzzer started keep working. Construct one per run.
class InWorkDir {
public:
    InWorkDir()
    {
        static int start_dir = -1;
        static int work_dir = -1;
        if (work_dir < 0) {
            start_dir = open(".", O_RDONLY);
            enter_work_dir();
            work_dir = open(".", O_RDONLY);
            if (start_dir < 0 || work_dir < 0)
                abort();
        } else if (fchdir(work_dir) != 0) {
            abort();
        }
        start_ = start_dir;
    }
    ~InWorkDir()
    {
        if (fchdir(start_) != 0)
            abort();
    }
    InWorkDir(const InWorkDir&) = delete;
    InWorkDir& operator=(const InWorkDir&) = delete;

private:
    int start_;
};

// Splits the input at the first occurrence of marker: the bytes before
// it go to first, the bytes after it to second (empty without a marker).
inline void split_input(const std::string& input, const char* marker, std::string* first,
                        std::string* second)
{
    size_t at = input.find(marker);
    if (at == std::string::npos) {
        *first = input;
        second->clear();
        return;
    }
    *first = input.substr(0, at);
    *second = input.substr(at + strlen(marker));
}

inline void write_file(const char* name, const std::string& bytes)
{
    FILE* file = fopen(name, "wb");
    if (file == NULL)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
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

// The bytes of a file, "" when it cannot be read.
inline std::string read_file(const char* name)
{
    std::string bytes;
    FILE* file = fopen(name, "rb");
    if (file == NULL)
        return bytes;
    char buffer[1 << 14];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

}  // namespace fuzz

#endif
