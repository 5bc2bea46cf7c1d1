#pragma once
// Small surface models for end-to-end runs of the built brindle program, and
// what the tests need to look at the files a run leaves.
//
//   e2e::TempDir dir;
//   smallmodel::Model m = smallmodel::twoTriangles();   // control keys, polygons, city.xml, node files
//   smallmodel::write(dir, m);
//   e2e::RunResult r = smallmodel::run(dir);            // brindle c.xml out -pipe in dir
//   smallmodel::maskTimings(r.out);                     // the mesher's running times as "#"
//
// Every control file sets `triangulator` 1 (the Triangle library); a key given
// in Model::keys comes first and so wins over the defaults written after it.

#include "support/EndToEnd.h"
#include "support/PolygonFileXml.h"
#include "support/RunIds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace smallmodel {

namespace fs = std::filesystem;
using e2e::HostMessage;

struct Model {
    std::string keys;                              // control-file keys, one element each
    std::string polygons;                          // the groups of the polygon file m.def/areas.xml
    std::string city = "<MERONDAL/>\n";             // m.def/city.xml
    std::map<std::string, std::string> nodeFiles;  // files of the elevation folder dgm
};

using polygonxml::group;
using polygonxml::polygon;

inline std::string controlFile(const std::string& keys)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MERONDAL>\n  <modules>\n    <TavuModModule>\n" + keys +
           "      <modelname>m</modelname>\n"
           "      <elevation_data_directory>dgm</elevation_data_directory>\n"
           "      <triangulator>1</triangulator>\n"
           "      <geodatabase_export>0</geodatabase_export>\n"
           "    </TavuModModule>\n  </modules>\n</MERONDAL>\n";
}

inline std::string key(const std::string& name, const std::string& value)
{
    return "      <" + name + ">" + value + "</" + name + ">\n";
}

// Class table: ground class 0; segment classes 0 (outlines), 1 (houses) and 2 (curbs).
const char* const kClassTable = "<?xml version=\"1.0\"?>\n<TavuSim_table>\n  <groundclasses>\n    <class num=\"0\"/>\n"
                                "  </groundclasses>\n  <segmentclasses>\n    <class num=\"0\" overflowh=\"0\"/>\n"
                                "    <class num=\"1\" overflowh=\"9999\"/>\n    <class num=\"2\" overflowh=\"0.12\"/>\n"
                                "  </segmentclasses>\n</TavuSim_table>\n";

// Writes c.xml, the input folder m.def and the elevation folder dgm.
inline void write(const e2e::TempDir& dir, const Model& m)
{
    dir.write("c.xml", controlFile(m.keys));
    dir.write("m.def/table.xml", kClassTable);
    dir.write("m.def/polyg.xml", polygonxml::kMetaFile);
    dir.write("m.def/areas.xml", polygonxml::file(m.polygons));
    dir.write("m.def/city.xml", m.city);
    dir.mkdir("dgm");
    for (const auto& f : m.nodeFiles)
        dir.write(fs::path("dgm") / f.first, f.second);
}

// A node file of points on the grid x0..x1 by y0..y1 (step 1), z from the
// function; weighted: with a weight column, 1 for every point.
inline std::string gridPoints(int x0, int x1, int y0, int y1, const std::function<double(double, double)>& z,
                              bool weighted = false)
{
    std::ostringstream out;
    out.precision(12);
    out << (weighted ? "x;y;z;g\n" : "x;y;z\n");
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            out << x << ';' << y << ';' << z(x, y) << (weighted ? ";1\n" : "\n");
    return out.str();
}

// A block of 24 m x 16 m at (1000, 2000) with a street line across it at
// x = 1004.5 (segment class 2, a breakline), a house of 6 m x 6 m (class 1)
// and elevation points with a weight column on the 1 m grid around it.
// Triangles of at most 20 m2: about a hundred.
inline Model block(const std::function<double(double, double)>& z, const std::string& keys = "")
{
    Model m;
    m.keys = keys + key("maxtrianglesize", "20");
    m.polygons = group("boundaries", polygon(1, {{1000, 2000}, {1024, 2000}, {1024, 2016}, {1000, 2016}}, 0)) +
                 group("houses", polygon(2, {{1010, 2005}, {1016, 2005}, {1016, 2011}, {1010, 2011}}, 1)) +
                 group("streets", polygon(3, {{1004.5, 2000}, {1004.5, 2016}}, 2));
    m.nodeFiles["points.xyz"] = gridPoints(999, 1025, 1999, 2017, z, true);
    return m;
}

