#pragma once
// Reading the boundary polygon file and clipping one node file to it.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "snipwell/BoundarySet.h"

#include <string>
#include <vector>

namespace snipwell {

// Appends the polygons of the "boundaries" groups of the file, and their
// points, to the two lists. Returns false after reporting a failure; what was
// appended until then stays.
bool readBoundaryFile(std::string path, std::vector<Polygon>& polygons, std::vector<PolygonNode>& points);

// Reads x and y, the first two numbers of a node-file data line (numbers as
// in NodeFileFormat.h). After x the separator must follow within 100
// characters (a blank separator needs no search), and y must not end the
// line; neither number may be followed directly by an exponent mark ("5e"),
// since a field that is not the last must end where its number ends.
// Returns true when both were read.
bool parsePointXY(std::string line, char separator, Point2D& point);
// The same on the characters [begin, end) of a line.
bool parsePointXY(const char* begin, const char* end, char separator, Point2D& point);

// The inside test that clipNodeFile applies to each point.
using InsideTest = bool (*)(BoundarySet& set, const Point2D& point);

// Copies the header and every data line whose point lies in the boundaries
// from inputPath to outputPath; reads exactly lineCount lines after the header.
// Progress runs from base * step to (base + lineCount) * step.
// Returns the number of data lines written: 0 when the header is invalid
// (reported), -1 when the copy could not be written (reported with its path).
int clipNodeFile(BoundarySet& set, std::string inputPath, std::string outputPath, int lineCount, double base,
                 double step);

// The same with another inside test (used to measure the cost of the test).
int clipNodeFileWith(BoundarySet& set, const std::string& inputPath, const std::string& outputPath, int lineCount,
                     double base, double step, InsideTest inside);

// The message for a file that cannot be written.
std::string cannotWriteMessage(const std::string& path);

} // namespace snipwell
