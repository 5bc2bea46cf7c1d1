// Node-file reading speed.
//
// Writes a directory of node files with 10 million points (four files, with a
// count file) and a directory of the same points in 400 tiles, then measures
//   - ReadDirectory/warm: NodeFileReader::readNodeFilesFromDirectory into a
//     reader whose point list already has its room (steady state),
//   - ReadDirectory/cold: the same into a fresh reader (reserve and first
//     touch of the point list included),
//   - ReadDirectory/no count file: cold, with the count file removed, so the
//     reader counts the lines of the files first,
//   - ReadDirectory/400 tiles: cold, the same points in 400 files (with a
//     count file), each opened only while its header or a piece is read,
//   - FromCharsLimit: a bare std::from_chars loop over the same bytes, already
//     in memory, that only sums the numbers: the reference the reader is
//     measured against. (The reader converts plain decimal numbers exactly
//     without from_chars, so it can beat this reference.)
// At the end it prints points per second and the ratio of the reader to the
// limit (best and median run of each case), and the memory per point of the
// reader's list. The files are written and flushed to disk before the first
// run and read once, so every run finds them in the page cache.
//
// Run: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF
//      cmake --build build-bench --target node_file_bench && ./build-bench/bench/node_file_bench

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "brindle/readers/NodeFileReader.h"

#include "BenchSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 4;
constexpr long kPointsPerFile = 2500000;
constexpr long kPoints = kFiles * kPointsPerFile;
constexpr int kTiles = 400;

fs::path dataDir;
fs::path tilesDir;
std::vector<std::string> filePaths;
// Seconds of every run of each case.
std::vector<double> readerWarm;
std::vector<double> readerCold;
std::vector<double> readerUncounted;
std::vector<double> readerTiles;
std::vector<double> limitRuns;
std::size_t bytesPerPoint = 0;

double best(std::vector<double> runs)
{
    return *std::min_element(runs.begin(), runs.end());
}

using benchsupport::median;

