#pragma once
// One river cross section of a reach: a polyline of nodes across the river in
// local section coordinates (lateral position y, elevation z), the Manning
// value of every segment, its station along the reach midline, its placement
// on the midline, its world coordinates and the hydraulic interpolation table
// built from it.
//
// Sections are read from a cross-section file (one block per section) or
// interpolated between two measured ones. The hydraulic queries answer from
// the interpolation table only. Diagnostics go to standard output; a failure
// that stops the river build raises RiverError, and nothing here reads
// standard input.

#include "Common/Point2D.h"
#include "brindle/geometry/StationNode.h"
#include "brindle/river/PointRingBuffer.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Midline;
class Sheerline;

// Columns of a row of the interpolation table.
enum InterpolationColumn {
    kColumnA = 0,                  // flow area below the level (m^2)
    kColumnH = 1,                  // depth above the lowest node (m)
    kColumnZeta = 2,               // the level, one node elevation (m)
    kColumnWidthMin = 3,           // surface width, a horizontal segment at the level dry
    kColumnWidthMax = 4,           // surface width, a horizontal segment at the level wet
    kColumnPerimeter = 5,          // wetted perimeter by the rule of column 3
    kColumnPerimeterMax = 6,       // wetted perimeter by the rule of column 4
    kColumnManning = 7,            // mean Manning value over the segments of column 5
    kColumnManningMax = 8,         // mean Manning value over the segments of column 6
    kInterpolationColumns = 9
};

class CrossSection {
public:
    std::vector<Point2D> yz_nodes;      // x = lateral position y, y = elevation z; index 0 is the left end
    std::vector<Point2D> worldPoints;   // world x, y of every node
    std::vector<double> ManningValues;  // one per segment (node i to node i + 1)
    double station = 0.0;               // along the reach midline (m)
    double dx = 0.0;                    // length of the section's cell along the midline (m)
    std::string section_number;         // identifier, the text of the file
    Point2D nullpoint{0.0, 0.0};        // world position of the node with y = 0
    Point2D midlinePoint{0.0, 0.0};     // world position of the section's point on the midline
    double rightBankElevation = 0.0;    // highest z from the lowest node to the right end
    double leftBankElevation = 0.0;     // highest z from the left end to the lowest node
    double minBankArea = 0.0;           // flow area at the lower bank crest
    double bend = 0.0;                  // signed curvature of the midline at the section (1/m)
    std::shared_ptr<PointRingBuffer> resultCache7;   // shared by copies of the record
    std::shared_ptr<PointRingBuffer> resultCache17;  // shared by copies of the record
    std::map<double, double> resultMemo;
    std::vector<std::vector<double>> interpolationTable;  // rows of kInterpolationColumns values
    double lambda = 0.0;                // lateral offset of the local y origin from the midline
    double y_shift = 0.0;               // shift of the local y axis
    bool isOriginal = false;            // read from a file (true) or interpolated

    CrossSection();
    CrossSection(const CrossSection&) = default;
    CrossSection& operator=(const CrossSection&) = default;
    ~CrossSection();

    // --- record and file -------------------------------------------------

    // Reads one block of a cross-section file: 0 when a section was read, 1
    // when nothing was (end of data, an empty header line, a block of 0 lines,
    // a stream not in a good state). With readMidlinePoint the header's
    // midline point and dx are taken too. A line count that is not a number or
    // is negative, or a node record that cannot be read, raises RiverError
    // naming sourceName and the section.
    int readDataFromFileStream(std::istream& in, bool readMidlinePoint, const std::string& sourceName = "");
    void print() const;

    double getLambda() const { return lambda; }
    double getYShift() const { return y_shift; }
    void setLambda(double value) { lambda = value; }
    void setYShift(double value) { y_shift = value; }
    void setIsOriginal(bool value) { isOriginal = value; }
    double getStation() const { return station; }
    bool getIsOriginal() const { return isOriginal; }
    const std::vector<std::vector<double>>& getInterpolationTable() const { return interpolationTable; }

    // --- placement and bank fitting -------------------------------------

    void calcMidlinePoint(const Midline& midline);
    void calcLambda(const Midline& midline);
    void calcYShift();
    void calcBankElevations();
    // 0 when both banks were fitted, 1 when a fit failed.
    int fitToBanks(const Sheerline& leftBank, const Sheerline& rightBank, const Midline& midline);
    // 0 when cut or extended at the bank line, 1 when no intersection was found.
    int fitToBanklines(const Sheerline& bank, const Midline& midline, bool isLeft);
    void makeWorldCoordinates(const Midline& midline);
    StationNode toLocalNode(Point2D node) const;
    static Point2D toSectionPoint(const StationNode& local);
    int getIndexOfLowestPoint() const;
    CrossSection copyWithElevationOffset(double dz) const;
    double getDistanceToMidline(const Midline& midline) const;

