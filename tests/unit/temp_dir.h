// Unit tests that work on files: a fresh temporary directory that is the
// working directory for the life of a TempDir (the previous one is
// restored and the tree removed), and write_file for the inputs.
#ifndef DICTBAKE_TEST_TEMP_DIR_H
#define DICTBAKE_TEST_TEMP_DIR_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace test {

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/dictbake-unit-XXXXXX";
        char* made = mkdtemp(pattern);
        path_ = made != NULL ? made : "";
        char previous[4096];
        previous_ = getcwd(previous, sizeof previous) != NULL ? previous : "/";
        if (path_.empty() || chdir(path_.c_str()) != 0)
            perror("TempDir");
    }
    ~TempDir()
    {
        if (chdir(previous_.c_str()) != 0)
            perror("TempDir");
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            if (system(command.c_str()) != 0)
                perror("TempDir");
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Replaces the file name with exactly these bytes.
inline void write_file(const std::string& name, const std::string& bytes)
{
    FILE* file = fopen(name.c_str(), "wb");
    if (file == NULL) {
        ADD_FAILURE() << "cannot write " << name;
        return;
    }
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

inline bool file_exists(const std::string& name)
{
    FILE* file = fopen(name.c_str(), "rb");
    if (file != NULL)
        fclose(file);
    return file != NULL;
}

}  // namespace test

#endif
