// The names beside a model directory, made and read in one place: what a run
// names is read back with its tag, this host and this process; the lock
// files, the kept models of failed runs, other models' entries and names of
// another form are not taken for a run's entries.
#include "brindle/modeldirectory/SiblingNames.h"

#include "brindle/services/DefaultNames.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sibling_names_test {

namespace {

namespace fs = std::filesystem;

std::string entryName(const std::string& path)
{
    return fs::path(path).filename().string();
}

TEST(SiblingNames, WhatARunNamesIsReadBack)
{
    const std::string host = runHostName();
    const pid_t pid = ::getpid();
    const std::string id = host + "-" + std::to_string(pid);
    struct Case {
        const char* name;
        std::string directory;
        std::string stem;  // "" where shortened
    };
    const std::vector<Case> cases = {
        {"in the working directory", "out.model", "out.model"},
        {"in a folder", "sub/out.model", "out.model"},
        {"too long for the names beside it", std::string(248, 'n') + ".model", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        fs::create_directory("sub");
        const SiblingNames names(c.directory);
        const std::string parent = fs::path(c.directory).parent_path().string();
        EXPECT_EQ(names.parent(), parent);
        EXPECT_EQ(names.folder(), parent.empty() ? "." : parent);

        for (const std::string& tag : {unfinishedTag, removingTag, discardedTag}) {
            SCOPED_TRACE(tag);
            const std::string made = names.ofThisRun(tag);
            const std::string name = entryName(made);
            EXPECT_LE(name.size(), 255u);
            EXPECT_EQ(fs::path(made).parent_path().string(), parent);
            if (!c.stem.empty()) {
                EXPECT_EQ(name, c.stem + tag + id);
            } else {
                EXPECT_EQ(name.substr(name.size() - tag.size() - id.size()), tag + id);
            }
            // Free: as it is, then with ".1" once that is there.
            EXPECT_EQ(names.freeOfThisRun(tag), made);
            ASSERT_EQ(::mkdir(made.c_str(), 0777), 0);
            const std::string next = names.freeOfThisRun(tag);
            EXPECT_EQ(next, made + ".1");
            EXPECT_LE(entryName(next).size(), 255u);
            for (const std::string& path : {made, next}) {
                SiblingNames::RunEntry entry;
                ASSERT_TRUE(names.read(entryName(path), entry)) << path;
                EXPECT_EQ(entry.path, path);
                EXPECT_EQ(entry.tag, tag);
                EXPECT_EQ(entry.host, host);
                EXPECT_EQ(entry.process, pid);
            }
        }
        // The names of a failed run's model and of a previous model kept
        // whole carry the process id alone, and are not a run's leftovers.
        for (const std::string& tag : {failedTag, oldTag}) {
            const std::string made = names.ofThisRun(tag);
            EXPECT_EQ(made.substr(made.size() - tag.size() - std::to_string(pid).size()), tag + std::to_string(pid));
            SiblingNames::RunEntry entry;
            EXPECT_FALSE(names.read(entryName(made), entry)) << made;
        }
        const std::string stem = entryName(names.named(""));
        // A run of another host; one that named its folders by the process id
        // alone (counted as of this host).
        SiblingNames::RunEntry entry;
        ASSERT_TRUE(names.read(stem + removingTag + "other-host-4711.2", entry));
        EXPECT_EQ(entry.host, "other-host");
        EXPECT_EQ(entry.process, 4711);
        ASSERT_TRUE(names.read(stem + unfinishedTag + "4711", entry));
        EXPECT_EQ(entry.host, host);
        EXPECT_EQ(entry.process, 4711);
        // Not a run's entry.
        for (const std::string& other :
             {entryName(names.named(lockFileTag)), entryName(names.named(newLockFileTag)),
              "other.model" + unfinishedTag + id, stem + unfinishedTag + host + "-0",
              stem + unfinishedTag + host + "-47x", stem + unfinishedTag + host + "-4711.x",
              stem + unfinishedTag + "-4711", stem + unfinishedTag + host + "-12345678901", stem + ".unfinished"}) {
            EXPECT_FALSE(names.read(other, entry)) << other;
        }
    }
}

} // namespace

} // namespace sibling_names_test
