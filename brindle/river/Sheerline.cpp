/*
 * Reads bank lines and midlines from text files, gives each node its station by summing segment
 * lengths from endstation, and answers queries along the line: the segment at a station, the point
 * at a station, the nearest segment or position to a point, and whether a point lies on the line.
 * Station lookups bisect the stations that calcStations stores, so calcStations must run after the
 * nodes change. Nearest-point and on-line searches go through the SegmentBoxes hierarchy, which is
 * built on demand and dropped by calcStations. Densification places evenly spaced nodes between
 * two stations through getPointAtStation. The Midline part adds segment angles and conversions
 * between world coordinates and station/lateral coordinates, using the normal to the left of each
 * segment's direction.
 */
#include "brindle/river/Sheerline.h"

#include "Common/LineSegment.h"
#include "brindle/river/RiverSupport.h"
#include "brindle/river/SegmentBoxes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>

namespace {

const double kPi = 3.14159265358979323846;

// Nearest point of segment a-b to p (an end point for a degenerate segment)
// and its distance.
double nearestOnSegment(Point2D p, Point2D a, Point2D b, Point2D& nearest)
{
    // Both outputs start at a; foot is only working space here, while nearest goes back to the
    // caller as the point on the segment whose distance is returned.
    Point2D foot = a;
    nearest = a;
    return pointSegmentDistanceWithProjection(p, a, b, foot, nearest);
}

// The segment nearest to p (the first of equal distances; -1 for a line of
// fewer than two nodes), its nearest point and its distance.
int nearestSegment(const Sheerline& line, Point2D p, Point2D& nearest, double& best)
{
    const std::vector<StationNode>& points = line.points;
    // Exact distance of p from segment k, asked for only when a segment's box may hold a closer
    // answer; it is never below the box distance, as the box search requires.
    const auto distance = [&](int k) {
        Point2D onSegment;
        return nearestOnSegment(p, points[static_cast<std::size_t>(k)], points[static_cast<std::size_t>(k) + 1],
                                onSegment);
    };
    const int k = line.segmentBoxes().nearestSegment(p, distance, best);
    // Only the chosen segment gets its nearest point computed again, since the search itself works
    // with distances alone; when k is -1, nearest keeps the value the caller gave it.
    if (k >= 0)
        nearestOnSegment(p, points[static_cast<std::size_t>(k)], points[static_cast<std::size_t>(k) + 1], nearest);
    return k;
}

void printPoint(const char* label, Point2D p)
{
    std::cout << label;
    p.print();
}

// What readPairs found wrong, or nothing.
struct PairsFault {
    enum Kind { None, NotANumber, OddCount, OutOfRange } kind = None;
    std::string token;    // NotANumber: the text that stands there
    double value = 0.0;   // OutOfRange: the number
    std::size_t numbers = 0;  // numbers read up to the fault
};

// Reads x y pairs until the end of the input.
PairsFault readPairs(std::istream& in, std::vector<StationNode>& points, bool trace)
{
    PairsFault fault;
    double xy[2] = {0.0, 0.0};
    std::string token;
    // k alternates between 0 (x) and 1 (y), so a node is pushed only once both numbers of a pair
    // are read, and input that ends after an x is OddCount. fault.numbers counts every number that
    // parsed, the out-of-range one included: for input 1 2 x it is 2, and describe then names
    // number 3. Pairs read before a fault stay in points.
    for (int k = 0;; k = 1 - k) {
        if (!(in >> token)) {
            if (k == 1)
                fault.kind = PairsFault::OddCount;
            return fault;
        }
        if (!parseRiverNumber(token, xy[k])) {
            fault.kind = PairsFault::NotANumber;
            fault.token = token;
            return fault;
        }
        ++fault.numbers;
        if (!isRiverValue(xy[k])) {
            fault.kind = PairsFault::OutOfRange;
            fault.value = xy[k];
            return fault;
        }
        if (k == 0)
            continue;
        if (trace)
            std::cout << "adding point to midline" << std::endl;
        points.push_back(StationNode(xy[0], xy[1]));
        if (trace)
            std::cout << "added point point ( " << xy[0] << " | " << xy[1] << " ) to midline" << std::endl;
    }
}

// The fault in words, for the file.
std::string describe(const PairsFault& fault, const std::string& fileName)
{
    // NotANumber names numbers + 1, the token that failed to parse; OutOfRange names numbers
    // itself, because the bad value was already counted. None gives an empty text, which
    // readDataFromFile takes to mean no fault.
    switch (fault.kind) {
    case PairsFault::NotANumber:
        return "the file " + fileName + " holds \"" + fault.token + "\" where number " +
               std::to_string(fault.numbers + 1) + " must stand";
    case PairsFault::OddCount:
        return "the file " + fileName + " holds an odd count of numbers (" + std::to_string(fault.numbers) +
               "); a line is a list of x y pairs";
    case PairsFault::OutOfRange:
        return "the file " + fileName + " holds the number " + logNumber(fault.value) + " (number " +
               std::to_string(fault.numbers) + "), beyond the river input range of +-" + logNumber(kMaxRiverValue);
    case PairsFault::None:
        break;
    }
    return std::string();
}

} // namespace

