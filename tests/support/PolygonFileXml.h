#pragma once
// The polygon input of a test model as the readers expect it: polygon
// elements in groups, the polygon file around them and the meta file
// polyg.xml that names that file "areas.xml".
//
//   dir.write("m.def/polyg.xml", polygonxml::kMetaFile);
//   dir.write("m.def/areas.xml",
//             polygonxml::file(polygonxml::group("boundaries", polygonxml::polygon(1, {{0, 0}, {9, 0}, {9, 9}}, 0))));

#include "Common/Point2D.h"

#include <sstream>
#include <string>
#include <vector>

namespace polygonxml {

// One polygon element: its points all with one segment class; extra
// attributes go into the polygon element.
inline std::string polygon(int id, const std::vector<Point2D>& points, int segmentClass, const std::string& extra = "")
{
    std::ostringstream out;
    out.precision(17);
    out << "      <polygon id=\"" << id << "\" themelayername=\"L\" gis-oid=\"" << id << "\""
        << (extra.empty() ? "" : " ") << extra << ">\n";
    for (const Point2D& p : points)
        out << "        <point x=\"" << p.x << "\" y=\"" << p.y << "\" segmenttype=\"" << segmentClass << "\"/>\n";
    out << "      </polygon>\n";
    return out.str();
}

inline std::string group(const std::string& type, const std::string& polygons)
{
    return "    <group type=\"" + type + "\">\n" + polygons + "    </group>\n";
}

// A polygon file of the given groups.
inline std::string file(const std::string& groups)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MERONDAL>\n  <TavuDGM>\n" + groups +
           "  </TavuDGM>\n</MERONDAL>\n";
}

const char* const kMetaFile = "<?xml version=\"1.0\"?>\n<MERONDAL>\n  <TavuDGMInputCombination>\n"
                              "    <file>areas.xml</file>\n  </TavuDGMInputCombination>\n</MERONDAL>\n";

} // namespace polygonxml
