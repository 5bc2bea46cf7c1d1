// The model does not depend on where the C library's allocator puts its
// blocks: a town in UTM coordinates (400 × 300 m, courtyards and walls, on
// the Triangle library's path) built on 1, 2, 4 and 8 threads and under
// other layouts of the allocator (a lower mmap threshold, a padded top of
// the heap, one arena) gives one model, byte for byte. The Triangle
// library lists its edges in the order of its blocks' addresses; a node
// where segments of two classes meet took its colour in mesh.ply from that
// order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EndToEnd.h"

namespace memory_layout_end_to_end_test {

namespace {

namespace fs = std::filesystem;

struct Layout {
    int threads;
    const char* tunables;  // GLIBC_TUNABLES, or none
};

// Every model file, path and bytes, in the order of the paths.
std::vector<std::pair<std::string, std::string>> modelFiles(const fs::path& model)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& f : e2e::listFiles(model)) {
        if (!fs::is_directory(model / f))
            files.emplace_back(f, e2e::readFile(model / f));
    }
    return files;
}

} // namespace

TEST(MemoryLayout, TheModelIsTheSameWhereverTheAllocatorPutsItsBlocks)
{
    e2e::TempDir dir;
    const e2e::RunResult unpacked = e2e::run(
        "/bin/tar", {"-xJf", std::string(TEST_FIXTURES_DIR) + "/endtoend/layout-town.tar.xz"}, dir.path());
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    const fs::path town = dir / "layout-town";
    ASSERT_NE(e2e::readFile(town / "control.xml").find("<triangulator>1</triangulator>"), std::string::npos);

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator takes the place of the C library's, whose
    // settings then mean nothing: the thread counts alone.
    const std::vector<Layout> layouts = {{1, nullptr}, {4, nullptr}};
#else
    const std::vector<Layout> layouts = {
        {1, nullptr},
        {4, nullptr},
        {1, "glibc.malloc.mmap_threshold=1048576"},
        {4, "glibc.malloc.mmap_threshold=1048576"},
        {1, "glibc.malloc.top_pad=16777216"},
        {4, "glibc.malloc.top_pad=16777216"},
        {2, "glibc.malloc.arena_max=1"},
        {8, "glibc.malloc.mmap_threshold=131072:glibc.malloc.arena_max=1"},
    };
#endif
    std::vector<std::pair<std::string, std::string>> first;
    for (const Layout& layout : layouts) {
        const std::string name = std::to_string(layout.threads) + (layout.threads == 1 ? " thread, " : " threads, ") +
                                 (layout.tunables != nullptr ? layout.tunables : "no allocator setting");
        SCOPED_TRACE(name);
        e2e::RunOptions options;
        options.environment = {"OMP_NUM_THREADS=" + std::to_string(layout.threads)};
        if (layout.tunables != nullptr)
            options.environment.push_back(std::string("GLIBC_TUNABLES=") + layout.tunables);
        options.timeoutSeconds = 300;
        fs::remove_all(town / "m.model");
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"control.xml", "m"}, town, options);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_NE(r.err.find("Model generation ready."), std::string::npos) << r.err;
        const auto files = modelFiles(town / "m.model");
        if (first.empty()) {
            first = files;
            ASSERT_GE(first.size(), 6u);
            continue;
        }
        ASSERT_EQ(files.size(), first.size());
        for (std::size_t k = 0; k < files.size(); ++k) {
            EXPECT_EQ(files[k].first, first[k].first);
            EXPECT_TRUE(files[k].second == first[k].second)
                << files[k].first << " differs from the build on 1 thread with no allocator setting";
        }
    }
}

} // namespace memory_layout_end_to_end_test
