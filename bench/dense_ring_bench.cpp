// Densely digitised outlines through the whole surface build, and the two
// searches that met every item with every other: copies of one house in the
// repair passes, and inlets against manholes.
//
//   dense_ring_bench [--sizes 25000,50000,100000,200000] [--repetitions N] [--triangulator 1|2]
//                    [--write <folder>]
//
// 1. Dense rings. A model whose boundary is one ring of N vertices 7.5 mm
//    apart around a winding band 20 m wide (the band grows with N, so the
//    mesh does too), with a round house of 3 m radius every 40 m along it,
//    its vertices 7.5 mm apart as well, and elevation points on a 1 m grid
//    in the band. Two settings: the town's defaults (generalization distance
//    0.3 m: the first crossing pass and the simplification thin the rings)
//    and a generalization distance of 2 mm with 3 mm of noise on every
//    vertex (the rings stay dense up to the mesh). The whole build runs in
//    this process (TavuMod::InitSim, no exports, debug level 0), with the
//    time of each step; printed per size: the reading, the preparation after
//    the reading, the rest of the build and the whole build, and the ratio of
//    each to the size before.
// 2. Copies of one house: 1,000 and 2,000 copies of one 10 x 8 m house, each
//    on nodes of its own, with a boundary around them, through the repair
//    passes of the preparation (crossing, snapping, crossing, every segment
//    cut to 4 m, snapping, crossing) twice: every pair of a grid cell visited
//    in turn (the former search, kept as the tests' reference) and grouped by
//    segment shape; the results are compared.
// 3. Inlets and manholes: 40,000 of each at random over 3 x 3 km; the nearest
//    manhole of every inlet by a walk over all manholes and by the index.
//
// Times are wall-clock seconds, the median of the repetitions. With --write
// the model folders of part 1 are written there and nothing is run (to run
// another build of brindle on the same input).

#include "brindle/driver/BuildStageRecorder.h"
#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/PolygonRepair.h"
#include "brindle/readers/PolygonFileReader.h"
#include "brindle/sewer/NearestManholeIndex.h"
#include "platform/tidewell/Tidewell.h"
#include "tests/brindle/preparation/SegmentCutting.h"

#include "BenchBuild.h"
#include "BenchSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using benchsupport::Clock;
using benchsupport::initSimWithJob;
using benchsupport::median;
using benchsupport::ProgramStart;
using benchsupport::secondsBetween;
using benchsupport::secondsSince;
using benchsupport::Silence;

constexpr double kSpacing = 0.0075;  // metres between the vertices of the dense rings

// ---------------------------------------------------------------------------
// Part 1: the dense-ring model

// The band: its middle line y = 10 sin(2 pi x / 100) from x = 0 to length,
// 20 m wide.
double middle(double x)
{
    return 10.0 * std::sin(2.0 * M_PI * x / 100.0);
}

// Points every `spacing` metres along a polyline.
std::vector<Point2D> resample(const std::vector<Point2D>& line, double spacing, std::size_t count)
{
    std::vector<double> along(line.size(), 0.0);
    for (std::size_t k = 1; k < line.size(); ++k)
        along[k] = along[k - 1] + (line[k] - line[k - 1]).length();
    std::vector<Point2D> points;
    std::size_t segment = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double s = std::min(k * spacing, along.back());
        while (segment + 2 < line.size() && along[segment + 1] < s)
            ++segment;
        const double f = (s - along[segment]) / std::max(1e-300, along[segment + 1] - along[segment]);
        points.push_back(line[segment] + (line[segment + 1] - line[segment]) * f);
    }
    return points;
}