Sheerline::~Sheerline() = default;

int Sheerline::readDataFromFile(std::string fileName_, std::string* failure)
{
    std::ifstream in(fileName_);
    // points is cleared and fileName is set before any check, so after a failure the line holds no
    // nodes but carries the new file name. One node gives no segment, which is why fewer than two
    // points also counts as a failure.
    points.clear();
    fileName = fileName_;
    std::string reason;
    if (!in) {
        reason = "the file " + fileName_ + " cannot be opened";
    } else {
        const PairsFault fault = readPairs(in, points, false);
        if (fault.kind != PairsFault::None)
            reason = describe(fault, fileName_);
        else if (points.size() < 2)
            reason = "the file " + fileName_ + " holds fewer than two points";
    }
    if (!reason.empty()) {
        points.clear();
        if (failure)
            *failure = reason;
        return 1;
    }
    // A bank line starts at station 0, which also lets getStationOfPointAtIndex return the stored
    // stations directly.
    endstation = 0.0;
    calcStations();
    return 0;
}

const SegmentBoxes& Sheerline::segmentBoxes() const
{
    // The boxes are rebuilt when absent or when their segment count plus one no longer matches the
    // node count. The max with 1 is there because a line of zero or one node has zero segments.
    // The pointer is mutable so that a const search can build it, and copies of a Sheerline share
    // one set of boxes through the shared_ptr.
    if (!boxes_ || boxes_->segmentCount() + 1 != std::max<std::size_t>(points.size(), 1))
        boxes_ = std::make_shared<const SegmentBoxes>(points);
    return *boxes_;
}

void Sheerline::calcStations()
{
    // Dropping the boxes makes the next search rebuild them from the current nodes.
    boxes_.reset();
    for (const StationNode& node : points)
        node.print();
    // Each station is the previous one plus the segment length, so stations never decrease along
    // the line: nodes (0,0), (3,0) and (3,4) from endstation 0 get 0, 3 and 7. An empty line gets
    // startstation equal to endstation.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            points[i].station = endstation;
        else
            points[i].station = points[i - 1].station + (points[i] - points[i - 1]).length();
    }
    startstation = points.empty() ? endstation : points.back().station;
    std::cout << "startstation = " << startstation << std::endl;
}

int Sheerline::getIndexOfPreviousPoint(double station) const
{
    // Both ends of the range are inclusive. The last station maps to size - 2, the start of the
    // last segment, so callers can always read node i + 1.
    if (station > startstation) {
        std::cout << "Station = " << station << ", startstation = " << startstation << std::endl;
        std::cout << "Error: Station must be smaller than startstation or equal" << std::endl;
        return -1;
    }
    if (station < endstation) {
        std::cout << "Station = " << station << ", endstation = " << endstation << std::endl;
        std::cout << "Error: Station must be greater than endstation or equal" << std::endl;
        return -1;
    }
    if (station == endstation)
        return 0;
    if (station == startstation)
        return static_cast<int>(points.size()) - 2;
    // The stations grow along the line: the first node beyond the station by bisection.
    const auto beyond = std::upper_bound(points.begin(), points.end(), station,
                                         [](double s, const StationNode& node) { return s < node.station; });
    if (beyond != points.end())
        return static_cast<int>(beyond - points.begin()) - 1;
    // A NaN station fails every comparison above and finds no node beyond it, so it ends here.
    throw RiverError("Error, it was not possible to find a valid index of the previous point on the midline. "
                     "Aborting the program.");
}

