#pragma once
// The synthetic town: its plan (by size), its terrain and everything a model
// input can hold (polygons of every group type, street boundaries, the sewer
// description and the elevation points). buildTown fills a Town from a seed
// and a size; writeTown (TownWriter.h) writes it as a model input folder.
//
// Every coordinate is rounded to whole centimetres when it is made, so that
// the files hold exactly the values the generator reasons about.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace towngen {

struct Pt {
    double x = 0.0;
    double y = 0.0;
};

using Ring = std::vector<Pt>;

// v rounded to whole centimetres.
inline double cm(double v) { return static_cast<double>(std::llround(v * 100.0)) / 100.0; }
inline Pt cmPt(double x, double y) { return Pt{cm(x), cm(y)}; }

// Segment classes of the class table.
enum SegmentClassCode : int {
    SegDefault = 0,      // boundary and area outlines
    SegHouse = 1,        // house outlines and courtyards
    SegCurb = 2,         // street curbs
    SegWall = 3,         // walls
    SegSection = 4,      // control sections
    SegFill = 5,         // fill outlines
};

// Ground classes of the class table.
enum GroundClassCode : int {
    GroundDefault = 0,
    GroundAsphalt = 1,
    GroundGrass = 2,
    GroundPaving = 3,
    GroundMeadow = 4,
};

// The numbers that set a town's size.
struct SizePlan {
    std::string name;          // "small", "district" or "city"
    int blocksX = 0;           // blocks between the north-south streets
    int blocksY = 0;           // blocks between the east-west streets
    double pitch = 0.0;        // distance of neighbouring street centre lines
    double margin = 0.0;       // from the town rectangle to the outer centre lines
    int lotCols = 0;           // lots per row of a block (every block has two rows)
    int parksPerBlock = 0;     // lots of a block without a house
    double pointSpacing = 0.0; // spacing of the elevation grid
    int tilesX = 0;            // node files of the elevation grid, per direction
    int tilesY = 0;
    double maxTriangleSize = 0.0;
    double annexChance = 0.0;        // a second house overlapping the lot's house
    double streetHouseChance = 0.0;  // a house reaching over the curb into the street
    double wallChance = 0.0;         // a garden wall on a lot divider
    double hollowChance = 0.0;       // a hollow in a street section
    double sharedCrossingChance = 0.0; // curbs of crossing streets meet in shared vertices
    int sectionEvery = 0;      // a control section on every n-th north-south street section
    int resolutionEvery = 0;   // a resolution area around every n-th inner crossing
    int terraceEvery = 0;      // a terrace step along every n-th street (0: one, in the middle)
    int duplicateCurbEvery = 0; // every n-th curb point pair coincides exactly
    bool rowHouses = false;    // every lot a plain house 0.4 to 1 m from its neighbours, no parks, no walls
};

SizePlan smallPlan();
SizePlan cityPlan();
SizePlan districtPlan();
SizePlan stripPlan();

struct House {
    Ring ring;              // without the repeated first vertex
    bool repeatFirst = false;
    bool annex = false;     // overlaps the house before it
    bool crossesStreet = false;
    bool hasCourtyard = false;
    Ring courtyard;         // inside ring, when hasCourtyard
    int block = -1;
    std::string connection; // name of its house connection ("" for an annex)
    Pt front;               // where its house connection lies
    double area = 0.0;      // footprint area
};

struct Line {
    Ring points;
    std::vector<int> classes;  // one per point
    std::string name;          // control-section id, or empty
};

struct Area {
    Ring ring;
    std::vector<Ring> innerRings;
    int groundClass = 0;       // ground-type areas
    std::string name;          // kalvor areas
    double zPert = 0.0;        // fills
    int zPertMode = -1;        // fills: -1 attribute left out (relative), 0 relative, 1 absolute
    double targetArea = 0.0;   // resolution areas
    double outputSpacing = 0.0;
    double generalization = 0.0;
    bool repeatFirst = false;
};

struct Hollow {
    Pt centre;
    double radius = 0.0;
    double depth = 0.0;
};

