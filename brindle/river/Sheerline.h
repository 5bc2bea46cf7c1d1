#pragma once
// Station lines of a river reach: the bank lines (Sheerline) and the midline
// (Midline). The nodes carry their station, the distance along the line in
// metres: the first node carries endstation, the last startstation. A bank
// line starts at station 0; a midline starts at its lower (downstream) end
// with the river kilometre of that end times 1000, so its stations grow
// upstream.
//
// Every operation traces its work on standard output. A failure that stops
// the river build raises RiverError; nothing here reads standard input.

#include "brindle/geometry/StationNode.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class SegmentBoxes;

class Sheerline {
public:
    std::vector<StationNode> points;  // the nodes in file order
    double startstation = 0.0;        // station of the last node (m)
    double endstation = 0.0;          // station of the first node (m)
    std::string fileName;             // the file it was read from, for messages

    Sheerline() = default;
    virtual ~Sheerline();
    Sheerline(const Sheerline&) = default;
    Sheerline& operator=(const Sheerline&) = default;

    // Bank-line file: x y pairs separated by white space. 0 when read; 1 when
    // the file cannot be opened, holds something other than complete pairs of
    // numbers within the river input range, or fewer than two points. failure
    // (when given) then tells what is wrong, naming the file.
    int readDataFromFile(std::string fileName, std::string* failure = nullptr);
    // Stations of all nodes from endstation on, and startstation. Call it
    // after every change of points: the searches below rely on it.
    void calcStations();

    // Index of the node at or before the station (the start of the segment
    // that holds it); -1 with a message outside [endstation, startstation].
    int getIndexOfPreviousPoint(double station) const;
    // Point on the line at the station; (0, 0) with a message outside the line.
    StationNode getPointAtStation(double station) const;
    // Length of the line from its first node to the node at the index.
    double getStationOfPointAtIndex(int index) const;
    // Segment nearest to p; longitude is the distance along it to the nearest point.
    int getIndexOfNearestSegment(Point2D p, double& longitude) const;
    // Station of p's nearest position on the line.
    double getStationOfPoint(Point2D p) const;
    // p lies closer than 0.02 to a segment; index is the first such segment (-1 none).
    bool isPointOnLine(Point2D p, int& index) const;
    bool isPointOnLine(Point2D p) const;
    // Nearest position on the line and its distance from p.
    StationNode getNearestPoint(Point2D p, double& distance) const;
    StationNode getNearestPoint(Point2D p) const;
    // point_a, the nodes at about the spacing between the two along the line
    // (ascending stations), point_b.
    std::vector<StationNode> interpolateNodesForSection(StationNode point_a, StationNode point_b,
                                                        double spacing) const;
    // The given nodes with densified nodes between each pair.
    std::vector<StationNode> interpolateNodes(std::vector<StationNode> nodes, double spacing) const;
    // Number of nodes that interpolateNodesForSection places between the two
    // points (as a double: it may lie beyond every integer type).
    double innerNodeCount(Point2D point_a, Point2D point_b, double spacing) const;

    // The boxes of the segments, for the searches along the line (built on
    // first use after calcStations).
    const SegmentBoxes& segmentBoxes() const;

private:
    mutable std::shared_ptr<const SegmentBoxes> boxes_;
};

class Midline : public Sheerline {
public:
    Midline() = default;
    ~Midline() override;
    Midline(const Midline&) = default;
    Midline& operator=(const Midline&) = default;

    // Midline file: the river kilometre of the lower end, then x y pairs from
    // the lower end upstream. Sets standard output to 12 significant digits.
    // A missing or malformed file, or one with fewer than two points, raises
    // RiverError.
    void readDataFromFile(std::string fileName);
    // The midline block of the midline model file.
    void writeDataToFileStream(std::ostream& out) const;
    void print() const;

    // Direction of the midline segment at the station, in [0, 2 pi); -1.0 with
    // a message outside the line.
    double getAngleAtStation(double station) const;
    // Local point (x = station, y = lateral position, word = elevation) to
    // world coordinates; positive lateral positions lie left of the upstream
    // direction, offset by lambda. y_shift does not enter the result.
    StationNode convertToWorldCoordinates(StationNode local, double y_shift, double lambda) const;
    // The inverse: world point to (station, lateral position - lambda).
    StationNode convertToLocalCoordinates(StationNode world, double station, double y_shift, double lambda) const;
    // Distance of p from the midline segment at the station, negative when p
    // lies left of the upstream direction.
    double getLateralDistance(Point2D p, double station) const;
    bool isStationInRange(double station) const;
};