StationNode Sheerline::getPointAtStation(double station) const
{
    StationNode result(0.0, 0.0);
    if (station > startstation) {
        std::cout << "Station = " << station << ", startstation = " << startstation << std::endl;
        std::cout << "Error: Station must be smaller than startstation" << std::endl;
        return result;
    }
    if (station < endstation) {
        std::cout << "Station = " << station << ", endstation = " << endstation << std::endl;
        std::cout << "Error: Station must be greater than endstation" << std::endl;
        return result;
    }
    const int i = getIndexOfPreviousPoint(station);
    const StationNode& prev = checkedAt(points, i);
    const StationNode& next = checkedAt(points, i + 1);
    // Linear interpolation by the fraction of the segment's station span: with prev at (0,0) and
    // station 3, next at (4,0) and station 7, station 5 gives along 2 and span 4, and so the point
    // (2,0).
    const double along = station - prev.station;
    const double span = next.station - prev.station;
    result.x = prev.x + (next.x - prev.x) * along / span;
    result.y = prev.y + (next.y - prev.y) * along / span;
    result.station = station;
    return result;
}

double Sheerline::getStationOfPointAtIndex(int index) const
{
    if (index < 0 || index > static_cast<int>(points.size()) - 1)
        throw RiverError("index out of range in Sheerline::getStationOfPointAtIndex");
    // From station 0 on, the stations are these very sums.
    if (endstation == 0.0)
        return points[static_cast<std::size_t>(index)].station;
    double length = 0.0;
    for (int k = 0; k < index; ++k)
        length += (points[k + 1] - points[k]).length();
    return length;
}

int Sheerline::getIndexOfNearestSegment(Point2D p, double& longitude) const
{
    Point2D bestPoint(0.0, 0.0);
    double distance = 0.0;
    const int best = nearestSegment(*this, p, bestPoint, distance);
    const StationNode& start = checkedAt(points, best);
    printPoint("p = ", p);
    printPoint("p_tilde = ", bestPoint);
    printPoint("point at index = ", start);
    // longitude is measured from the segment's start node, so adding it to that node's length from
    // the first node gives the position along the line that getStationOfPoint returns.
    longitude = (bestPoint - start).length();
    std::cout << "longitude = " << longitude << std::endl;
    return best;
}

double Sheerline::getStationOfPoint(Point2D p) const
{
    double longitude = 0.0;
    const int index = getIndexOfNearestSegment(p, longitude);
    const double station = getStationOfPointAtIndex(index) + longitude;
    std::cout << "Sheerline::getStationOfPoint station = " << station << std::endl;
    return station;
}

bool Sheerline::isPointOnLine(Point2D p, int& index) const
{
    // The box test prunes with the same 0.02 radius. The segment test compares squared distances,
    // 0.0004 being 0.02 squared, so no square root is taken. The result is the first segment in
    // node order within reach, not the nearest one.
    index = segmentBoxes().firstSegment([&](const SegmentBoxes::Box& box) { return SegmentBoxes::within(box, p, 0.02); },
                                        [&](int k) {
                                            Point2D nearest;
                                            nearestOnSegment(p, points[static_cast<std::size_t>(k)],
                                                             points[static_cast<std::size_t>(k) + 1], nearest);
                                            return (p - nearest).squaredLength() < 0.0004;
                                        });
    return index >= 0;
}

bool Sheerline::isPointOnLine(Point2D p) const
{
    int index = -1;
    return isPointOnLine(p, index);
}

StationNode Sheerline::getNearestPoint(Point2D p, double& distance) const
{
    // A single node stands for the whole line: its distance from p is returned directly, with no
    // segment search.
    if (points.size() < 2) {
        const StationNode& only = checkedAt(points, 0);
        distance = (p - only).length();
        return StationNode(only.x, only.y);
    }
    Point2D bestPoint(0.0, 0.0);
    nearestSegment(*this, p, bestPoint, distance);
    return StationNode(bestPoint.x, bestPoint.y);
}

StationNode Sheerline::getNearestPoint(Point2D p) const
{
    double distance = 0.0;
    return getNearestPoint(p, distance);
}