// The boundary: N points 7.5 mm apart around the band, whose length is
// chosen so that the ring closes after N points.
std::vector<Point2D> boundaryRing(std::size_t n, double& length)
{
    // The outline of a band of length L: two edges of the winding line and
    // two ends of 20 m.
    auto outline = [](double L) {
        std::vector<Point2D> line;
        const int steps = std::max(2, static_cast<int>(L * 4.0));
        for (int k = 0; k <= steps; ++k) {
            const double x = L * k / steps;
            line.emplace_back(x, middle(x) - 10.0);
        }
        for (int k = steps; k >= 0; --k) {
            const double x = L * k / steps;
            line.emplace_back(x, middle(x) + 10.0);
        }
        line.push_back(line.front());
        return line;
    };
    auto perimeter = [](const std::vector<Point2D>& line) {
        double p = 0.0;
        for (std::size_t k = 1; k < line.size(); ++k)
            p += (line[k] - line[k - 1]).length();
        return p;
    };
    const double wanted = static_cast<double>(n) * kSpacing;
    double lo = 1.0;
    double hi = wanted / 2.0;
    for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (lo + hi);
        (perimeter(outline(mid)) < wanted ? lo : hi) = mid;
    }
    length = lo;
    return resample(outline(length), kSpacing, n);
}

struct DenseModel {
    std::size_t boundaryVertices = 0;
    std::size_t houseVertices = 0;
    std::size_t houses = 0;
    std::size_t elevationPoints = 0;
};

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string polygonXml(const char* group, int id, int segmentType, const std::vector<Point2D>& points)
{
    std::ostringstream xml;
    xml.precision(10);
    xml << "      <polygon id=\"" << id << "\" themelayername=\"" << group << "\" gis-oid=\"" << id << "\">\n";
    for (const Point2D& p : points)
        xml << "        <point x=\"" << p.x << "\" y=\"" << p.y << "\" segmenttype=\"" << segmentType << "\"/>\n";
    xml << "      </polygon>\n";
    return xml.str();
}

