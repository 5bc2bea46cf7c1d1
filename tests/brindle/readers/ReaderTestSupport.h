/*
 * ScratchDir gives each test its own folder under the system temp directory, named from the tag,
 * the suite and the test. The folder is emptied on creation and removed on destruction, and
 * copying is deleted so only one object removes it. write creates missing parent folders and
 * returns the full path. readFile returns the whole content, or an empty string if the file cannot
 * be opened.
 */
#pragma once
// Small helpers shared by the reader tests: a scratch directory and a
// file's content.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace readertest {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("brindle_readers_" + tag + "_" + info->test_suite_name() + "_" + info->name());
        // Removes what an earlier, aborted run may have left under the same name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string write(const std::string& name, const std::string& content) const
    {
        const auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace readertest
