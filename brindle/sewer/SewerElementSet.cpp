/*
 * Reads the groups of a sewer description, an XML document under the root element MERONDAL, into
 * per-kind record lists. load parses the file. readGroup chooses the element name for the group,
 * reads the required attributes of each element, checks the names and hands each record to an add
 * method. Every add method except the one for connections goes through addNamed, so a later record
 * with a name already held is dropped and the first one wins. A missing or malformed attribute
 * throws a MsgException that names the group and the element's position in it.
 */
#include "brindle/sewer/SewerElementSet.h"

#include "Common/InputFileAccess.h"
#include "Common/MsgException.h"
#include "Common/XMLReader.h"

#include <pugixml.hpp>

#include <utility>

namespace {

// True when a record named name is already in the list. The name set follows
// the list; it is rebuilt when records reached the list another way.
template <typename Record>
bool holdsName(const std::vector<Record>& list, std::unordered_set<std::string>& names, const std::string& name)
{
    // The name set is taken to be in step when its size equals the list's size. A list that was
    // filled by direct push_back has a different size, so the set is rebuilt from the list before
    // the lookup.
    if (names.size() != list.size()) {
        names.clear();
        for (const Record& r : list) {
            names.insert(r.name);
        }
    }
    return names.count(name) != 0;
}

// Appends the record unless its name is already in the list: the first
// record of a name wins.
template <typename Record>
void addNamed(std::vector<Record>& list, std::unordered_set<std::string>& names, Record record)
{
    // Two Manhole elements named "M1" keep only the first. The second is dropped without a
    // warning, together with its position and values.
    if (holdsName(list, names, record.name)) {
        return;
    }
    names.insert(record.name);
    list.push_back(std::move(record));
}

std::string groupPosition(const std::string& group, int k)
{
    // k counts the group's elements from 1, not the lines of the file. The third Manhole element
    // gives "Manholes at line-no__3".
    return group + " at line-no__" + std::to_string(k);
}

// A name in quotes, every control character as its XML character reference
// (a line break shows as "&#10;"), as the user finds it in the file.
std::string quotedName(const std::string& name)
{
    std::string out = "\"";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // A tab (9) shows as "&#9;" and DEL as "&#127;". A blank stays visible as it is, inside
        // the quotes.
        if (u < 0x20 || u == 0x7f)
            out += "&#" + std::to_string(u) + ";";
        else
            out += c;
    }
    return out + "\"";
}

// The names of areas, point loads, manholes and inlets are written as one
// field of blank-separated, one-record-per-line model files (HYDROMODEL.DAT,
// the exchange-node files): a blank or a control character in a name would
// break the layout of those files.
void checkName(const std::string& group, int k, const char* what, const std::string& name)
{
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The blank (0x20) is rejected as well as the control characters. Bytes above 0x7f pass,
        // so multibyte UTF-8 names are accepted.
        if (u <= 0x20 || u == 0x7f)
            throw MsgException(groupPosition(group, k) + ": the " + what + " " + quotedName(name) +
                               " holds a blank or a control character");
    }
}

} // namespace

void SewerElementSet::load(const std::string& path, pugi::xml_document& description)
{
    const pugi::xml_parse_result loaded = description.load_file(path.c_str());
    // Running out of memory is dealt with before the general failure message is chosen.
    throwIfOutOfMemory(path, loaded);
    if (!loaded) {
        // A file that is there but cannot be read says why.
        const int error = openForReadingError(path);
        // A file that opens but fails to parse, or a missing file, gets the general message. Any
        // other open error reports the system's error text.
        if (error != 0 && !isMissingError(error))
            throw MsgException("File " + path + " cannot be read: " + systemErrorText(error));
        throw MsgException("File " + path + " does not exist or does not have proper xml format");
    }
}

void SewerElementSet::readGroup(std::string path, std::string group)
{
    // Each call of this overload parses the whole file again. Reading several groups through the
    // document overload parses the file once.
    pugi::xml_document doc;
    load(path, doc);
    readGroup(doc, group);
}