// Writes the model folder: control.xml, dense.def and dgm.
DenseModel writeDenseModel(const fs::path& folder, std::size_t n, bool keepDetail)
{
    DenseModel model;
    fs::create_directories(folder / "dense.def");
    fs::create_directories(folder / "dgm");
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-0.003, 0.003);
    auto jitter = [&](std::vector<Point2D>& points) {
        if (keepDetail)
            for (Point2D& p : points)
                p = p + Point2D(noise(random), noise(random));
    };

    double length = 0.0;
    std::vector<Point2D> boundary = boundaryRing(n, length);
    jitter(boundary);
    model.boundaryVertices = boundary.size();
    boundary.push_back(boundary.front());
    std::string boundaryXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MERONDAL>\n  <TavuDGM>\n"
                              "    <group type=\"boundaries\">\n" +
                              polygonXml("boundary", 1, 0, boundary) + "    </group>\n  </TavuDGM>\n</MERONDAL>\n";
    writeText(folder / "dense.def/boundary.xml", boundaryXml);

    std::string housesXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MERONDAL>\n  <TavuDGM>\n"
                            "    <group type=\"houses\">\n";
    const int perHouse = static_cast<int>(std::lround(2.0 * M_PI * 3.0 / kSpacing));
    for (double x = 20.0; x + 20.0 < length; x += 40.0) {
        std::vector<Point2D> house;
        for (int k = 0; k < perHouse; ++k) {
            const double a = 2.0 * M_PI * k / perHouse;
            house.emplace_back(x + 3.0 * std::cos(a), middle(x) + 3.0 * std::sin(a));
        }
        jitter(house);
        model.houseVertices += house.size();
        house.push_back(house.front());
        housesXml += polygonXml("houses", static_cast<int>(2 + model.houses), 1, house);
        ++model.houses;
    }
    housesXml += "    </group>\n  </TavuDGM>\n</MERONDAL>\n";
    writeText(folder / "dense.def/houses.xml", housesXml);

    writeText(folder / "dense.def/polyg.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MERONDAL>\n  <TavuDGMInputCombination>\n"
              "    <file>boundary.xml</file>\n    <file>houses.xml</file>\n  </TavuDGMInputCombination>\n"
              "</MERONDAL>\n");
    writeText(folder / "dense.def/table.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TavuSim_table>\n  <groundclasses>\n"
              "    <class num=\"0\" method=\"horton\" manning=\"0.030\" factor=\"1\" horton_v0=\"0\" horton_ve=\"0\" "
              "horton_k=\"0\" deprloss=\"0\" water_h=\"0\" water_z=\"0\"/>\n  </groundclasses>\n"
              "  <segmentclasses>\n    <class num=\"0\" overflowh=\"0\"/>\n    <class num=\"1\" overflowh=\"9999\"/>\n"
              "  </segmentclasses>\n</TavuSim_table>\n");
    std::ostringstream city;
    city << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MERONDAL>\n  <Manholes>\n";
    for (double x = 10.0; x < length; x += 50.0)
        city << "    <Manhole name=\"MH" << static_cast<int>(x) << "\" xloc=\"" << x << "\" yloc=\"" << middle(x) - 6.0
             << "\" elevsurface=\"40\" elevinvert=\"38\" size=\"1.0\" qmaxtosewer=\"0.1\"/>\n";
    city << "  </Manholes>\n  <Inlets_tavusurf>\n";
    for (double x = 35.0; x < length; x += 50.0)
        city << "    <Inlet name=\"IN" << static_cast<int>(x) << "\" xloc=\"" << x << "\" yloc=\"" << middle(x) + 6.0
             << "\" elevsurface=\"40\" elevinvert=\"39\" size=\"0.25\" qmaxtosewer=\"0.02\"/>\n";
    city << "  </Inlets_tavusurf>\n</MERONDAL>\n";
    writeText(folder / "dense.def/city.xml", city.str());

    std::ostringstream points;
    points << "x;y;z\n";
    for (double x = 0.5; x < length; x += 1.0) {
        for (double dy = -10.5; dy <= 10.5; dy += 1.0) {
            points << x << ';' << middle(x) + dy << ';' << 40.0 + 0.01 * x + 0.05 * dy << '\n';
            ++model.elevationPoints;
        }
    }
    writeText(folder / "dgm/points.xyz", points.str());

    std::ostringstream control;
    control << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MERONDAL>\n  <modules>\n    <TavuModModule>\n"
            << "      <modelname>dense</modelname>\n      <elevation_data_directory>dgm</elevation_data_directory>\n"
            << "      <resolution>1.0</resolution>\n      <maxtrianglesize>20</maxtrianglesize>\n";
    if (keepDetail)
        control << "      <generalization_distance>0.002</generalization_distance>\n";
    control << "      <shapefile_export>0</shapefile_export>\n      <geodatabase_export>0</geodatabase_export>\n"
            << "    </TavuModModule>\n  </modules>\n</MERONDAL>\n";
    writeText(folder / "control.xml", control.str());
    return model;
}

// The seconds of the steps of one build, grouped.
struct BuildTimes {
    double reading = 0.0;      // class table, node files, polygon files
    double preparation = 0.0;  // from there to the first triangulation pass
    double rest = 0.0;         // the triangulation passes and everything after
    double whole = 0.0;
    int status = 1;
    std::string faults;
};

class StepTimer : public BuildStageRecorder {
public:
    void start() { last_ = Clock::now(); }
    void stageEnded(const char* stage, TavuMod&) override
    {
        const Clock::time_point now = Clock::now();
        const double seconds = secondsBetween(last_, now);
        const std::string name = stage;
        if (name == "pass 1")
            afterPreparation_ = true;
        if (name == "class table" || name == "reading node files" || name == "reading polygons")
            times.reading += seconds;
        else if (!afterPreparation_ && name != "input files" && name != "sewer model" && name != "exporters")
            times.preparation += seconds;
        else
            times.rest += seconds;
        last_ = Clock::now();
    }
    Clock::time_point last() const { return last_; }

    BuildTimes times;

private:
    Clock::time_point last_;
    bool afterPreparation_ = false;
};