// The console after the second pass of the mesher, at debug level 0.
inline std::string consoleAfterMeshing(const std::string& out)
{
    const std::string end = " ... triangulation finished\n";
    const std::size_t at = out.rfind(end);
    return at == std::string::npos ? out : out.substr(at + end.size());
}

const char* const kConsoleOfTheMeshProcessing = "resort the vector of triangles\n"
                                                "Groe\xDF"
                                                "e von numFpolygons = 0\n"
                                                "first find orig_points for each triangle\n"
                                                "Calculating Z values\n"
                                                "\n"
                                                "decimate triangular net for displaying purpose!\n"
                                                " ... \n";

inline e2e::RunResult run(const e2e::TempDir& dir, const std::string& outputName = "out", int timeoutSeconds = 120)
{
    return e2e::run(BRINDLE_EXE, {"c.xml", outputName, "-pipe"}, dir.path(), "", timeoutSeconds);
}

// The Triangle library reports its running times; everything else on the
// console is the same from run to run.
inline std::string maskTimings(const std::string& out)
{
    static const std::regex timing("(milliseconds: +)[0-9]+");
    return std::regex_replace(out, timing, "$1#");
}

// The host notes without the progress notes.
inline std::vector<HostMessage> notes(const e2e::RunResult& r)
{
    return e2e::filterMessages(r.messages, {"acquire", "phase", "caution", "fault", "abort", "done"});
}

inline HostMessage phase(const std::string& t) { return HostMessage("phase", 1, t); }
inline HostMessage caution(const std::string& t) { return HostMessage("caution", 3, t); }
inline HostMessage fault(const std::string& t) { return HostMessage("fault", 2, t); }

// The entries directly in a folder, sorted.
inline std::vector<std::string> topLevel(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::string& entry : e2e::listFiles(folder))
        if (entry.find('/') == std::string::npos)
            names.push_back(entry);
    return names;
}

// A failed run leaves neither a model directory <name>.model nor its
// unfinished folder, nor the lock file beside it.
inline void expectNoModelLeft(const fs::path& folder, const std::string& name = "out")
{
    for (const std::string& entry : topLevel(folder))
        EXPECT_NE(entry.compare(0, name.size() + 6, name + ".model"), 0) << entry;
}

using e2e::runId;

// The unfinished folder of a running build of <name>.model ("" when there is none).
inline std::string unfinishedFolder(const fs::path& folder, const std::string& name = "out")
{
    const std::string start = name + ".model.unfinished-";
    for (const std::string& entry : topLevel(folder))
        if (entry.compare(0, start.size(), start) == 0)
            return entry;
    return "";
}

inline std::string fixture(const std::string& name)
{
    return e2e::readFile(fs::path(TEST_FIXTURES_DIR) / "endtoend" / name);
}