namespace {

// Number of nodes between two stations L apart at about the spacing; none for
// a spacing that is not a positive number. A double, so that no count
// overflows.
double innerNodeCountFor(double length, double spacing)
{
    // A NaN spacing also fails this test. The count is the rounded number of spacings minus one:
    // length 10 at spacing 3 gives round(3.33) - 1 = 2 inner nodes, and anything below 1.5
    // spacings gives none.
    if (!(spacing > 0.0))
        return 0.0;
    const double n = std::round(length / spacing) - 1.0;
    return n > 0.0 ? n : 0.0;
}

// Appends the nodes of the line strictly between stations s1 and s2, evenly
// at about the spacing in ascending stations, each in the given cell. More
// than a bank line may hold raise RiverError.
void appendInnerNodes(const Sheerline& line, double s1, double s2, double spacing, int cell,
                      std::vector<StationNode>& nodes)
{
    const double length = std::fabs(s1 - s2);
    const double count = innerNodeCountFor(length, spacing);
    // The limit is checked while the count is still a double, before it is converted to long.
    if (count > kMaxBankNodesPerBank)
        throw RiverError("Error, a bank node distance of " + logNumber(spacing) + " would place " + logNumber(count) +
                         " nodes between two bank nodes of the line " + line.fileName + " (at most " +
                         logNumber(kMaxBankNodesPerBank) + ")");
    const long n = static_cast<long>(count);
    // The length is split into count + 1 equal steps from the lower station: length 10 with 2
    // inner nodes places them 3.33 and 6.67 above it. The nodes therefore ascend whichever of s1
    // and s2 is larger, and both cells of every node are set to the one cell given.
    const double step = length / (count + 1.0);
    const double from = std::min(s1, s2);
    for (long k = 1; k <= n; ++k) {
        StationNode node = line.getPointAtStation(from + static_cast<double>(k) * step);
        node.lowerCell = cell;
        node.upperCell = cell;
        nodes.push_back(node);
    }
}

} // namespace

std::vector<StationNode> Sheerline::interpolateNodesForSection(StationNode point_a, StationNode point_b,
                                                                double spacing) const
{
    std::cout << "Sheerline::interpolateNodesForSection" << std::endl;
    const bool aOnLine = isPointOnLine(point_a);
    const bool bOnLine = isPointOnLine(point_b);
    // A point more than 0.02 from every segment is moved to its nearest position on the line. Only
    // x and y change, so its cells and other fields stay as given.
    if (!(aOnLine && bOnLine)) {
        std::cout << "Recalculating points that are not exactly on the Sheerline" << std::endl;
        struct Moved {
            bool onLine;
            StationNode* node;
            const char* name;
        };
        const Moved both[2] = {{aOnLine, &point_a, "point_a"}, {bOnLine, &point_b, "point_b"}};
        for (const Moved& m : both) {
            if (m.onLine)
                continue;
            std::cout << m.name << " is not on sheerline" << std::endl;
            std::cout << m.name << " = ";
            m.node->print();
            double distance = 0.0;
            const StationNode nearest = getNearestPoint(*m.node, distance);
            m.node->x = nearest.x;
            m.node->y = nearest.y;
            std::cout << "Recalculated " << m.name << " =";
            m.node->print();
            std::cout << "At a distance of " << distance << " m" << std::endl;
        }
    }

    // The inner nodes take point_a's upper cell and run by ascending station, even when point_a
    // has the higher station.
    std::vector<StationNode> result;
    result.push_back(point_a);
    const double s1 = getStationOfPoint(point_a);
    const double s2 = getStationOfPoint(point_b);
    std::cout << "Sheerline::interpolateNodesForSection station1 = " << s1 << " station2 = " << s2 << std::endl;
    appendInnerNodes(*this, s1, s2, spacing, point_a.upperCell, result);
    result.push_back(point_b);
    std::cout << "End of Sheerline::interpolateNodesForSection" << std::endl;
    return result;
}

std::vector<StationNode> Sheerline::interpolateNodes(std::vector<StationNode> nodes, double spacing) const
{
    std::cout << "Sheerline::interpolateNodes" << std::endl;
    std::vector<StationNode> result;
    // Each pair adds its first node and its inner nodes, and the last node is added once after the
    // loop, so shared nodes are not repeated. A pair off the line is only reported and is still
    // densified through the stations of its nearest positions. Empty input gives an empty result;
    // a single node gives just that node.
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
        const StationNode& a = nodes[k];
        const StationNode& b = nodes[k + 1];
        if (!isPointOnLine(a) || !isPointOnLine(b))
            std::cout << "Error, both points must be located on the Sheerline" << std::endl;
        result.push_back(a);
        const double s1 = getStationOfPoint(a);
        const double s2 = getStationOfPoint(b);
        appendInnerNodes(*this, s1, s2, spacing, a.upperCell, result);
    }
    if (!nodes.empty())
        result.push_back(nodes.back());
    return result;
}

