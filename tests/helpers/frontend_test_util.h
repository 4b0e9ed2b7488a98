// Small helpers shared by the front-end tests: a scratch folder and environment overrides.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <dirent.h>

namespace fe_test {

// Gives a test a scratch folder that lives as long as the object: the constructor makes it, file()
// only builds paths inside it without creating anything, and the destructor deletes the folder
// with all it holds.
class TempDir {
public:
    TempDir() {
        // A writable array, since mkdtemp replaces the six X's in place.
        char tmpl[] = "/tmp/qv_fe_XXXXXX";
        const char* d = mkdtemp(tmpl);
        path_ = d ? d : "/tmp";
    }
    ~TempDir() { remove_tree(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    static void remove_tree(const std::string& p) {
        if (DIR* d = opendir(p.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                // Following "." or ".." would recurse into the folder itself or climb to its
                // parent.
                if (n == "." || n == "..") continue;
                std::string full = p + "/" + n;
                struct stat st;
                // lstat does not follow links, so a symlink to a folder is unlinked and its
                // target's contents stay.
                if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    remove_tree(full);
                else
                    unlink(full.c_str());
            }
            closedir(d);
        }
        // Comes last because rmdir only removes an empty folder.
        rmdir(p.c_str());
    }
    // Bare names of files and subfolders in readdir's order, which is not sorted; empty if the
    // folder cannot be opened.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(d);
        }
        return out;
    }

private:
    std::string path_;
};

// Sets (or unsets, with a null value) an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // Tells an unset variable from one set to an empty string, so the destructor restores the
        // right state.
        had_ = old != nullptr;
        // Copied before the change below, as setenv or unsetenv may invalidate getenv's pointer.
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// The process works in another folder while this lives; old[0] == 0 when it could not go there.
struct InFolder {
    char old[4096] = {};
    explicit InFolder(const std::string& dir) {
        if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) old[0] = 0;
    }
    ~InFolder() {
        if (old[0] && chdir(old) != 0) std::fprintf(stderr, "cannot go back to %s\n", old);
    }
    // A copy would change the working folder back a second time.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace fe_test
