// The sewer model of the build: the exchange-node lists from the sewer
// description and the hydrologic model file HYDROMODEL.DAT.
#include "brindle/driver/TavuMod.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "Common/TextOutput.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/sewer/SewerElementSet.h"

#include <boost/filesystem.hpp>
#include <pugixml.hpp>

#include <functional>
#include <iostream>
#include <unordered_map>

namespace {

// The areas of each drainage point, in the order of the description.
using AreasByPoint = std::unordered_map<std::string, std::vector<const HydrologicArea*>>;

// One drainage point: "N k third", then its area lines.
void writeDrainagePoint(TextBuffer& out, const std::string& name, const AreasByPoint& areas,
                        const std::function<void(TextBuffer&, int)>& third)
{
    // k is the number of areas draining to this point. A name with no areas gets k = 0 and only
    // its header line.
    const auto found = areas.find(name);
    const int k = found == areas.end() ? 0 : static_cast<int>(found->second.size());
    out.append(name);
    out.appendChar(' ');
    out.appendInt(k);
    out.appendChar(' ');
    // third writes the header's third field and receives k. A manhole with three areas thus shows
    // 0.03, while the point-load writers ignore k.
    third(out, k);
    out.appendChar('\n');
    if (found == areas.end()) {
        return;
    }
    // The areas come in the order they were read. Each line is indented by three blanks and holds
    // name, hclass, slopeclass, size and distfromdrain.
    for (const HydrologicArea* a : found->second) {
        out.append("   ");
        out.append(a->name);
        out.appendChar(' ');
        out.appendGeneral(a->hclass, 6);
        out.appendChar(' ');
        out.appendInt(a->slopeclass);
        out.appendChar(' ');
        out.appendGeneral(a->size, 6);
        out.appendChar(' ');
        out.appendGeneral(a->distfromdrain, 6);
        out.appendChar('\n');
    }
}

// The double inputs are narrowed to float. The position is still in input coordinates until
// ExchangeNodeLists::translate runs.
ExchangeNode makeNode(const std::string& name, double x, double y, double size, double qmaxtosewer, double elevation)
{
    ExchangeNode n;
    n.name = name;
    n.position = Point2D(x, y);
    n.surfaceArea = static_cast<float>(size);
    n.inflowCapacity = static_cast<float>(qmaxtosewer);
    n.elevation = static_cast<float>(elevation);
    return n;
}

// These only warn: a node with a zero area or a negative capacity stays in its list and is still
// located.
void warnImplausible(const std::string& kind, const ExchangeNode& n)
{
    if (0 >= n.surfaceArea) {
        reportWarning(kind + " " + n.name + " has not a positive surface area");
    }
    if (0 > n.inflowCapacity) {
        reportWarning(kind + " " + n.name + " has a negative inflow capacity");
    }
}

} // namespace

void TavuMod::setModelNames(std::string modelName_, std::string modelOutputName_, std::string houseConnectionMode_)
{
    modelName = modelName_;
    modelOutputName = modelOutputName_;
    // The output directory is derived from the output name, not from the model name.
    modelDirectory = modelOutputName_ + modelDirectorySuffix;
    houseConnectionMode = houseConnectionMode_;
}

