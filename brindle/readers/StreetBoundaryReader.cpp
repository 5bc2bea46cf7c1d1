/*
 * Reads the optional street-boundary file from the working directory. It first tells a missing
 * file apart from one that is present but unusable. It then reads the polygon count and each
 * outline, and turns every complete outline into nodes and a type-8 polygon. readStreetBoundaries
 * runs this reader under readingInput.
 */
#include "brindle/readers/StreetBoundaryReader.h"

#include <cerrno>
#include <fstream>
#include <locale>

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/InputFiles.h"

namespace {

const char* const kFileName = "strasse.boundary";

std::string unreadableText(int error)
{
    return std::string("The street-boundary file ") + kFileName + " cannot be read: " + systemErrorText(error);
}

int readBoundaries(std::vector<PolygonNode>& nodes, std::vector<Polygon>& polygons, Point2D offset)
{
    // A FIFO would hold the run for ever, a folder reads as no file.
    if (isNonRegularFile(kFileName))
        return reportError(notRegularFileText("The street-boundary file", kFileName), 2);
    // Only a missing file is no street-boundary file; one that is there must
    // be read.
    const int openError = openForReadingError(kFileName);
    // Error 0 and a missing file both fall through; a missing file then fails to open below and
    // gives 1.
    if (openError != 0 && !isMissingError(openError))
        return reportError(unreadableText(openError), 2);
    std::ifstream in(kFileName);
    // Reached only when the file is missing, or vanished after the check above.
    if (!in.good())
        return 1;
    // The classic locale keeps the decimal point a '.' and no thousands separators, whatever the
    // program's global locale is.
    in.imbue(std::locale::classic());

    int count = 0;
    if (!(in >> count)) {
        // bad() means the stream itself failed, which is an I/O error, while a plain fail is text
        // that is no number.
        if (in.bad())
            return reportError(unreadableText(EIO), 2);
        reportWarning(std::string("Could not read the number of polygons of the street boundary file ") + kFileName);
        return 0;
    }

    Polygon work;
    std::vector<Point2D> points;
    // A zero or negative count reads no polygons and returns 0.
    for (int k = 0; k < count; ++k) {
        int n = 0;
        bool complete = static_cast<bool>(in >> n);
        points.clear();
        // Points are gathered first and turned into nodes only once the outline is complete, so a
        // polygon cut short leaves no stray nodes in the list.
        for (int i = 0; complete && i < n; ++i) {
            double x = 0.0;
            double y = 0.0;
            complete = static_cast<bool>(in >> x >> y);
            if (complete)
                points.push_back(Point2D(x, y));
        }
        if (!complete) {
            if (in.bad())
                return reportError(unreadableText(EIO), 2);
            reportWarning(std::string("Could not read street boundary polygon ") + std::to_string(k + 1) +
                          " of the street boundary file " + kFileName + "; the polygons after it are not used");
            return 0;
        }
        for (const Point2D& p : points) {
            appendPolygonNode(p - offset, nodes);
            work.ring.push_back(lastPolygonNodeIndex(nodes));
            // One segment class per ring entry; -1 leaves every segment unclassed.
            work.segmentClasses.push_back(-1);
        }
        work.type = 8;
        work.valid = true;
        work.computeBoundingBox(nodes);
        polygons.push_back(work);
        // work is reused for the next outline; type and valid are set again each time, and the
        // bounding box is recomputed.
        work.ring.clear();
        work.segmentClasses.clear();
    }
    return 0;
}

} // namespace

int readStreetBoundaries(std::vector<PolygonNode>& nodes, std::vector<Polygon>& polygons, Point2D offset)
{
    return readingInput(kFileName, [&] { return readBoundaries(nodes, polygons, offset); });
}
