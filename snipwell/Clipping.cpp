/*
 * Loads boundary polygons from an XML file into a shared point list, and copies a node file line
 * by line, keeping its header and only the data lines whose x and y pass an inside test.
 * readBoundaryFile fills the lists that pointInBoundaries later indexes. clipNodeFileWith parses
 * the header for the separator, then feeds each data line through parsePointXY and the test. Its
 * result tells the caller that the copy holds lines (positive), holds none or had a bad header
 * (0), or failed (-1).
 */
#include "snipwell/Clipping.h"

#include "Common/InputFileAccess.h"
#include "Common/NodeFileFormat.h"
#include "Common/Reporting.h"
#include "Common/XMLReader.h"
#include "platform/tidewell/Tidewell.h"
#include "snipwell/TextFiles.h"

#include <pugixml.hpp>

namespace snipwell {

std::string cannotWriteMessage(const std::string& path)
{
    return "Cannot write file " + path;
}

bool readBoundaryFile(std::string path, std::vector<Polygon>& polygons, std::vector<PolygonNode>& points)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
    if (!loaded) {
        reportError("Boundary file named " + path + xmlLoadFailure(path, loaded), 1);
        return false;
    }
    // Only MERONDAL/TavuDGM is searched; groups whose type attribute is anything but "boundaries"
    // are skipped silently.
    pugi::xml_node dgm = doc.child("MERONDAL").child("TavuDGM");
    if (!dgm) {
        FaultNote(1, "Could not find the TavuDGM tag in the boundary file " + path + "\n");
        return false;
    }
    for (pugi::xml_node group = dgm.child("group"); group; group = group.next_sibling("group")) {
        std::string type;
        XMLReader::getAttributeString(group, "type", type);
        if (type != "boundaries") continue;
        for (pugi::xml_node poly = group.child("polygon"); poly; poly = poly.next_sibling("polygon")) {
            Polygon polygon;
            int id = 0;
            if (!XMLReader::getAttributeInt(poly, "id", id)) {
                FaultNote(1, "Cannot find the id of a polygon in a group of type ");
                return false;
            }
            int k = 0;
            for (pugi::xml_node pt = poly.child("point"); pt; pt = pt.next_sibling("point"), ++k) {
                double x = 0.0;
                double y = 0.0;
                if (!XMLReader::getAttributeDouble(pt, "x", x) || !XMLReader::getAttributeDouble(pt, "y", y)) {
                    reportError("cannot read point " + std::to_string(k) + " in polygon " + std::to_string(id) + "\n",
                                1);
                    return false;
                }
                appendPolygonNode(Point2D(x, y), points);
                polygon.ring.push_back(lastPolygonNodeIndex(points));
            }
            // A polygon without point elements is still stored with an empty ring, which both
            // inside paths treat as containing nothing.
            polygon.computeBoundingBox(points);
            polygons.push_back(polygon);
        }
    }
    return true;
}

bool parsePointXY(std::string line, char separator, Point2D& point)
{
    return parsePointXY(line.data(), line.data() + line.size(), separator, point);
}

bool parsePointXY(const char* begin, const char* end, char separator, Point2D& point)
{
    // Numbers follow the node-file rule (classic white space skipped, the
    // longest leading text that forms a number). x and y are never the last
    // field of a data line, so an exponent mark right after either of them
    // leaves a field that runs on past its number ("5e;5;1"), which the
    // node-file reader rejects as well. A number that ends the line fails
    // too: a data line needs its z.
    const auto runsOn = [end](const char* p) { return p != end && (*p == 'e' || *p == 'E'); };
    const char* p = begin;
    double x = 0.0;
    // Traced on "1.5;2.5;3" with ';': x = 1.5 leaves p on the first ';' and the search steps past
    // it. y = 2.5 leaves p on the second ';', so both are kept. On "1.5;2.5", y ends the line and
    // the call fails.
    p = nodefile::scanDouble(p, end, ' ', x);
    if (p == nullptr || p == end || runsOn(p)) return false;
    if (separator != ' ') {
        // The search stops 100 characters after x, so a line with a long stray field before the
        // separator is rejected rather than scanned to its end.
        const char* limit = (end - p > 100) ? p + 100 : end;
        while (p != limit && *p != separator) ++p;
        if (p == limit) return false;
        ++p;
    }
    double y = 0.0;
    p = nodefile::scanDouble(p, end, ' ', y);
    if (p == nullptr || p == end || runsOn(p)) return false;
    point.x = x;
    point.y = y;
    return true;
}

int clipNodeFile(BoundarySet& set, std::string inputPath, std::string outputPath, int lineCount, double base,
                 double step)
{
    return clipNodeFileWith(set, inputPath, outputPath, lineCount, base, step, &pointInBoundaries);
}

int clipNodeFileWith(BoundarySet& set, const std::string& inputPath, const std::string& outputPath, int lineCount,
                     double base, double step, InsideTest inside)
{
    LineReader in(inputPath);
    if (!in.isOpen()) {
        reportError(unreadableNodeFileText(inputPath, in.error(), false), 1);
        return -1;
    }
    LineWriter out(outputPath);
    if (!out.isOpen()) {
        reportError(cannotWriteMessage(outputPath), 1);
        return -1;
    }

    std::string line;
    in.next(line);
    if (in.error() != 0) {
        reportError(unreadableNodeFileText(inputPath, in.error(), true), 1);
        return -1;
    }
    // The copy's header goes without a byte-order mark.
    skipByteOrderMark(line);
    char separator = ';';
    int format = 0;
    std::string errorText;
    // An invalid header returns 0, not -1, and the caller deletes copies of fewer than one line
    // and goes on with the next file.
    if (!parseNodeFileHeader(line, separator, format, errorText)) {
        reportError(headerFailureText(inputPath, errorText), 1);
        return 0;
    }
    out.writeLine(line);

    PhaseNote(1, "Clipping elevation data...", true);
    int written = 0;
    {
        // Example: with 200 data lines over all files, step is 0.5, so a file of 40 lines after 10
        // earlier ones runs the gauge from 5 to 25. The block ends the gauge before the error
        // checks below.
        GaugeNote gauge(base * step, (base + lineCount) * step, lineCount);
        Point2D point(0.0, 0.0);
        for (int i = 0; i < lineCount; ++i) {
            gauge.tick(i, false);
            in.next(line);
            // A line that fails parsePointXY is dropped without a report; the inside test only
            // sees points from lines that parsed.
            if (parsePointXY(line.data(), line.data() + line.size(), separator, point) && inside(set, point)) {
                out.writeLine(line);
                ++written;
            }
        }
    }
    // Read errors are checked only after the loop, so a failing input still runs through all
    // lineCount iterations first.
    if (in.error() != 0) {
        reportError(unreadableNodeFileText(inputPath, in.error(), true), 1);
        return -1;
    }
    if (!out.close()) {
        reportError(cannotWriteMessage(outputPath), 1);
        return -1;
    }
    return written;
}

} // namespace snipwell