int TavuMod::processHydroModel(std::string modelDirectory_, ExchangeNodeLists& lists)
{
    if (debuglevel > 0) {
        std::cout << "process hydromodel ..." << std::endl;
    }
    // The description lives in the definition directory of the model name. Without it the build
    // goes on: 0 is returned, no HYDROMODEL.DAT is written and both lists stay as they were.
    const std::string cityPath = modelName + definitionDirectorySuffix + "/" + cityFileName;
    if (!boost::filesystem::exists(cityPath)) {
        if (debuglevel > 0) {
            std::cout << "no _city file found " << std::endl;
            std::cout << "   continue model generation for TavuSurf" << std::endl;
        }
        return 0;
    }

    // Only the exact value "h" reads house connections and drains. Any other mode writes the
    // manhole layout.
    const bool houseModel = houseConnectionMode == "h";
    // The description is parsed once for all the groups read from it.
    pugi::xml_document description;
    SewerElementSet areaSet;
    SewerElementSet houseSet;
    SewerElementSet drainSet;
    SewerElementSet manholeSet;
    SewerElementSet inletSet;
    // All groups are read from one parsed document. A malformed record throws from readGroup, and
    // a missing group leaves its set empty.
    readingInput(cityPath, [&] {
        SewerElementSet::load(cityPath, description);
        areaSet.readGroup(description, "HydrologicAreas");
        if (houseModel) {
            houseSet.readGroup(description, "HouseConnections");
            drainSet.readGroup(description, "HydrologicDrains");
        }
        manholeSet.readGroup(description, "Manholes");
        inletSet.readGroup(description, "Inlets_tavusurf");
    });

    for (const Manhole& m : manholeSet.manholes) {
        lists.manholes.push_back(makeNode(m.name, m.xloc, m.yloc, m.size, m.qmaxtosewer, m.elevsurface));
        warnImplausible("Manhole", lists.manholes.back());
    }
    for (const Inlet& i : inletSet.inlets) {
        // An inlet's elevsurface is not kept; 9999.99 stands in its place. The nearestmanhole
        // name, "_" when absent, goes on to assignNearestManholes.
        lists.inlets.push_back(makeNode(i.name, i.xloc, i.yloc, i.size, i.qmaxtosewer, 9999.99));
        lists.inlets.back().manholeName = i.nearestmanhole;
        warnImplausible("Inlet", lists.inlets.back());
    }

    // The connections are read so that a malformed one stops the build; they
    // are shown in debug runs and serve nothing else.
    SewerElementSet connectionSet;
    readingInput(cityPath, [&] { connectionSet.readGroup(description, "Sewersystem"); });
    if (debuglevel > 0) {
        for (const SewerConnection& c : connectionSet.connections) {
            std::cout << c.from << " " << c.to << " " << c.hlength << " " << c.profile << " " << c.profilesize1
                      << '\r';
        }
        std::cout << std::endl;
    }

    // The map holds pointers into areaSet.areas, which is not changed afterwards and outlives
    // every use of the map. Areas are grouped by their drainage point name.
    AreasByPoint areasByPoint;
    for (const HydrologicArea& a : areaSet.areas) {
        areasByPoint[a.drainagepoint].push_back(&a);
    }

    TextBuffer out;
    // The file holds the mode line, a count line, then one block per drainage point.
    out.append(houseConnectionMode);
    out.appendChar('\n');
    if (!houseModel) {
        // The count is the number of manholes, and every manhole gets a block, even one with no
        // areas. Areas whose drainage point names no manhole are not written.
        out.appendInt(static_cast<long long>(manholeSet.manholes.size()));
        out.appendChar('\n');
        for (const Manhole& m : manholeSet.manholes) {
            writeDrainagePoint(out, m.name, areasByPoint,
                               [](TextBuffer& b, int k) { b.appendGeneral(k * 0.01, 6); });
        }
    } else {
        // House connections come first with their qmaxtosewer value, then the drains with the
        // fixed field "9999.". The count is the sum of both.
        out.appendInt(static_cast<long long>(houseSet.pointLoads.size() + drainSet.pointLoads.size()));
        out.appendChar('\n');
        for (const PointLoad& h : houseSet.pointLoads) {
            const double value = h.value;
            writeDrainagePoint(out, h.name, areasByPoint,
                               [value](TextBuffer& b, int) { b.appendGeneral(value, 6); });
        }
        for (const PointLoad& d : drainSet.pointLoads) {
            writeDrainagePoint(out, d.name, areasByPoint, [](TextBuffer& b, int) { b.append("9999."); });
        }
    }

    // The whole text is built in memory before the file is opened. A failure to open or to close
    // the file returns 1.
    const std::string path = modelDirectory_ + "/" + modelfile::hydroModel;
    TextOutputFile file;
    if (!file.open(path)) {
        return reportError("Cannot write file " + path, 1);
    }
    file.buffer().append(out.data(), out.size());
    if (!file.close()) {
        return reportError("Cannot write file " + path, 1);
    }
    return 0;
}
