#pragma once
// The records of the sewer description "city.xml" and the reader of one of
// its groups. A set holds five lists; readGroup fills the one that belongs to
// the group it reads and leaves the other four as they are.
//
// Groups and their elements (direct children of the root MERONDAL):
//   HydrologicAreas/area             -> areas
//   HouseConnections/HouseConnection -> pointLoads (value = qmaxtosewer)
//   HydrologicDrains/HydrologicDrain -> pointLoads (value = elength)
//   Manholes/Manhole                 -> manholes
//   Inlets_tavusurf/Inlet            -> inlets
//   Sewersystem/connect              -> connections
// Within the area, point-load, manhole and inlet lists names are unique: the
// first record of a name wins and later ones are dropped without a message.

#include <string>
#include <unordered_set>
#include <vector>

namespace pugi {
class xml_document;
}

struct HydrologicArea {
    std::string name;
    std::string drainagepoint;  // the manhole, house connection or drain the area drains into
    double size = 0.0;
    double distfromdrain = 0.0;
    float hclass = 0.0f;
    int slopeclass = 0;
};

struct PointLoad {
    std::string name;
    double xloc = 0.0;
    double yloc = 0.0;
    double value = 0.0;         // qmaxtosewer of a house connection, elength of a drain
};

struct Manhole {
    std::string name;
    double xloc = 0.0;
    double yloc = 0.0;
    double elevsurface = 0.0;
    double elevinvert = 0.0;
    double size = 0.0;
    double qmaxtosewer = 0.0;
};

struct Inlet {
    std::string name;
    std::string nearestmanhole; // "_" when the description names none
    double xloc = 0.0;
    double yloc = 0.0;
    double elevsurface = 0.0;
    double elevinvert = 0.0;
    double size = 0.0;
    double qmaxtosewer = 0.0;
};

struct SewerConnection {
    std::string from;
    std::string to;
    std::string profile;
    std::string profilesize1;
    double hlength = 0.0;
    double elevinvertfrom = 0.0;
    double elevinvertto = 0.0;
};

class SewerElementSet {
public:
    SewerElementSet() = default;

    // Reads the group of the file at path into this set. Throws MsgException
    // with "File <path> does not exist or does not have proper xml format"
    // when the file cannot be loaded, and "<group> at line-no__<k>" when the
    // k-th element of the group lacks an attribute or one does not read as a
    // number. The name of an area, house connection, drain, manhole or inlet
    // and the nearestmanhole of an inlet go into model files as one field of
    // a line: one with a blank or a control character throws
    // "<group> at line-no__<k>: the name "<text>" holds a blank or a control
    // character" ("the nearestmanhole" for that one; control characters shown
    // as "&#10;"). A file without the root or the group leaves the set
    // unchanged.
    void readGroup(std::string path, std::string group);
    // The same for a description that load has read already, so that several
    // groups of one file need it parsed only once.
    void readGroup(const pugi::xml_document& description, const std::string& group);

    // Loads the description at path into description; throws MsgException
    // with the text of readGroup when the file cannot be loaded.
    static void load(const std::string& path, pugi::xml_document& description);

    void addHydrologicArea(std::string name, double size, float hclass, std::string drainagepoint, int slopeclass,
                           double distfromdrain);
    void addPointLoad(std::string name, double x, double y, double value);
    void addManhole(std::string name, double x, double y, double elevsurface, double elevinvert, double size,
                    double qmaxtosewer);
    void addInlet(std::string name, double x, double y, double elevsurface, double elevinvert, double size,
                  double qmaxtosewer, std::string nearestmanhole);
    void addConnection(std::string from, std::string to, double hlength, double elevinvertfrom, double elevinvertto,
                       std::string profile, std::string profilesize1);

    std::vector<HydrologicArea> areas;
    std::vector<PointLoad> pointLoads;
    std::vector<Manhole> manholes;
    std::vector<Inlet> inlets;
    std::vector<SewerConnection> connections;

private:
    // Names already held per list, for the duplicate rule in constant time.
    std::unordered_set<std::string> areaNames_;
    std::unordered_set<std::string> pointLoadNames_;
    std::unordered_set<std::string> manholeNames_;
    std::unordered_set<std::string> inletNames_;
};