BuildTimes runBuild(const fs::path& folder, int triangulator)
{
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    pugi::xml_document control;
    if (!control.load_file("control.xml"))
        throw std::runtime_error("cannot read " + (folder / "control.xml").string());
    GenerationJob job;
    job.setModelOutputName("bench");
    if (job.readControlFile(control.child("MERONDAL").child("modules").child("TavuModModule")) != 0)
        throw std::runtime_error("the control values of " + folder.string() + " are not accepted");
    fs::remove_all("bench.model");
    fs::create_directory("bench.model");

    StepTimer timer;
    BuildTimes& times = timer.times;
    {
        TavuMod mod(job.debuglevel, job.xshift, job.yshift, job.zshift);
        mod.stageRecorder = &timer;
        tidewell::Recorder notes;
        const Clock::time_point start = Clock::now();
        {
            ProgramStart programStart;
            Silence quiet;
            timer.start();
            times.status = initSimWithJob(mod, job, triangulator, "bench");
            times.rest += secondsSince(timer.last());
        }
        times.whole = secondsSince(start);
        for (const tidewell::Note& n : notes.notes())
            if (n.type == "fault")
                times.faults += "\n  " + n.text;
    }
    fs::remove_all("bench.model");
    fs::current_path(before);
    return times;
}

void denseRings(const std::vector<std::size_t>& sizes, int repetitions, int triangulator, const fs::path& work)
{
    for (const bool keepDetail : {false, true}) {
        std::printf("\ndense rings, %s, triangulator %d (median of %d runs, seconds)\n",
                    keepDetail ? "generalization distance 2 mm, 3 mm of noise: the rings stay dense"
                               : "default generalization distance 0.3 m",
                    triangulator, repetitions);
        std::printf("  %9s %8s %7s %9s | %8s %8s %8s %8s | %6s %6s %6s %6s\n", "boundary", "houses", "house",
                    "elevation", "reading", "prepar.", "rest", "whole", "ratio", "ratio", "ratio", "ratio");
        std::printf("  %9s %8s %7s %9s | %8s %8s %8s %8s | %6s %6s %6s %6s\n", "vertices", "", "vertices", "points",
                    "", "", "", "", "read.", "prep.", "rest", "whole");
        BuildTimes previous;
        for (const std::size_t n : sizes) {
            const fs::path folder = work / ("dense-" + std::to_string(n) + (keepDetail ? "-detail" : ""));
            fs::remove_all(folder);
            const DenseModel model = writeDenseModel(folder, n, keepDetail);
            std::vector<BuildTimes> runs;
            for (int r = 0; r < repetitions; ++r) {
                runs.push_back(runBuild(folder, triangulator));
                if (runs.back().status != 0)
                    throw std::runtime_error("the build of " + folder.string() + " failed:" + runs.back().faults);
            }
            fs::remove_all(folder);
            BuildTimes m;
            auto med = [&](double BuildTimes::*field) {
                std::vector<double> v;
                for (const BuildTimes& b : runs)
                    v.push_back(b.*field);
                return median(v);
            };
            m.reading = med(&BuildTimes::reading);
            m.preparation = med(&BuildTimes::preparation);
            m.rest = med(&BuildTimes::rest);
            m.whole = med(&BuildTimes::whole);
            std::printf("  %9zu %8zu %7zu %9zu | %8.2f %8.2f %8.2f %8.2f", model.boundaryVertices, model.houses,
                        model.houseVertices, model.elevationPoints, m.reading, m.preparation, m.rest, m.whole);
            if (previous.whole > 0.0)
                std::printf(" | %6.2f %6.2f %6.2f %6.2f\n", m.reading / previous.reading,
                            m.preparation / previous.preparation, m.rest / previous.rest, m.whole / previous.whole);
            else
                std::printf(" |\n");
            std::fflush(stdout);
            previous = m;
        }
    }
}

// ---------------------------------------------------------------------------
// Part 2: copies of one house through the repair passes

struct Repair {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    BoundingBox box;
};