// Writes the file's dirty pages to disk, so that no write-back competes with
// the measured runs, and reads it once, so that it sits in the page cache.
void settle(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    std::vector<char> buffer(std::size_t(1) << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// Coordinates as survey data has them: six or seven digits before the point,
// two or three after, elevations with three decimals.
void writeData()
{
    dataDir = fs::temp_directory_path() / "brindle_node_file_bench";
    tilesDir = fs::temp_directory_path() / "brindle_node_file_bench_tiles";
    for (const fs::path& dir : {dataDir, tilesDir}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    unsigned state = 12345u;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFFu;
    };
    std::vector<char> line(128);
    std::vector<std::string> tilePaths;
    constexpr long kPointsPerTile = kPoints / kTiles;
    for (int f = 0; f < kFiles; ++f) {
        const fs::path path = dataDir / ("tile_" + std::to_string(f) + ".xyz");
        filePaths.push_back(path.string());
        std::ofstream out(path, std::ios::binary);
        std::ofstream tile;
        std::string chunk = "x;y;z\n";
        std::string tileChunk;
        for (long i = 0; i < kPointsPerFile; ++i) {
            // The same points, in 400 files in name order.
            const long g = f * kPointsPerFile + i;
            if (g % kPointsPerTile == 0) {
                tile << tileChunk;
                tileChunk = "x;y;z\n";
                char name[32];
                std::snprintf(name, sizeof name, "t%03ld.xyz", g / kPointsPerTile);
                tilePaths.push_back((tilesDir / name).string());
                tile = std::ofstream(tilePaths.back(), std::ios::binary);
            }
            const double x = 512000.0 + static_cast<double>(i % 5000) * 0.5 + next() * 1e-3;
            const double y = 6789000.0 + static_cast<double>(i / 5000) * 0.5 + next() * 1e-3;
            const double z = 30.0 + next() * 1e-3;
            const int n = std::snprintf(line.data(), line.size(), "%.3f;%.3f;%.3f\n", x, y, z);
            chunk.append(line.data(), static_cast<std::size_t>(n));
            tileChunk.append(line.data(), static_cast<std::size_t>(n));
            if (chunk.size() > (1u << 20)) {
                out << chunk;
                chunk.clear();
            }
        }
        out << chunk;
        tile << tileChunk;
    }
    std::ofstream(dataDir / "total_node_count.txt") << kPoints << "\n";
    std::ofstream(tilesDir / "total_node_count.txt") << kPoints << "\n";
    for (const std::string& path : filePaths)
        settle(path);
    for (const std::string& path : tilePaths)
        settle(path);
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    in.seekg(0, std::ios::end);
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Reads the directory quietly (the reader writes a line per file to standard output).
int readQuietly(NodeFileReader& reader, const fs::path& dir = dataDir)
{
    std::fflush(stdout);
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    const int result = reader.readNodeFilesFromDirectory(dir.string(), Point2D(500000.0, 6780000.0), 0.0);
    std::cout.rdbuf(saved);
    std::cout.clear();
    return result;
}

void ReadDirectoryWarm(benchmark::State& state)
{
    NodeFileReader reader;
    readQuietly(reader);  // gives the list its room
    for (auto _ : state) {
        reader.clearPoints();
        const auto start = benchsupport::Clock::now();
        if (readQuietly(reader) != 0 || reader.points.size() != static_cast<std::size_t>(kPoints))
            state.SkipWithError("reading failed");
        const double seconds = benchsupport::secondsSince(start);
        readerWarm.push_back(seconds);
        benchmark::DoNotOptimize(reader.points.data());
    }
    bytesPerPoint = reader.points.capacity() * sizeof(OriginalPoint) / reader.points.size();
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Reads the folder into a fresh reader on every iteration; the seconds of each read go to times.
void readColdTimed(benchmark::State& state, std::vector<double>& times, const fs::path& dir = dataDir)
{
    for (auto _ : state) {
        const auto start = benchsupport::Clock::now();
        NodeFileReader reader;
        if (readQuietly(reader, dir) != 0 || reader.points.size() != static_cast<std::size_t>(kPoints))
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(reader.points.data());
        const double seconds = benchsupport::secondsSince(start);
        times.push_back(seconds);
        state.PauseTiming();
        reader.clearPoints();
        reader.points.shrink_to_fit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void ReadDirectoryCold(benchmark::State& state)
{
    readColdTimed(state, readerCold);
}

void ReadDirectoryNoCountFile(benchmark::State& state)
{
    const fs::path countFile = dataDir / "total_node_count.txt";
    const fs::path aside = dataDir.parent_path() / "brindle_node_file_bench_count.txt";
    fs::rename(countFile, aside);
    readColdTimed(state, readerUncounted);
    fs::rename(aside, countFile);
}

void ReadDirectoryTiles(benchmark::State& state)
{
    readColdTimed(state, readerTiles, tilesDir);
}

// The three numbers of every data line by std::from_chars, straight from memory.
double parseAll(const std::string& bytes, long& count)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;  // header
    double sum = 0.0;
    while (p < end) {
        double v[3];
        for (double& value : v) {
            const auto r = std::from_chars(p, end, value);
            p = r.ptr + 1;  // the separator or the line feed
        }
        sum += v[0] + v[1] + v[2];
        ++count;
    }
    return sum;
}

void FromCharsLimit(benchmark::State& state)
{
    std::vector<std::string> contents;
    for (const std::string& path : filePaths)
        contents.push_back(readWhole(path));
    for (auto _ : state) {
        const auto start = benchsupport::Clock::now();
        long count = 0;
        double sum = 0.0;
        for (const std::string& bytes : contents)
            sum += parseAll(bytes, count);
        benchmark::DoNotOptimize(sum);
        const double seconds = benchsupport::secondsSince(start);
        limitRuns.push_back(seconds);
        if (count != kPoints)
            state.SkipWithError("wrong point count");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(FromCharsLimit)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(ReadDirectoryWarm)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(ReadDirectoryCold)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(ReadDirectoryNoCountFile)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(ReadDirectoryTiles)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    writeData();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!readerWarm.empty() && !limitRuns.empty()) {
        const double limitBest = kPoints / best(limitRuns);
        const double limitMedian = kPoints / median(limitRuns);
        std::printf("\nnode files: %ld points in %d files; million points/s, best and median run\n", kPoints, kFiles);
        std::printf("%-24s %7s %7s   %s\n", "", "best", "median", "ratio to the limit (best, median)");
        const auto line = [&](const char* name, const std::vector<double>& runs) {
            if (runs.empty())
                return;
            const double b = kPoints / best(runs);
            const double m = kPoints / median(runs);
            std::printf("%-24s %7.1f %7.1f   %.2f %.2f\n", name, b / 1e6, m / 1e6, b / limitBest, m / limitMedian);
        };
        line("reader, list with room", readerWarm);
        line("reader, fresh list", readerCold);
        line("reader, no count file", readerUncounted);
        line("reader, 400 tiles", readerTiles);
        line("from_chars limit", limitRuns);
        std::printf("memory per point:        %zu bytes (record size %zu)\n", bytesPerPoint, sizeof(OriginalPoint));
    }
    fs::remove_all(dataDir);
    fs::remove_all(tilesDir);
    return 0;
}