    // --- hydraulic interpolation table ----------------------------------

    void createInterpolationTable();
    double getAreaAtLevel(double Z) const;
    double getWidthMinAtLevel(double Z) const;
    double getWidthAtLevel(double Z) const;
    double evaluateWettedPerimeterMin(double Z, double& manning) const;
    double evaluateWettedPerimeter(double Z, double& manning) const;
    void printInterpolationTable() const;

    // --- hydraulic queries ----------------------------------------------

    double interpolate(double x, int keyColumn, int minColumn, int maxColumn, bool maxAtEnds) const;
    // First row whose value in the column is >= x (found), else the last row.
    int findTableRow(double x, int column, bool& found) const;
    double getLowestLevel() const;
    double ZetaOfA(double A) const;
    double AOfZeta(double Zeta) const;
    double AOfHeigth(double h) const;
    double WidthOfHeight(double h) const;
    double WidthMaxOfHeight(double h) const;
    double PerimeterOfHeight(double h) const;
    double PerimeterMaxOfHeight(double h) const;
    double ManningOfHeight(double h) const;
    double ManningMaxOfHeight(double h) const;
    double HeightOfA(double A) const;
    double ManningOfA(double A) const;
    double InverseWidthOfA(double A) const;
    double GAOverBOfA(double A);
    double GAOverBOfANoCache(double A) const;
    double GAOverBOfAMemo(double A);
    void clearResultCaches();

    // --- interpolated sections ------------------------------------------

    // The sections to insert between first and second at about the distance,
    // in order from first towards second. More than a reach may hold raise
    // RiverError.
    static std::vector<CrossSection> getInterpolatedCrossSections(const CrossSection& first,
                                                                  const CrossSection& second, double distance,
                                                                  const Midline& midline);
    // How many sections getInterpolatedCrossSections inserts (below 1: none),
    // as a double: for a tiny distance it lies beyond every integer type.
    static double interpolatedSectionCount(const CrossSection& first, const CrossSection& second, double distance);
    static CrossSection buildInterpolatedGeometry(const CrossSection& first, const CrossSection& second,
                                                  double station, int i, const Midline& midline,
                                                  const std::vector<double>& h_values);

    // --- output and cell queries ----------------------------------------

    // One record of the cross-section model file.
    void writeDataToFileStream(int edgeNumber, const Midline& midline, std::ostream& out);
    // One section in the layout of the cross-section input file.
    void writeInputDataToFileStream(int edgeNumber, std::ostream& out) const;
    double getWidth() const;
    double getFirstY() const;
    double getLastY() const;
    double getLeftBankElevation() const { return leftBankElevation; }
    double getRightBankElevation() const { return rightBankElevation; }

    // ===== Flow solver: pressure integrals and bank overflow ==============
    // 9.81 times the integral of (depth - eta) * width over eta below the
    // water level, eta measured from the lowest level; a level below it (or
    // not a number) raises RiverError.
    double PressureForceOfZeta(double Zeta) const;
    double PressureForceOfA(double A);  // through resultCache17
    double PressureForceOfANoCache(double A) const;
    double PressureForceOfHeight(double h) const;
    // The same integral between two levels, depths from the lower one;
    // negative when Zeta_1 > Zeta_2.
    double PressureForceBetween(double Zeta_1, double Zeta_2) const;
    // Pressure term of the width difference to the other section up to depth
    // H, divided by the difference of their stations.
    double WidthChangePressureOfHeight(double H, const CrossSection& other) const;
    // Weir discharge over the chosen bank crest between the river and the
    // water beside it, times multiplier; positive out of the river.
    double calcOverflowDischarge(double otherDepth, double otherGround, double crestLength, double depth,
                                 bool useRightBank, double multiplier) const;
    // ===== end of the flow solver ==========================================

private:
    // The Manning value of the segment that starts at the lowest node (the
    // last value when the lowest node is the last one); 0 without values.
    double manningAtLowestNode() const;
    double depthFunction(double h, int minColumn, int maxColumn, bool maxAtEnds) const;
};

// The text before the first separator; rest becomes the text after it (empty
// when there is no separator, and then the whole text is returned).
std::string splitString(std::string text, char separator, std::string& rest);

// Drops every value closer than 1e-9 to its predecessor, walking from the end
// (a run of close values keeps its first member).
void removeNearDuplicates(std::vector<double>& values);