void addPolygon(Repair& r, int type, const std::vector<Point2D>& points, int cls)
{
    Polygon p;
    p.type = type;
    p.listIndex = static_cast<int>(r.reader.polygons.size());
    p.id = p.listIndex + 1;
    p.active = true;
    p.valid = true;
    for (const Point2D& q : points) {
        appendPolygonNode(q, r.nodes);
        p.ring.push_back(lastPolygonNodeIndex(r.nodes));
        p.segmentClasses.push_back(cls);
    }
    p.ring.push_back(p.ring.front());
    p.segmentClasses.push_back(-1);
    r.reader.polygons.push_back(p);
}

void buildCopies(Repair& r, int copies)
{
    addPolygon(r, PolygonBoundary, {{0, 0}, {60, 0}, {60, 50}, {0, 50}}, 0);
    for (int k = 0; k < copies; ++k)
        addPolygon(r, PolygonHouse, {{25, 20}, {35, 20}, {35, 28}, {25, 28}}, 1);
    r.box.min = Point2D(0, 0);
    r.box.max = Point2D(60, 50);
    r.box.inflate(1.1);
    calculateSegments(r.reader, r.nodes);
    calculateXyBoxes(r.reader, r.nodes);
}

// FNV-1a over the rings and the nodes.
std::uint64_t fingerprint(const Repair& r)
{
    std::uint64_t h = 1469598103934665603ULL;
    auto add = [&h](const void* data, std::size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k)
            h = (h ^ bytes[k]) * 1099511628211ULL;
    };
    for (const Polygon& p : r.reader.polygons) {
        add(p.ring.data(), p.ring.size() * sizeof(std::int32_t));
        add(p.segmentClasses.data(), p.segmentClasses.size() * sizeof(std::int32_t));
    }
    for (const PolygonNode& n : r.nodes) {
        add(&n.x, sizeof n.x);
        add(&n.y, sizeof n.y);
        add(&n.remove, sizeof n.remove);
        add(&n.equalp, sizeof n.equalp);
    }
    return h;
}

// Seconds of the repair passes on the copies, and the fingerprint after them.
double repairCopies(int copies, PairScan scan, std::uint64_t& print)
{
    Repair r;
    buildCopies(r, copies);
    SpacingParameters spacing{};
    setDefaultSpacings(spacing, 1.0);
    const double t = spacing.generalizationDistanceEdges;
    std::ostringstream log;
    std::streambuf* saved = std::cout.rdbuf(log.rdbuf());
    const Clock::time_point start = Clock::now();
    resolveSegmentIntersections(r.reader, r.nodes, spacing, t, r.box, Point2D(0, 0), 0, scan);
    resolveNodesOnSegments(r.reader, r.nodes, spacing, t, r.box, 0, scan);
    resolveSegmentIntersections(r.reader, r.nodes, spacing, t, r.box, Point2D(0, 0), 0, scan);
    repairtest::cutSegments(r.reader, r.nodes, spacing.interpolationSpacing);
    resolveNodesOnSegments(r.reader, r.nodes, spacing, 0.5 * t, r.box, 0, scan);
    resolveSegmentIntersections(r.reader, r.nodes, spacing, 0.0, r.box, Point2D(0, 0), 0, scan);
    const double seconds = secondsSince(start);
    std::cout.rdbuf(saved);
    print = fingerprint(r);
    return seconds;
}