double Sheerline::innerNodeCount(Point2D point_a, Point2D point_b, double spacing) const
{
    // A point is first moved onto the line; its station is that of its
    // nearest position all the same.
    return innerNodeCountFor(std::fabs(getStationOfPoint(point_a) - getStationOfPoint(point_b)), spacing);
}

Midline::~Midline() = default;

void Midline::readDataFromFile(std::string fileName_)
{
    std::ifstream in(fileName_);
    points.clear();
    fileName = fileName_;
    // This precision stays in force on std::cout after the call returns.
    std::cout << std::setprecision(12);
    std::cout << "[Midline::readDataFromFile] reading data from " << fileName << std::endl;
    if (!in)
        throw RiverError("The input file \"" + fileName + "\" for the Midline does not exist");
    std::string kmText;
    double km = 0.0;
    if (!(in >> kmText) || !parseRiverNumber(kmText, km))
        throw RiverError("Error reading the river kilometre from the midline file " + fileName);
    if (!isRiverValue(km))
        throw RiverError("Error, the midline file " + fileName + " gives the river kilometre " + logNumber(km) +
                         ", beyond the river input range of +-" + logNumber(kMaxRiverValue));
    std::cout << "Lower end of midline at km " << km << std::endl;
    // The first token is the river kilometre of the lower end, turned into metres: km 12.5 gives
    // endstation 12500, and calcStations counts the stations upward from there.
    endstation = km * 1000.0;
    const PairsFault fault = readPairs(in, points, true);
    // Only an out-of-range value gets the detailed text; other pair faults name the point by the
    // number of nodes already read plus one.
    if (fault.kind == PairsFault::OutOfRange)
        throw RiverError("Error, " + describe(fault, fileName));
    if (fault.kind != PairsFault::None)
        throw RiverError("Error reading point " + std::to_string(points.size() + 1) + " from the midline file " +
                         fileName);
    if (points.size() < 2)
        throw RiverError("Error, the midline file " + fileName + " holds fewer than two points");
    calcStations();
}

void Midline::writeDataToFileStream(std::ostream& out) const
{
    out << std::setprecision(12);
    // Writes the node count, then the kilometre recovered from endstation, then one x y pair per
    // line, all with 12 significant digits.
    out << points.size() << "\n" << endstation / 1000.0 << "\n";
    for (const StationNode& node : points)
        out << node.x << " " << node.y << "\n";
}

void Midline::print() const
{
    std::cout << "--------Midline-------------------" << std::endl;
    std::cout << std::setprecision(12);
    std::cout << "startstation: " << startstation << std::endl;
    std::cout << "endstation:   " << endstation << std::endl;
    for (const StationNode& node : points) {
        std::cout << "midline point:" << std::endl;
        std::cout << "station: " << node.station << std::endl;
        std::cout << "world coordinates:" << std::endl;
        std::cout << "x= " << node.x << " y= " << node.y << std::endl;
    }
    std::cout << "--------End of Midline------------" << std::endl;
}

double Midline::getAngleAtStation(double station) const
{
    if (station > startstation) {
        std::cout << "Station = " << station << ", startstation = " << startstation << std::endl;
        std::cout << "Error: Station must be smaller than startstation" << std::endl;
        return -1.0;
    }
    if (station < endstation) {
        std::cout << "Station = " << station << ", endstation = " << endstation << std::endl;
        std::cout << "Error: Station must be greater than endstation" << std::endl;
        return -1.0;
    }
    const int i = getIndexOfPreviousPoint(station);
    if (i == -1) {
        std::cout << "Error: index is not valid" << std::endl;
        return -1.0;
    }
    const StationNode& p1 = checkedAt(points, i);
    const StationNode& p2 = checkedAt(points, i + 1);
    // The angle is atan of |dy| / |dx| in the first quadrant, then placed by the signs of the
    // differences: for p1 (0,0) and p2 (-1,-1), a is pi/4 and the result is pi + pi/4. Differences
    // below 1e-9 count as parallel to an axis, which also keeps the division away from zero.
    const double dx = std::fabs(p1.x - p2.x);
    const double dy = std::fabs(p1.y - p2.y);
    if (dx < 1e-9) {
        if (p2.y > p1.y)
            return kPi / 2.0;
        if (p1.y > p2.y)
            return 3.0 * kPi / 2.0;
        throw RiverError("Error: the two points are equal");
    }
    if (dy < 1e-9)
        return p2.x > p1.x ? 0.0 : kPi;
    const double a = std::atan(dy / dx);
    if (p2.x > p1.x)
        return p2.y > p1.y ? a : 2.0 * kPi - a;
    return p2.y > p1.y ? kPi - a : kPi + a;
}

