// A directory of the fuzzer's own for the files its inputs make, entered for
// each input and left after it: libFuzzer's own paths (the corpus, the
// artifacts) are relative to where it started.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

struct FuzzDirectory {
    std::filesystem::path path;
    explicit FuzzDirectory(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~FuzzDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

struct InDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit InDirectory(const FuzzDirectory& directory) { std::filesystem::current_path(directory.path); }
    ~InDirectory() { std::filesystem::current_path(previous); }
};