void houseCopies(int repetitions)
{
    std::printf("\ncopies of one house through the repair passes (median of %d runs, seconds)\n", repetitions);
    std::printf("  %7s %12s %12s %8s  %s\n", "copies", "every pair", "grouped", "ratio", "same result");
    for (const int copies : {1000, 2000}) {
        std::vector<double> plain;
        std::vector<double> grouped;
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        for (int r = 0; r < repetitions; ++r) {
            plain.push_back(repairCopies(copies, PairScan::everyPair, a));
            grouped.push_back(repairCopies(copies, PairScan::grouped, b));
        }
        std::printf("  %7d %12.3f %12.3f %8.1f  %s\n", copies, median(plain), median(grouped),
                    median(plain) / median(grouped), a == b ? "yes" : "NO");
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------------------
// Part 3: inlets and manholes

void inletsAndManholes(int repetitions)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(0.0, 3000.0);
    std::vector<ExchangeNode> manholes(40000);
    std::vector<Point2D> inlets(40000);
    for (ExchangeNode& m : manholes)
        m.position = Point2D(coordinate(random), coordinate(random));
    for (Point2D& p : inlets)
        p = Point2D(coordinate(random), coordinate(random));

    std::vector<double> plainTimes;
    std::vector<double> indexTimes;
    bool same = true;
    for (int r = 0; r < repetitions; ++r) {
        std::vector<std::size_t> plain(inlets.size());
        Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < inlets.size(); ++i) {
            std::size_t best = 0;
            double bestDistance = (manholes[0].position - inlets[i]).squaredLength();
            for (std::size_t m = 1; m < manholes.size(); ++m) {
                const double d = (manholes[m].position - inlets[i]).squaredLength();
                if (d < bestDistance) {
                    bestDistance = d;
                    best = m;
                }
            }
            plain[i] = best;
        }
        plainTimes.push_back(secondsSince(start));
        std::vector<std::size_t> indexed(inlets.size());
        start = Clock::now();
        const NearestManholeIndex index(manholes);
        for (std::size_t i = 0; i < inlets.size(); ++i)
            indexed[i] = index.nearest(inlets[i]);
        indexTimes.push_back(secondsSince(start));
        same = same && plain == indexed;
    }
    std::printf("\n40,000 inlets, the nearest of 40,000 manholes (median of %d runs, seconds)\n", repetitions);
    std::printf("  walk over all manholes %.3f, index (built and searched) %.4f, ratio %.0f, same answers: %s\n",
                median(plainTimes), median(indexTimes), median(plainTimes) / median(indexTimes), same ? "yes" : "NO");
}

int usage(const std::string& why)
{
    std::fprintf(stderr,
                 "dense_ring_bench: %s\nUsage: dense_ring_bench [--sizes N,N,...] [--repetitions N] "
                 "[--triangulator 1|2] [--write <folder>]\n",
                 why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes = {25000, 50000, 100000, 200000};
    int repetitions = 3;
    int triangulator = 1;
    std::string writeTo;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (k + 1 >= argc)
            return usage("missing value after " + arg);
        const std::string value = argv[++k];
        if (arg == "--sizes") {
            sizes.clear();
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ','))
                sizes.push_back(static_cast<std::size_t>(std::strtoull(item.c_str(), nullptr, 10)));
            if (sizes.empty() || std::find(sizes.begin(), sizes.end(), 0u) != sizes.end())
                return usage("the sizes must be positive numbers");
        } else if (arg == "--repetitions") {
            repetitions = std::atoi(value.c_str());
            if (repetitions < 1)
                return usage("the number of repetitions must be a positive integer");
        } else if (arg == "--triangulator") {
            triangulator = std::atoi(value.c_str());
            if (triangulator != 1 && triangulator != 2)
                return usage("the triangulator is 1 or 2");
        } else if (arg == "--write") {
            writeTo = value;
        } else {
            return usage("unknown argument " + arg);
        }
    }
    try {
        if (!writeTo.empty()) {
            for (const bool keepDetail : {false, true})
                for (const std::size_t n : sizes) {
                    const fs::path folder =
                        fs::path(writeTo) / ("dense-" + std::to_string(n) + (keepDetail ? "-detail" : ""));
                    fs::remove_all(folder);
                    writeDenseModel(folder, n, keepDetail);
                    std::printf("written %s\n", folder.c_str());
                }
            return 0;
        }
        const fs::path work = fs::temp_directory_path() / ("dense_ring_bench-" + std::to_string(getpid()));
        fs::create_directories(work);
        denseRings(sizes, repetitions, triangulator, work);
        fs::remove_all(work);
        houseCopies(repetitions);
        inletsAndManholes(repetitions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dense_ring_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