StationNode Midline::convertToWorldCoordinates(StationNode local, double /*y_shift*/, double lambda) const
{
    std::cout << "original cross section point: (" << local.x << " | " << local.y << ")" << std::endl;
    const StationNode m = getPointAtStation(local.x);
    std::cout << " midline_point = (" << m.x << " | " << m.y << ")" << std::endl;
    const double alpha = getAngleAtStation(local.x);
    std::cout << "alpha = " << alpha << std::endl;
    const double d = local.y + lambda;
    // (-sin, cos) is the unit normal to the left of the segment direction (cos, sin), so alpha 0
    // with d 2 gives (0, 2). The station is taken from local.x and the offset from local.y plus
    // lambda.
    const Point2D connecting(-d * std::sin(alpha), d * std::cos(alpha));
    printPoint("connecting_vector = ", connecting);
    StationNode world(m.x + connecting.x, m.y + connecting.y);
    world.aux = local.aux;
    world.station = local.station;
    return world;
}

StationNode Midline::convertToLocalCoordinates(StationNode world, double station, double /*y_shift*/,
                                               double lambda) const
{
    std::cout << "Start Midline::convertToLocalCoordinates" << std::endl;
    const int i = getIndexOfPreviousPoint(station);
    const StationNode& a = checkedAt(points, i);
    const StationNode& b = checkedAt(points, i + 1);
    const Point2D d = b - a;
    // t is not clamped, so the foot lies on the segment's line and may fall beyond its ends.
    const double t = (world - a).dot(d) / d.squaredLength();
    const Point2D foot = a.plusScaled(t, d);
    const double alpha = getAngleAtStation(station);
    std::cout << "Midline::convertToLocalCoordinates: midline_point  = (" << foot.x << " | " << foot.y << ")"
              << std::endl;
    const Point2D c = world - foot;
    std::cout << "Midline::convertToLocalCoordinates: connecting vector  = (" << c.x << " | " << c.y << ")"
              << std::endl;
    const double s = std::sin(alpha);
    const double co = std::cos(alpha);
    // c is perpendicular to the segment, so it is the lateral offset times the left normal (-sin,
    // cos). Either coordinate divided by its factor gives the offset, and the larger factor is the
    // divisor so a near-zero one is never used: for alpha pi/2, c = (-3, 0) gives 3. Subtracting
    // lambda undoes convertToWorldCoordinates.
    const double lateral = std::fabs(s) < std::fabs(co) ? c.y / co : -c.x / s;
    StationNode local(station, lateral - lambda);
    local.aux = world.aux;
    std::cout << "End of Midline::convertToLocalCoordinates" << std::endl;
    return local;
}

double Midline::getLateralDistance(Point2D p, double station) const
{
    const int i = getIndexOfPreviousPoint(station);
    std::cout << "station = " << station << std::endl;
    std::cout << "index_prev = " << i << std::endl;
    const StationNode& prev = checkedAt(points, i);
    const StationNode& next = checkedAt(points, i + 1);
    printPoint("prev_point = ", prev);
    printPoint("next_point = ", next);
    printPoint("p = ", p);
    // d is unsigned; the cross product below gives it its sign.
    const double d = pointSegmentDistance(p, prev, next);
    std::cout << "distance = " << d << std::endl;
    // The sign of a distance: for a point beside the segment, as the callers'
    // sections are, rounding can turn it only where d is within rounding of 0.
    const Point2D u = next - prev;
    // The cross product of the segment direction with p - next is positive when p lies left of the
    // direction from prev to next, which on a midline points upstream: prev (0,0), next (0,1) and
    // p (-1,0.5) give 1, so the result is -1.
    const Point2D v = p - next;
    return u.x * v.y - u.y * v.x > 0.0 ? -d : d;
}

bool Midline::isStationInRange(double station) const
{
    // Both ends are inclusive, the same range getIndexOfPreviousPoint accepts.
    if (station > startstation) {
        std::cout << "Station = " << station << ", startstation = " << startstation << std::endl;
        std::cout << "Error: Station must be smaller than startstation" << std::endl;
        return false;
    }
    if (station < endstation) {
        std::cout << "Station = " << station << ", endstation = " << endstation << std::endl;
        std::cout << "Error: Station must be greater than endstation" << std::endl;
        return false;
    }
    return true;
}