// Runs brindle and holds it while it opens the file (an input that the test
// has written below dir): the file carries a write lease of this process, so
// the run's open waits until the lease is given up. whilePaused runs at that
// moment; then the lease goes and the run opens the file and goes on. A run
// that never opens the file is reported as a test failure. The run's process
// id is in result.pid, and options.started is told it as soon as it runs.
// exe: what is run instead of brindle (a shell that starts it, for example).
inline e2e::RunResult runPausedAtOpenOf(const fs::path& file, const e2e::TempDir& dir,
                                        const std::vector<std::string>& args,
                                        const std::function<void()>& whilePaused, e2e::RunOptions options = {},
                                        const std::string& exe = BRINDLE_EXE)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The kernel tells the lease holder of a waiting open by SIGIO, whose
    // default ends the process: it is only noted while the run is held.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = [](int) {};
    ::sigaction(SIGIO, &ignore, &previous);
    if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        ADD_FAILURE() << "no write lease on " << file << ": " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        ::sigaction(SIGIO, &previous, nullptr);
        return {};
    }
    e2e::RunResult result;
    std::atomic<bool> ended{false};
    options.timeoutSeconds = 60;
    std::thread runner([&] {
        result = e2e::run(exe, args, dir.path(), options);
        ended = true;
    });
    // While an open waits for the lease, the lease reads as the kind that
    // open needs: no longer a write lease.
    bool held = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (::fcntl(fd, F_GETLEASE) != F_WRLCK) {
            held = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (held)
        whilePaused();
    else
        ADD_FAILURE() << "the run did not open " << file;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    runner.join();
    ::sigaction(SIGIO, &previous, nullptr);
    return result;
}

// Runs brindle and holds it while it opens the street-boundary file
// strasse.boundary (holding the text streetBoundaries): the run reads that
// file after the elevations and before the exchange nodes and the model
// files. whilePaused runs at that moment (the model directory has been made
// and the earlier files are written).
inline e2e::RunResult runPausedAtStreetBoundaries(const e2e::TempDir& dir, const std::vector<std::string>& args,
                                                  const std::function<void()>& whilePaused,
                                                  const std::string& streetBoundaries = "0\n")
{
    const fs::path file = dir.write("strasse.boundary", streetBoundaries);
    return runPausedAtOpenOf(file, dir, args, whilePaused);
}

// The numbers of a model file, line by line.
inline std::vector<std::vector<double>> numberLines(const std::string& text)
{
    std::vector<std::vector<double>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> values;
        double v;
        while (fields >> v)
            values.push_back(v);
        lines.push_back(values);
    }
    return lines;
}

// The mesh as the model files give it.
struct ModelMesh {
    std::vector<std::vector<double>> nodes;      // X.dat: x, y, z
    std::vector<std::vector<int>> triangles;     // TRIMOD2.dat: three node indices
    std::vector<std::vector<int>> neighbours;    // TRIMOD1.dat: neighbours, their edges, edge polygons
    std::vector<std::string> triangleLines;      // Ztriang.dat, as written
    std::vector<std::vector<double>> values;     // Ztriang.dat: z, class, edge classes, exchange, puddle
};

inline ModelMesh readModelMesh(const fs::path& modelDirectory)
{
    ModelMesh mesh;
    std::vector<std::vector<double>> x = numberLines(e2e::readFile(modelDirectory / "X.dat"));
    std::vector<std::vector<double>> t = numberLines(e2e::readFile(modelDirectory / "TRIMOD2.dat"));
    EXPECT_FALSE(x.empty());
    EXPECT_FALSE(t.empty());
    if (x.empty() || t.empty())
        return mesh;
    mesh.nodes.assign(x.begin() + 1, x.end());
    for (auto it = t.begin() + 1; it != t.end(); ++it)
        mesh.triangles.push_back({static_cast<int>((*it)[0]), static_cast<int>((*it)[1]), static_cast<int>((*it)[2])});
    for (const std::vector<double>& line : numberLines(e2e::readFile(modelDirectory / "TRIMOD1.dat"))) {
        std::vector<int> values;
        for (double v : line)
            values.push_back(static_cast<int>(v));
        mesh.neighbours.push_back(values);
    }
    const std::string z = e2e::readFile(modelDirectory / "Ztriang.dat");
    std::istringstream in(z);
    for (std::string line; std::getline(in, line);)
        mesh.triangleLines.push_back(line);
    mesh.values = numberLines(z);
    // The counts of the headers hold.
    EXPECT_EQ(x[0], std::vector<double>(3, static_cast<double>(mesh.nodes.size())));
    EXPECT_EQ(t[0], std::vector<double>(3, static_cast<double>(mesh.triangles.size())));
    EXPECT_EQ(mesh.neighbours.size(), mesh.triangles.size());
    EXPECT_EQ(mesh.values.size(), mesh.triangles.size());
    return mesh;
}

} // namespace smallmodel