void SewerElementSet::readGroup(const pugi::xml_document& description, const std::string& group)
{
    // A missing root or a missing group is not an error: the set is left unchanged.
    const pugi::xml_node root = description.child("MERONDAL");
    if (!root) {
        return;
    }
    const pugi::xml_node groupNode = root.child(group.c_str());
    if (!groupNode) {
        return;
    }

    const char* element = nullptr;
    // Each group has exactly one element name. An unknown group name also returns without reading
    // anything.
    if (group == "HydrologicAreas") element = "area";
    else if (group == "HouseConnections") element = "HouseConnection";
    else if (group == "HydrologicDrains") element = "HydrologicDrain";
    else if (group == "Manholes") element = "Manhole";
    else if (group == "Inlets_tavusurf") element = "Inlet";
    else if (group == "Sewersystem") element = "connect";
    if (element == nullptr) {
        return;
    }

    int k = 0;
    // Only direct children with the group's element name are visited; other children are passed
    // over. k advances before any check, so it matches the element's position.
    for (pugi::xml_node e = groupNode.child(element); e; e = e.next_sibling(element)) {
        ++k;
        if (group == "HydrologicAreas") {
            std::string name, drainagepoint;
            double size = 0.0, distfromdrain = 0.0;
            float hclass = 0.0f;
            int slopeclass = 0;
            // Every attribute is required. The && chain stops at the first one missing or
            // unparsable, and the whole record is then rejected.
            const bool ok = XMLReader::getAttributeString(e, "name", name) &&
                            XMLReader::getAttributeDouble(e, "size", size) &&
                            XMLReader::getAttributeFloat(e, "hclass", hclass) &&
                            XMLReader::getAttributeString(e, "drainagepoint", drainagepoint) &&
                            XMLReader::getAttributeInt(e, "slopeclass", slopeclass) &&
                            XMLReader::getAttributeDouble(e, "distfromdrain", distfromdrain);
            if (!ok) throw MsgException(groupPosition(group, k));
            checkName(group, k, "name", name);
            addHydrologicArea(name, size, hclass, drainagepoint, slopeclass, distfromdrain);
        } else if (group == "HouseConnections" || group == "HydrologicDrains") {
            // House connections and drains share one layout. Only the fourth attribute differs,
            // qmaxtosewer or elength, and either one is stored as value.
            const char* valueName = group == "HouseConnections" ? "qmaxtosewer" : "elength";
            std::string name;
            double x = 0.0, y = 0.0, value = 0.0;
            const bool ok = XMLReader::getAttributeString(e, "name", name) &&
                            XMLReader::getAttributeDouble(e, "xloc", x) &&
                            XMLReader::getAttributeDouble(e, "yloc", y) &&
                            XMLReader::getAttributeDouble(e, valueName, value);
            if (!ok) throw MsgException(groupPosition(group, k));
            checkName(group, k, "name", name);
            addPointLoad(name, x, y, value);
        } else if (group == "Manholes" || group == "Inlets_tavusurf") {
            std::string name;
            double x = 0.0, y = 0.0, elevsurface = 0.0, elevinvert = 0.0, size = 0.0, qmaxtosewer = 0.0;
            const bool ok = XMLReader::getAttributeString(e, "name", name) &&
                            XMLReader::getAttributeDouble(e, "xloc", x) &&
                            XMLReader::getAttributeDouble(e, "yloc", y) &&
                            XMLReader::getAttributeDouble(e, "elevsurface", elevsurface) &&
                            XMLReader::getAttributeDouble(e, "elevinvert", elevinvert) &&
                            XMLReader::getAttributeDouble(e, "size", size) &&
                            XMLReader::getAttributeDouble(e, "qmaxtosewer", qmaxtosewer);
            if (group == "Manholes") {
                if (!ok) throw MsgException(groupPosition(group, k));
                checkName(group, k, "name", name);
                addManhole(name, x, y, elevsurface, elevinvert, size, qmaxtosewer);
            } else {
                std::string nearestmanhole;
                // nearestmanhole is read from a child element, not from an attribute. When it is
                // absent it becomes "_", which assignNearestManholes treats as no manhole named.
                if (!XMLReader::getChildString(e, "nearestmanhole", nearestmanhole)) {
                    nearestmanhole = "_";
                }
                if (!ok) throw MsgException(groupPosition(group, k));
                checkName(group, k, "name", name);
                // A given nearestmanhole must pass the same name check, because it is written as a
                // field of the inlet lines.
                checkName(group, k, "nearestmanhole", nearestmanhole);
                addInlet(name, x, y, elevsurface, elevinvert, size, qmaxtosewer, nearestmanhole);
            }
        } else {
            // Connection names are neither checked nor deduplicated, and from and to are not
            // matched against the manholes.
            std::string from, to, profile, profilesize1;
            double hlength = 0.0, elevinvertfrom = 0.0, elevinvertto = 0.0;
            const bool ok = XMLReader::getAttributeString(e, "from", from) &&
                            XMLReader::getAttributeString(e, "to", to) &&
                            XMLReader::getAttributeDouble(e, "hlength", hlength) &&
                            XMLReader::getAttributeString(e, "profile", profile) &&
                            XMLReader::getAttributeString(e, "profilesize1", profilesize1) &&
                            XMLReader::getAttributeDouble(e, "elevinvertfrom", elevinvertfrom) &&
                            XMLReader::getAttributeDouble(e, "elevinvertto", elevinvertto);
            if (!ok) throw MsgException(groupPosition(group, k));
            addConnection(from, to, hlength, elevinvertfrom, elevinvertto, profile, profilesize1);
        }
    }
}

void SewerElementSet::addHydrologicArea(std::string name, double size, float hclass, std::string drainagepoint,
                                        int slopeclass, double distfromdrain)
{
    // The braces follow the record's member order (name, drainagepoint, size, distfromdrain,
    // hclass, slopeclass), not the parameter order.
    addNamed(areas, areaNames_, HydrologicArea{name, drainagepoint, size, distfromdrain, hclass, slopeclass});
}

void SewerElementSet::addPointLoad(std::string name, double x, double y, double value)
{
    addNamed(pointLoads, pointLoadNames_, PointLoad{name, x, y, value});
}

void SewerElementSet::addManhole(std::string name, double x, double y, double elevsurface, double elevinvert,
                                 double size, double qmaxtosewer)
{
    addNamed(manholes, manholeNames_, Manhole{name, x, y, elevsurface, elevinvert, size, qmaxtosewer});
}

void SewerElementSet::addInlet(std::string name, double x, double y, double elevsurface, double elevinvert,
                               double size, double qmaxtosewer, std::string nearestmanhole)
{
    addNamed(inlets, inletNames_, Inlet{name, nearestmanhole, x, y, elevsurface, elevinvert, size, qmaxtosewer});
}

void SewerElementSet::addConnection(std::string from, std::string to, double hlength, double elevinvertfrom,
                                    double elevinvertto, std::string profile, std::string profilesize1)
{
    // Connections bypass addNamed: duplicates are kept in file order.
    connections.push_back(SewerConnection{from, to, profile, profilesize1, hlength, elevinvertfrom, elevinvertto});
}
