/*
 * Writes a built Town as a model input folder: control.xml and strasse.boundary at the top, a
 * "<model>.def" folder with the file list, class table, sewer description and four polygon XML
 * files, and a "dgm" folder of elevation node files. Every number goes through appendFixed, which
 * rounds once with llround and then writes digits with integer arithmetic only, so the text does
 * not depend on printf or the locale. The PolygonFileText objects share one feature id counter
 * held by writeTown, so ids run on from boundary.xml through buildings.xml and streets.xml to
 * areas.xml in that order of writing. writeTown adds up bytes, points and node files in the
 * WriteSummary it returns.
 */
#include "TownWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace towngen {

namespace fs = std::filesystem;

namespace {

// Ten to the power of the index; appendFixed indexes it directly with its decimals, so decimals
// must lie in 0 .. 6 (the callers use 0, 2 and 3).
const long long kPowers[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Collects the digits least significant first and then emits them in reverse. 24 chars hold the 20
// digits of the largest unsigned long long, and the do-while makes 0 give "0". Example: 305 gives
// '5', '0', '3', written back as "305".
void appendInteger(std::string& out, unsigned long long v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        out += digits[--n];
}

// The sign is written first, then the magnitude through appendInteger.
void appendInt(std::string& out, long long v)
{
    if (v < 0) {
        out += '-';
        appendInteger(out, static_cast<unsigned long long>(-v));
    } else {
        appendInteger(out, static_cast<unsigned long long>(v));
    }
}

// String form of appendFixed, for building attribute values.
std::string fixed(double value, int decimals)
{
    std::string s;
    appendFixed(s, value, decimals);
    return s;
}

// Writes text to path exactly (binary, "\n" line ends).
std::uint64_t writeFile(const fs::path& path, const std::string& text)
{
    // Binary mode keeps "\n" as it is on every platform; trunc replaces an older file of that
    // name. A failed open, write or flush on close all leave the stream failed, so one check after
    // close covers them. The returned size feeds the summary's byte count.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return text.size();
}

// Text of an XML document, built line by line with two-blank indents.
class XmlText {
public:
    // Depth d indents by 2 * d blanks.
    XmlText() { text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }
    void line(int depth, const std::string& content)
    {
        text_.append(static_cast<std::size_t>(2 * depth), ' ');
        text_ += content;
        text_ += '\n';
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::string attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + value + "\"";
}

std::string coordinateAttributes(const Pt& p)
{
    return attribute("x", fixed(p.x, 2)) + attribute("y", fixed(p.y, 2));
}

// Polygon files: every polygon carries a feature id that runs over all files
// and a gis-oid that counts per layer.
class PolygonFileText {
public:
    // featureId is held by reference, so the counter must outlive the object; it is bumped for
    // every polygon. The constructor opens the two root elements and finish closes them, so groups
    // go between and finish is called once, at the end.
    explicit PolygonFileText(int& featureId) : featureId_(featureId)
    {
        xml_.line(0, "<MERONDAL>");
        xml_.line(1, "<TavuDGM>");
    }

    // The gis-oid restarts with every group, even when two groups share a type (houses and
    // extensions).
    void beginGroup(const std::string& type, const std::string& layer)
    {
        xml_.line(2, "<group type=\"" + type + "\">");
        layer_ = layer;
        gisOid_ = 0;
    }
    void endGroup() { xml_.line(2, "</group>"); }

    // A closed ring (classes: one per vertex; the repeated first vertex, when
    // wanted, takes the class of the first).
    void ring(const Ring& points, int segmentClass, bool repeatFirst, const std::string& extra = "",
              const std::vector<Ring>& innerRings = {}, int innerClass = 0)
    {
        // The ring must not be empty when repeatFirst is set. Inner rings are written as given,
        // never closed here, and all their vertices take innerClass.
        open(extra);
        for (const Pt& p : points)
            point(4, p, segmentClass);
        if (repeatFirst)
            point(4, points.front(), segmentClass);
        for (const Ring& inner : innerRings) {
            xml_.line(4, "<inner_ring>");
            for (const Pt& p : inner)
                point(5, p, innerClass);
            xml_.line(4, "</inner_ring>");
        }
        xml_.line(3, "</polygon>");
    }

    // classes must have at least one entry per point; a line is open, so no vertex is repeated.
    void line(const Line& l, const std::string& extra = "")
    {
        open(extra);
        for (std::size_t k = 0; k < l.points.size(); ++k)
            point(4, l.points[k], l.classes[k]);
        xml_.line(3, "</polygon>");
    }

    std::string finish()
    {
        xml_.line(1, "</TavuDGM>");
        xml_.line(0, "</MERONDAL>");
        return xml_.text();
    }

private:
    // Both counters are raised before writing, so the first polygon gets id 1 and gis-oid 1. extra
    // is pasted in as it is and must therefore begin with a blank, as attribute() gives.
    void open(const std::string& extra)
    {
        ++featureId_;
        ++gisOid_;
        xml_.line(3, "<polygon" + attribute("id", std::to_string(featureId_)) + attribute("themelayername", layer_) +
                         attribute("gis-oid", std::to_string(gisOid_)) + extra + ">");
    }
    // Coordinates always with two decimals; the class goes out as the segmenttype number.
    void point(int depth, const Pt& p, int segmentClass)
    {
        xml_.line(depth, "<point" + coordinateAttributes(p) + attribute("segmenttype", std::to_string(segmentClass)) +
                             "/>");
    }

    XmlText xml_;
    int& featureId_;
    std::string layer_;
    int gisOid_ = 0;
};

// Built by hand rather than with XmlText because a comment naming size and seed sits between the
// declaration and the root element. elevation_data_directory names the "dgm" folder that writeTown
// creates; maxtrianglesize is written without decimals.
std::string controlFile(const Town& t)
{
    const std::string size = t.plan.name;
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    s += "<!-- Synthetic town written by towngen (--size " + size + " --seed " + std::to_string(t.seed) + ") -->\n";
    s += "<MERONDAL>\n  <modules>\n    <TavuModModule>\n";
    auto key = [&](const char* name, const std::string& value) {
        s += std::string("      <") + name + ">" + value + "</" + name + ">\n";
    };
    key("TavuSurfFlag", "1");
    key("river1DFlag", "0");
    key("modelname", t.modelName);
    key("elevation_data_directory", "dgm");
    key("triangulator", "2");
    key("debuglevel", "0");
    key("resolution", "1.0");
    key("maxtrianglesize", fixed(t.plan.maxTriangleSize, 0));
    key("smoothing_length", "4");
    key("smoothing_stretch", "1");
    key("curb_uncertainty", "0.3");
    key("modus_houseconnections", "m");
    key("shapefile_export", "0");
    key("geodatabase_export", "1");
    key("xshift", "0");
    key("yshift", "0");
    key("zshift", "0");
    s += "    </TavuModModule>\n  </modules>\n</MERONDAL>\n";
    return s;
}

// The ground class numbers 0 .. 4 match GroundClassCode and the segment class numbers 0 .. 5 match
// SegmentClassCode, which ring and line write as segmenttype. The curb overflow of 0.12 is a
// literal here, not read from Town::curbHeight.
std::string tableFile()
{
    XmlText x;
    x.line(0, "<TavuSim_table>");
    x.line(1, "<groundclasses>");
    struct Ground {
        int num;
        const char* what;
        const char* values;  // manning, factor, horton v0, ve, k, depression loss
    };
    const Ground grounds[] = {
        {0, "default", "manning=\"0.030\" factor=\"1\" horton_v0=\"0\" horton_ve=\"0\" horton_k=\"0\" deprloss=\"0\""},
        {1, "asphalt", "manning=\"0.015\" factor=\"1\" horton_v0=\"0\" horton_ve=\"0\" horton_k=\"0\" deprloss=\"0.0005\""},
        {2, "grass", "manning=\"0.050\" factor=\"1\" horton_v0=\"100\" horton_ve=\"20\" horton_k=\"2\" deprloss=\"0.002\""},
        {3, "paving", "manning=\"0.020\" factor=\"1\" horton_v0=\"30\" horton_ve=\"5\" horton_k=\"2\" deprloss=\"0.001\""},
        {4, "meadow", "manning=\"0.060\" factor=\"1\" horton_v0=\"120\" horton_ve=\"25\" horton_k=\"2\" deprloss=\"0.003\""},
    };
    for (const Ground& g : grounds)
        x.line(2, "<class num=\"" + std::to_string(g.num) + "\" method=\"horton\" " + g.values +
                      " water_h=\"0\" water_z=\"0\"/><!-- " + g.what + " -->");
    x.line(1, "</groundclasses>");
    x.line(1, "<segmentclasses>");
    x.line(2, "<class num=\"0\" overflowh=\"0\"/><!-- boundary and area outlines -->");
    x.line(2, "<class num=\"1\" overflowh=\"9999\"/><!-- houses and courtyards -->");
    x.line(2, "<class num=\"2\" overflowh=\"0.12\" boundarytype=\"0\"/><!-- curbs -->");
    x.line(2, "<class num=\"3\" overflowh=\"1.8\"/><!-- walls -->");
    x.line(2, "<class num=\"4\" overflowh=\"0\"/><!-- control sections -->");
    x.line(2, "<class num=\"5\" overflowh=\"0.3\"/><!-- fills -->");
    x.line(1, "</segmentclasses>");
    x.line(0, "</TavuSim_table>");
    return x.text();
}

// Lists the four polygon files that writeTown writes into the same .def folder; the names must
// stay in step with those writeFile calls.
std::string metaFile()
{
    XmlText x;
    x.line(0, "<MERONDAL>");
    x.line(1, "<TavuDGMInputCombination>");
    for (const char* name : {"boundary.xml", "buildings.xml", "streets.xml", "areas.xml"})
        x.line(2, std::string("<file>") + name + "</file>");
    x.line(1, "</TavuDGMInputCombination>");
    x.line(0, "</MERONDAL>");
    return x.text();
}

// Flows are written with three decimals, sizes, lengths and elevations with two.
std::string cityFile(const Town& t)
{
    XmlText x;
    x.line(0, "<MERONDAL>");
    x.line(1, "<HydrologicAreas>");
    for (const HydroArea& a : t.areas)
        x.line(2, "<area" + attribute("name", a.name) + attribute("size", fixed(a.size, 2)) +
                      attribute("hclass", fixed(a.hclass, 2)) + attribute("drainagepoint", a.drain) +
                      attribute("slopeclass", std::to_string(a.slopeClass)) +
                      attribute("distfromdrain", fixed(a.distance, 2)) + "/>");
    x.line(1, "</HydrologicAreas>");
    x.line(1, "<HouseConnections>");
    for (const PointLoad& h : t.houseConnections)
        x.line(2, "<HouseConnection" + attribute("name", h.name) + attribute("xloc", fixed(h.at.x, 2)) +
                      attribute("yloc", fixed(h.at.y, 2)) + attribute("qmaxtosewer", fixed(h.value, 3)) + "/>");
    x.line(1, "</HouseConnections>");
    x.line(1, "<HydrologicDrains>");
    for (const PointLoad& d : t.drains)
        x.line(2, "<HydrologicDrain" + attribute("name", d.name) + attribute("xloc", fixed(d.at.x, 2)) +
                      attribute("yloc", fixed(d.at.y, 2)) + attribute("elength", fixed(d.value, 2)) + "/>");
    x.line(1, "</HydrologicDrains>");
    x.line(1, "<Manholes>");
    for (const Manhole& m : t.manholes)
        x.line(2, "<Manhole" + attribute("name", m.name) + attribute("xloc", fixed(m.at.x, 2)) +
                      attribute("yloc", fixed(m.at.y, 2)) + attribute("elevsurface", fixed(m.surface, 2)) +
                      attribute("elevinvert", fixed(m.invert, 2)) + attribute("size", fixed(m.size, 2)) +
                      attribute("qmaxtosewer", fixed(m.qmax, 3)) + "/>");
    x.line(1, "</Manholes>");
    x.line(1, "<Inlets_tavusurf>");
    for (const Inlet& in : t.inlets) {
        const std::string head = "<Inlet" + attribute("name", in.name) + attribute("xloc", fixed(in.at.x, 2)) +
                                 attribute("yloc", fixed(in.at.y, 2)) + attribute("elevsurface", fixed(in.surface, 2)) +
                                 attribute("elevinvert", fixed(in.invert, 2)) + attribute("size", fixed(in.size, 2)) +
                                 attribute("qmaxtosewer", fixed(in.qmax, 3));
        // An inlet without a manhole is a self-closing element; otherwise it gets a nearestmanhole
        // child and an explicit end tag.
        if (in.manhole.empty()) {
            x.line(2, head + "/>");
        } else {
            x.line(2, head + ">");
            x.line(3, "<nearestmanhole>" + in.manhole + "</nearestmanhole>");
            x.line(2, "</Inlet>");
        }
    }
    x.line(1, "</Inlets_tavusurf>");
    x.line(1, "<Sewersystem>");
    // Every pipe is written as circular with size 0.40, whatever the connection holds.
    for (const Connection& c : t.connections)
        x.line(2, "<connect" + attribute("from", c.from) + attribute("to", c.to) +
                      attribute("hlength", fixed(c.length, 2)) + attribute("profile", "circular") +
                      attribute("profilesize1", "0.40") + attribute("elevinvertfrom", fixed(c.invertFrom, 2)) +
                      attribute("elevinvertto", fixed(c.invertTo, 2)) + "/>");
    x.line(1, "</Sewersystem>");
    x.line(0, "</MERONDAL>");
    return x.text();
}

// Plain text: the number of rings, then for each ring its point count and one "x y" line per
// point. The rings are stored closed, so a square gives a count of 5 and five point lines, the
// last equal to the first.
std::string streetBoundaryFile(const Town& t)
{
    std::string s;
    appendInt(s, static_cast<long long>(t.streetBoundaries.size()));
    s += '\n';
    for (const Ring& r : t.streetBoundaries) {
        appendInt(s, static_cast<long long>(r.size()));
        s += '\n';
        for (const Pt& p : r) {
            appendFixed(s, p.x, 2);
            s += ' ';
            appendFixed(s, p.y, 2);
            s += '\n';
        }
    }
    return s;
}

// One node line "x;y;z;weight" in the order of kNodeHeader; z keeps three decimals, x and y two.
void appendPoint(std::string& s, const ElevationPoint& p)
{
    appendFixed(s, p.x, 2);
    s += ';';
    appendFixed(s, p.y, 2);
    s += ';';
    appendFixed(s, p.z, 3);
    s += ';';
    appendInt(s, p.weight);
    s += '\n';
}

const char* const kNodeHeader = "x;y;z;g\n";

} // namespace

// Scales by 10^decimals, rounds once, then splits into whole and fraction with integer division;
// the loop pads the fraction with leading zeros. Example: -3.14159 with 2 decimals gives n = -314,
// a '-', whole part 3, fraction 14, so "-3.14"; 2.05 gives fraction 5, written "05". A value that
// rounds to zero, such as -0.001, leaves n = 0 and gives "0.00" without a sign.
void appendFixed(std::string& out, double value, int decimals)
{
    const long long scale = kPowers[decimals];
    long long n = std::llround(value * static_cast<double>(scale));
    if (n < 0) {
        out += '-';
        n = -n;
    }
    appendInteger(out, static_cast<unsigned long long>(n / scale));
    if (decimals > 0) {
        out += '.';
        const long long fraction = n % scale;
        for (long long p = scale / 10; p > 0; p /= 10)
            out += static_cast<char>('0' + (fraction / p) % 10);
    }
}

// create_directories on the .def path also creates the folder itself. Errors come back as codes
// and are turned into a runtime_error; files written before a later failure stay on disk.
WriteSummary writeTown(const Town& t, const std::string& folderName)
{
    WriteSummary summary;
    const fs::path folder(folderName);
    const fs::path def = folder / (t.modelName + ".def");
    const fs::path dgm = folder / "dgm";
    for (const fs::path& dir : {def, dgm}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            throw std::runtime_error("cannot create folder " + dir.string() + ": " + ec.message());
    }

    summary.bytes += writeFile(folder / "control.xml", controlFile(t));
    summary.bytes += writeFile(folder / "strasse.boundary", streetBoundaryFile(t));
    summary.bytes += writeFile(def / "polyg.xml", metaFile());
    summary.bytes += writeFile(def / "table.xml", tableFile());
    summary.bytes += writeFile(def / "city.xml", cityFile(t));

    // Shared by the four polygon files below, so their ids depend on the order of these blocks.
    int featureId = 0;
    {
        PolygonFileText f(featureId);
        f.beginGroup("boundaries", "boundary");
        f.ring(t.boundary, SegDefault, true);
        f.endGroup();
        summary.bytes += writeFile(def / "boundary.xml", f.finish());
    }
    {
        PolygonFileText f(featureId);
        f.beginGroup("houses", "houses");
        // Annexes are left out here and written later under the "extensions" layer, still with the
        // houses type.
        for (const House& h : t.houses)
            if (!h.annex)
                f.ring(h.ring, SegHouse, h.repeatFirst);
        f.endGroup();
        f.beginGroup("walls", "walls");
        for (const Ring& w : t.walls)
            f.ring(w, SegWall, false);
        f.endGroup();
        f.beginGroup("houses", "extensions");
        for (const House& h : t.houses)
            if (h.annex)
                f.ring(h.ring, SegHouse, h.repeatFirst);
        f.endGroup();
        f.beginGroup("courtyards", "courtyards");
        for (const House& h : t.houses)
            if (h.hasCourtyard)
                f.ring(h.courtyard, SegHouse, false);
        f.endGroup();
        summary.bytes += writeFile(def / "buildings.xml", f.finish());
    }
    {
        PolygonFileText f(featureId);
        f.beginGroup("streets", "curbs");
        for (const Line& l : t.streets)
            f.line(l);
        f.endGroup();
        f.beginGroup("control_sections", "control_sections");
        for (const Line& l : t.controlSections)
            f.line(l, attribute("control_section-id", l.name));
        f.endGroup();
        summary.bytes += writeFile(def / "streets.xml", f.finish());
    }
    {
        PolygonFileText f(featureId);
        f.beginGroup("groundtypes", "groundtypes");
        for (const Area& a : t.groundTypes)
            f.ring(a.ring, SegDefault, a.repeatFirst, attribute("groundtype", std::to_string(a.groundClass)),
                   a.innerRings, SegDefault);
        f.endGroup();
        f.beginGroup("fills", "fills");
        // z_pert_is_absolute is only written for modes 0 and 1; mode -1 leaves the attribute out.
        for (const Area& a : t.fills) {
            std::string extra = attribute("z_pert", fixed(a.zPert, 2));
            if (a.zPertMode >= 0)
                extra += attribute("z_pert_is_absolute", std::to_string(a.zPertMode));
            f.ring(a.ring, SegFill, a.repeatFirst, extra, a.innerRings, SegFill);
        }
        f.endGroup();
        f.beginGroup("kalvor_areas", "kalvor_areas");
        for (const Area& a : t.kalvorAreas)
            f.ring(a.ring, SegDefault, a.repeatFirst, attribute("kalvor-id", a.name), a.innerRings, SegDefault);
        f.endGroup();
        f.beginGroup("resolution_areas", "resolution_areas");
        for (const Area& a : t.resolutionAreas)
            f.ring(a.ring, SegDefault, a.repeatFirst,
                   attribute("triangle_target_area", fixed(a.targetArea, 2)) +
                       attribute("output_spacing", fixed(a.outputSpacing, 2)) +
                       attribute("generalization_distance", fixed(a.generalization, 2)),
                   a.innerRings, SegDefault);
        f.endGroup();
        summary.bytes += writeFile(def / "areas.xml", f.finish());
    }

    // Elevation points: the weighted footprint and curb points in a file of
    // their own, the grid in tiles.
    {
        // Every feature point counts both as an elevation point and as a weighted point.
        std::string s = kNodeHeader;
        for (const ElevationPoint& p : t.featurePoints)
            appendPoint(s, p);
        summary.bytes += writeFile(dgm / "features.xyz", s);
        summary.elevationPoints += t.featurePoints.size();
        summary.weightedPoints += t.featurePoints.size();
        ++summary.nodeFiles;
    }
    int columns = 0;
    int rows = 0;
    gridSize(t, columns, rows);
    std::string s;
    // Tile (tx, ty) covers columns tx * columns / tilesX up to, not including, (tx + 1) * columns
    // / tilesX, and rows likewise, so the tiles cover the grid without overlap and differ in size
    // by at most one. Example: 10 columns in 3 tiles give 0-3, 3-6 and 6-10. tilesX and tilesY
    // must be positive. s is reused so its buffer survives; the reserve guesses 28 bytes per
    // point.
    for (int ty = 0; ty < t.plan.tilesY; ++ty) {
        for (int tx = 0; tx < t.plan.tilesX; ++tx) {
            const int i0 = tx * columns / t.plan.tilesX;
            const int i1 = (tx + 1) * columns / t.plan.tilesX;
            const int j0 = ty * rows / t.plan.tilesY;
            const int j1 = (ty + 1) * rows / t.plan.tilesY;
            s.clear();
            s.reserve(static_cast<std::size_t>(i1 - i0) * static_cast<std::size_t>(j1 - j0) * 28 + 16);
            s += kNodeHeader;
            ElevationPoint p;
            for (int j = j0; j < j1; ++j) {
                for (int i = i0; i < i1; ++i) {
                    // Nodes under a roof or a wall are neither written nor counted; a tile that
                    // loses all its nodes is still written, holding only the header.
                    if (!gridPoint(t, i, j, p))
                        continue;
                    appendPoint(s, p);
                    ++summary.elevationPoints;
                }
            }
            char name[40];
            std::snprintf(name, sizeof name, "tile_%d_%d.xyz", tx, ty);
            summary.bytes += writeFile(dgm / name, s);
            ++summary.nodeFiles;
        }
    }
    // Written last so that it holds the feature points plus every grid point written to the tiles.
    std::string count;
    appendInt(count, static_cast<long long>(summary.elevationPoints));
    count += '\n';
    summary.bytes += writeFile(dgm / "total_node_count.txt", count);
    return summary;
}

} // namespace towngen
