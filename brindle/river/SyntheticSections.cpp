// Fourteen numbered synthetic channels for the flow solver: straight
// channels of identical sections, constant bed slopes, bumps and a wave in
// the bed, a contraction, and a small flume of 1 m width.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace {

// Station step of every section in cases 1 to 11, so section i stands at i * 500 m; for example,
// section 199 is at 99500 m.
constexpr double kSpacing = 500.0;                 // section spacing of cases 1 to 11 (m)
// Each section i from 1 on lies i * kSlope * kSpacing below section 0, and printSlopeLine shows
// that product.
constexpr double kSlope = 3.9269908190058794e-05;  // bed slope of cases 2, 8 and 11
constexpr double kFlumeSpacing = 0.02;             // section spacing of cases 12 to 14 (m)
constexpr double kPi = 3.141592653589793;

// Bed profiles for the ten nodes of tenPointSection. Nodes 0, 1, 8 and 9 stand at 10 as banks. kP1
// has a flat bed at 0, kP2 a flat bed at 4, kP8 a bed at 4 with nodes 4 and 5 raised to 10, and
// kPB is raised everywhere but nodes 4 and 5.
const double kP1[10] = {10, 10, 0, 0, 0, 0, 0, 0, 10, 10};
const double kP2[10] = {10, 10, 4, 4, 4, 4, 4, 4, 10, 10};
const double kP8[10] = {10, 10, 4, 4, 10, 10, 4, 4, 10, 10};
const double kPB[10] = {10, 10, 10, 10, 0, 0, 10, 10, 10, 10};

// Ten-point section T(profile): y = j * 40 / 9.
CrossSection tenPointSection(const double* profile)
{
    CrossSection s;
    // Across positions run from 0 to 40 in steps of about 4.444, and node 9 lands exactly on 40.
    for (int j = 0; j < 10; ++j)
        s.yz_nodes.push_back(Point2D(j * 40.0 / 9.0, profile[j]));
    return s;
}

// A 1 m wide rectangle centred on 0, with its bed at 0 and walls up to 10.
CrossSection slotSection()
{
    CrossSection s;
    for (const Point2D p : {Point2D(-0.5, 10), Point2D(-0.5, 0), Point2D(0, 0), Point2D(0.5, 0), Point2D(0.5, 10)})
        s.yz_nodes.push_back(p);
    return s;
}

// A writable reference to the profile height of node j in section i, with both indices passed
// through checkedAt.
double& zOf(std::vector<CrossSection>& sections, int i, int j)
{
    return checkedAt(checkedAt(sections, i).yz_nodes, j).y;
}

void printSlopeLine(int i)
{
    std::cout << "k = " << kSlope << " i = " << i << " dX = " << kSpacing << " k*i*dX = " << i * kSlope * kSpacing
              << std::endl;
}

} // namespace