// A terrain step that rises by height across the corridor of a street.
struct Terrace {
    bool northSouth = false;   // along a north-south street (a step in x)
    double coordinate = 0.0;   // its centre line
    double height = 0.0;
};

struct Manhole {
    std::string name;
    Pt at;
    double surface = 0.0;
    double invert = 0.0;
    double size = 0.0;
    double qmax = 0.0;
};

struct Inlet {
    std::string name;
    Pt at;
    double surface = 0.0;
    double invert = 0.0;
    double size = 0.0;
    double qmax = 0.0;
    std::string manhole;       // empty: the element names none
};

struct Connection {
    std::string from;
    std::string to;
    double length = 0.0;
    double invertFrom = 0.0;
    double invertTo = 0.0;
};

struct PointLoad {
    std::string name;
    Pt at;
    double value = 0.0;        // qmaxtosewer of a house connection, elength of a drain
};

struct HydroArea {
    std::string name;
    double size = 0.0;
    double hclass = 0.0;
    std::string drain;
    int slopeClass = 0;
    double distance = 0.0;
};

struct ElevationPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int weight = 1;
};

struct Town {
    SizePlan plan;
    std::uint64_t seed = 0;
    std::string modelName;

    // Town rectangle (the street net lies inside it) and elevation extent.
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    double ex0 = 0.0, ey0 = 0.0, ex1 = 0.0, ey1 = 0.0;
    double halfWidth = 4.0;    // half the width of a street between its curbs
    double landInset = 5.5;    // from a centre line to the lots beside it
    std::vector<double> nsX;   // centre lines of the north-south streets
    std::vector<double> ewY;   // centre lines of the east-west streets

    // Terrain.
    double baseZ = 0.0, slopeX = 0.0, slopeY = 0.0;
    double curbHeight = 0.12;
    double crown = 0.05;
    std::vector<Terrace> terraces;
    std::vector<Hollow> hollows;

    // Polygons.
    Ring boundary;
    std::vector<House> houses;
    std::vector<Ring> walls;
    std::vector<Line> streets;
    std::vector<Line> controlSections;
    std::vector<Area> groundTypes;
    std::vector<Area> fills;
    std::vector<Area> kalvorAreas;
    std::vector<Area> resolutionAreas;
    std::vector<Ring> streetBoundaries;  // closed: the first point is repeated

    // Sewer description.
    std::vector<Manhole> manholes;
    std::vector<Inlet> inlets;
    std::vector<Connection> connections;
    std::vector<PointLoad> houseConnections;
    std::vector<PointLoad> drains;
    std::vector<HydroArea> areas;

    // Weighted points of the footprints and curbs (the grid points are made
    // while they are written, see forEachGridPoint).
    std::vector<ElevationPoint> featurePoints;

    // Ground elevation at (x, y).
    double groundZ(double x, double y) const;
    // True when (x, y) lies under a roof or a wall (courtyards are open ground).
    bool isBuilt(double x, double y) const;

    // Grid of houses and walls by cell, for isBuilt.
    double indexCell = 10.0;
    int indexNx = 0, indexNy = 0;
    std::vector<std::vector<int>> houseIndex;   // entries >= 0: houses, < 0: wall -1 - k
    // Hollows by street section: cell of the net of centre lines.
    std::vector<std::vector<int>> hollowIndex;
    void buildIndexes();
};

// The town of the given size ("small", "district" or "city") for the seed.
// rowHouses: the lots of the size's blocks as row houses (SizePlan::rowHouses).
Town buildTown(const std::string& size, std::uint64_t seed, const std::string& modelName, bool rowHouses = false);

// Number of columns and rows of the elevation grid.
void gridSize(const Town& town, int& columns, int& rows);
// The elevation point of grid node (i, j), jittered inside its cell; false
// when it lies under a roof or a wall.
bool gridPoint(const Town& town, int i, int j, ElevationPoint& p);

// True when p lies inside ring (even-odd rule; points on the ring may go
// either way).
bool insideRing(const Ring& ring, double x, double y);
// Area of a ring (absolute value).
double ringArea(const Ring& ring);

} // namespace towngen
