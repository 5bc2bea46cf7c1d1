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

        using Kind = SiblingNames::Place::Kind;
        for (const auto& [tag, kind] : {std::pair(unfinishedTag, Kind::Unfinished), std::pair(removingTag, Kind::Removing),
                                        std::pair(discardedTag, Kind::Discarded)}) {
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
            const auto freePath = [&] { return names.path(names.name(names.freePlace(kind))); };
            EXPECT_EQ(freePath(), made);
            ASSERT_EQ(::mkdir(made.c_str(), 0777), 0);
            const std::string next = freePath();
            EXPECT_EQ(next, made + ".1");
            // The same names for a run of another host: its id in them.
            const std::string other = names.name(SiblingNames::Place{kind, 2}, "otherhost", 4711);
            EXPECT_EQ(other.substr(other.size() - tag.size() - 16), tag + "otherhost-4711.2");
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
        for (const auto& [tag, kind] : {std::pair(failedTag, Kind::Failed), std::pair(oldTag, Kind::Old)}) {
            const std::string made = names.ofThisRun(tag);
            EXPECT_EQ(made.substr(made.size() - tag.size() - std::to_string(pid).size()), tag + std::to_string(pid));
            EXPECT_EQ(names.name(SiblingNames::Place{kind, 0}), entryName(made));
            EXPECT_EQ(names.name(SiblingNames::Place{kind, 3}, "otherhost", 4711),
                      entryName(made).substr(0, entryName(made).size() - std::to_string(pid).size()) + "4711.3");
            SiblingNames::RunEntry entry;
            EXPECT_FALSE(names.read(entryName(made), entry)) << made;
        }
        EXPECT_EQ(names.name(SiblingNames::Place{Kind::Model, 0}), entryName(c.directory));
        EXPECT_EQ(names.name(SiblingNames::Place{}), "");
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
             {entryName(names.named(lockFileTag)), entryName(names.named(recordTag + "0")),
              "other.model" + unfinishedTag + id, stem + unfinishedTag + host + "-0",
              stem + unfinishedTag + host + "-47x", stem + unfinishedTag + host + "-4711.x",
              stem + unfinishedTag + "-4711", stem + unfinishedTag + host + "-12345678901", stem + ".unfinished"}) {
            EXPECT_FALSE(names.read(other, entry)) << other;
        }
    }
}

} // namespace

} // namespace sibling_names_test