void Edge::createSyntheticCrossSections(int channelCase, double manning)
{
    // Cleared first so that a second call replaces the sections rather than adding to them.
    crossSections.clear();
    // One section of a channel of cases 1 to 11, at index i.
    const auto append = [this](const CrossSection& shape, int i) {
        CrossSection s = shape;
        s.station = i * kSpacing;
        s.nullpoint = Point2D(s.station, 0.0);
        s.dx = kSpacing;
        crossSections.push_back(s);
    };
    const auto appendFlume = [this](const CrossSection& shape, int i, Point2D nullpoint) {
        CrossSection s = shape;
        s.station = i * kFlumeSpacing;
        s.nullpoint = nullpoint;
        s.section_number = std::to_string(i);
        s.dx = kFlumeSpacing;
        crossSections.push_back(s);
    };

    switch (channelCase) {
    case 1:
    case 3:
    case 4:
    case 5: {
        const CrossSection shape = tenPointSection(kP1);
        for (int i = 0; i < 200; ++i)
            append(shape, i);
        if (channelCase == 3) {
            // Case 3 raises bed nodes 2 to 7 by a circular arc of radius 20 sections around
            // section 99, scaled by 0.1 and added to the bed height of section 0. Section 99 rises
            // by 2.0 and section 79 by 0.
            for (int i = 79; i <= 118; ++i)
                for (int j = 2; j <= 7; ++j)
                    zOf(crossSections, i, j) = std::sqrt(20.0 * 20.0 - (i - 99.0) * (i - 99.0)) * 0.1 + zOf(crossSections, 0, 4);
        } else if (channelCase == 4) {
            // Case 4 uses the same arc with radius 10, so the peak at section 99 is 1.0.
            for (int i = 89; i <= 108; ++i)
                for (int j = 2; j <= 7; ++j)
                    zOf(crossSections, i, j) = std::sqrt(10.0 * 10.0 - (i - 99.0) * (i - 99.0)) * 0.1 + zOf(crossSections, 0, 4);
        } else if (channelCase == 5) {
            // Case 5 sets a cosine bed with a period of 50 sections between 0.5 and 1.5, for
            // example 1.5 at i = 0 and 0.5 at i = 25.
            for (int i = 0; i < 200; ++i)
                for (int j = 2; j <= 7; ++j)
                    zOf(crossSections, i, j) = 0.5 * std::cos(6.283185307179586 * i / 50.0) + 1.0;
        }
        break;
    }
    case 2:
    case 8: {
        const CrossSection shape = tenPointSection(channelCase == 2 ? kP2 : kP8);
        for (int i = 0; i < 200; ++i)
            append(shape, i);
        // Section 0 keeps its bed. Case 2 takes node 4 of section 0 as the level for every bed
        // node, while case 8 lowers each node from its own height in section 0, so the raised pair
        // stays raised.
        for (int i = 1; i < 200; ++i) {
            printSlopeLine(i);
            for (int j = 2; j <= 7; ++j)
                zOf(crossSections, i, j) =
                    (channelCase == 2 ? zOf(crossSections, 0, 4) : zOf(crossSections, 0, j)) - i * kSlope * kSpacing;
        }
        break;
    }
    case 6: {
        for (int i = 0; i < 200; ++i) {
            CrossSection s;
            for (int j = 0; j < 420; ++j) {
                // Nodes up to i from the left, and from 420 - i on, are raised to 10, so the
                // channel narrows downstream. At i = 199 only nodes 200 to 220 stay at 0.
                const double z = (j <= i || j >= 420 - i) ? 10.0 : 0.0;
                s.yz_nodes.push_back(Point2D(j * 4.444444444444445, z));
            }
            append(s, i);
        }
        break;
    }
    case 9:
    case 11: {
        const CrossSection plain = tenPointSection(kP1);
        const CrossSection narrow = tenPointSection(kPB);
        // Sections 79 to 118 take the narrow slot profile.
        for (int i = 0; i < 200; ++i)
            append(i >= 79 && i <= 118 ? narrow : plain, i);
        if (channelCase == 11) {
            for (int i = 1; i < 200; ++i) {
                printSlopeLine(i);
                // Case 11 lowers all ten nodes, banks included.
                for (int j = 0; j <= 9; ++j)
                    zOf(crossSections, i, j) = zOf(crossSections, i, j) - i * kSlope * kSpacing;
            }
        }
        break;
    }
    case 10: {
        for (int i = 0; i < 200; ++i) {
            CrossSection s;
            s.yz_nodes.push_back(Point2D(0.0, 0.0));
            // A two-node flat section whose right end pulls in along a circle of radius 20 over
            // sections 79 to 118. At i = 99 the end is at 20 instead of 40.
            const double end = i >= 79 && i <= 118 ? 40.0 - std::sqrt(400.0 - (i - 99.0) * (i - 99.0)) : 40.0;
            s.yz_nodes.push_back(Point2D(end, 0.0));
            append(s, i);
        }
        break;
    }
    case 12: {
        const CrossSection slot = slotSection();
        for (int i = 0; i < 150; ++i) {
            if (i >= 50 && i < 100) {
                // The bed rises by h = 0.1 * cos²((0.02i - 1.5)π) while the width shrinks by the
                // same amount. At i = 50 h is 0; at i = 75 h is 0.1 and w is 0.9.
                const double c = std::cos((i * kFlumeSpacing - 1.5) * kPi);
                const double h = 0.1 * c * c;
                const double w = 1.0 - h;
                CrossSection s;
                for (const Point2D p : {Point2D(-0.5 * w, 10), Point2D(-0.5 * w, h), Point2D(0, h),
                                        Point2D(0.5 * w, h), Point2D(0.5 * w, 10)})
                    s.yz_nodes.push_back(p);
                appendFlume(s, i, Point2D(i * kFlumeSpacing, 0.0));
            } else {
                if (i < 50)
                    std::cout << "creating CrossSection" << std::endl;
                appendFlume(slot, i, Point2D(i * kFlumeSpacing, 0.0));
                if (i < 50)
                    std::cout << "created CrossSection" << std::endl;
            }
        }
        break;
    }
    case 13:
    case 14: {
        const CrossSection slot = slotSection();
        // Case 13 first lays 50 slot sections with nullpoints running along y at x = 3, then the
        // 100 straight sections. Stations and numbers restart at 0 for the second run.
        if (channelCase == 13)
            for (int i = 0; i < 50; ++i)
                appendFlume(slot, i, Point2D(3.0, i * kFlumeSpacing));
        for (int i = 0; i < 100; ++i)
            appendFlume(slot, i, Point2D(i * kFlumeSpacing, 0.0));
        break;
    }
    // Any other case leaves crossSections empty, so the final loop does nothing.
    default:
        break;
    }

    for (CrossSection& s : crossSections) {
        // Every synthetic section answers from its own result caches: copies
        // of one shape are changed afterwards, and a shared cache would give
        // one section's values to another.
        s.resultCache7 = std::make_shared<PointRingBuffer>(7);
        s.resultCache17 = std::make_shared<PointRingBuffer>(17);
        // One Manning value per segment between neighbouring nodes, so ten nodes get nine values.
        // An empty node list gets none, which avoids subtracting 1 from size 0.
        s.ManningValues.assign(s.yz_nodes.empty() ? 0 : s.yz_nodes.size() - 1, manning);
        s.midlinePoint = s.nullpoint;
    }
}
