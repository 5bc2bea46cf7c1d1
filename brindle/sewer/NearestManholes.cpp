// Every inlet drains into a manhole: the one the sewer description names, or
// else the nearest one.
#include "brindle/driver/TavuMod.h"

#include "Common/Reporting.h"
#include "brindle/sewer/NearestManholeIndex.h"
#include "platform/tidewell/Tidewell.h"

#include <cmath>
#include <iostream>
#include <unordered_set>

// No inlets returns 0 even when there are no manholes. Inlets without any manhole are an error.
int TavuMod::assignNearestManholes(std::vector<ExchangeNode>& inlets, std::vector<ExchangeNode>& manholes)
{
    if (inlets.empty()) {
        return 0;
    }
    if (manholes.empty()) {
        return reportError("Inlets but no manholes given in city.xml file", 1);
    }

    std::unordered_set<std::string> manholeNames;
    for (const ExchangeNode& m : manholes) {
        manholeNames.insert(m.name);
    }

    // The index holds a reference to manholes, so the vector must not change while the loop runs.
    const NearestManholeIndex nearest(manholes);
    GaugeNote gauge(88.0, 98.0, static_cast<int>(inlets.size()));
    for (std::size_t i = 0; i < inlets.size(); ++i) {
        gauge.tick(static_cast<int>(i), false);
        ExchangeNode& inlet = inlets[i];
        // A named manhole is kept only if one of that name exists. "_" or an unknown name is
        // overwritten with the nearest manhole's name.
        if (inlet.manholeName != "_" && manholeNames.count(inlet.manholeName) != 0) {
            continue;
        }
        // The nearest manhole; on equal distances the earlier one.
        const std::size_t best = nearest.nearest(inlet.position);
        // The distance is recomputed only for the debug line, which prints its square root.
        const double bestDistance = (manholes[best].position - inlet.position).squaredLength();
        inlet.manholeName = manholes[best].name;
        if (debuglevel > 0) {
            std::cout << "manhole " << manholes[best].name << " found as nearest manhole to inlet " << inlet.name
                      << " , distance = " << std::sqrt(bestDistance) << std::endl;
        }
    }
    return 0;
}
