// Junction nodes of the river network.
#include "brindle/river/RiverNode.h"

#include "brindle/river/FlowSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <utility>

RiverNode::RiverNode(std::int32_t id_, double x_, double y_, double z_, std::int32_t n, const std::int32_t* positions,
                     std::vector<Edge>& edges_, const std::int32_t* flags)
{
    construct(id_, x_, y_, z_, n, positions, edges_, flags);
}

RiverNode::RiverNode(double x_, double y_, double z_, std::int32_t n, const std::int32_t* positions,
                     std::vector<Edge>& edges_, const std::int32_t* flags)
{
    // Without an id the node is numbered 0, so its files are named Node0.info and Node0.data.
    construct(0, x_, y_, z_, n, positions, edges_, flags);
}

RiverNode::RiverNode(double x_, double y_, std::int32_t n, const std::int32_t* positions, std::vector<Edge>& edges_,
                     const std::int32_t* flags)
{
    // The elevation defaults to 0, and this value is also the storage bottom.
    construct(0, x_, y_, 0.0, n, positions, edges_, flags);
}

RiverNode::RiverNode(double x_, double y_) : x(x_), y(y_)
{
    // The radius of the first reach is looked up on an empty list of reaches.
    throw std::out_of_range("invalid vector<T> subscript");
}

// This delegates to the position constructor, so it raises the same out_of_range error.
RiverNode::RiverNode() : RiverNode(0.0, 0.0) {}

void RiverNode::construct(std::int32_t id_, double x_, double y_, double z_, std::int32_t n,
                          const std::int32_t* positions, std::vector<Edge>& edges_, const std::int32_t* flags)
{
    gravity = 9.81;
    exchangeCoefficient = 0.4;
    x = x_;
    y = y_;
    z = z_;
    id = id_;
    nEdges = n;
    edges = &edges_;
    // A negative n gives an empty list, so checkedAt(edgeIndices, 0) below raises. The positions
    // and flags arrays must each hold at least n entries.
    edgeIndices.assign(positions, positions + std::max(n, 0));
    depth = 0.0;
    inflow = 0.0;
    // The storage starts with bottom z and plan area 0, so getArea() is 0 until setArea is called,
    // and then the orifice exchange carries no water.
    storage = {z_, 0.0};
    endFlags.clear();
    endFlags.reserve(edgeIndices.size());
    try {
        // The dry area starts at the full circle of the first reach's radius (radius 2 gives
        // 12.566). Each reach's dryLimit can then only lower it.
        const double r = checkedAt(edges_, checkedAt(edgeIndices, 0)).radius;
        dryArea = 3.141592653589793 * r * r;
        maxHeight = 10000.0;
        // The marks are set reach by reach; should a position be bad, the
        // marks set so far are cleared again before the error leaves.
        for (std::int32_t j = 0; j < n; ++j) {
            Edge& e = checkedAt(edges_, edgeIndices[static_cast<std::size_t>(j)]);
            // The flag is pushed before the reach is marked. This way release() clears exactly the
            // marks set so far, both here and after a failure in initWaterLevel.
            endFlags.push_back(flags[j]);
            dryArea = std::min(dryArea, e.dryLimit);
            // maxHeight stays at least 10000 here; only setSurfaceLevel can lower it.
            maxHeight = std::max(maxHeight, 4.0 * e.radius);
            if (flags[j] > 0)
                e.flagA = 1;
            else
                e.flagB = 1;
        }
        maxIterations = 50;
        // The start depth is solved with dt = -1, so the storage takes no part and depth is set
        // straight to the bisection result.
        initWaterLevel();
    } catch (...) {
        release();
        throw;
    }
}

RiverNode::~RiverNode()
{
    release();
}

void RiverNode::release()
{
    // edges is null after a release or a move, so a second call (for example, the destructor of a
    // moved-from node) touches no reach.
    if (edges) {
        for (std::size_t j = 0; j < endFlags.size() && j < edgeIndices.size(); ++j) {
            const std::int32_t position = edgeIndices[j];
            // A position outside the network's current list is skipped rather than indexed.
            if (position < 0 || static_cast<std::size_t>(position) >= edges->size())
                continue;  // the reach is gone: nothing to clear
            Edge& e = (*edges)[static_cast<std::size_t>(position)];
            if (endFlags[j] > 0)
                e.flagA = 0;
            else
                e.flagB = 0;
        }
    }
    endFlags.clear();
    edgeIndices.clear();
    nEdges = 0;
    edges = nullptr;
    timestore.clear();
    depthStore.clear();
}

RiverNode::RiverNode(RiverNode&& other) noexcept
{
    *this = std::move(other);
}

RiverNode& RiverNode::operator=(RiverNode&& other) noexcept
{
    // Without this check, a self-move would release the node and then copy back its own cleared
    // vectors.
    if (this == &other)
        return *this;
    try {
        // This clears the marks this node held before it takes over the other node's marks.
        // Because the operator is noexcept, any error raised here is swallowed.
        release();
    } catch (...) {
    }
    id = other.id;
    x = other.x;
    y = other.y;
    z = other.z;
    depth = other.depth;
    gravity = other.gravity;
    nEdges = other.nEdges;
    endFlags = std::move(other.endFlags);
    maxIterations = other.maxIterations;
    dryArea = other.dryArea;
    maxHeight = other.maxHeight;
    inflow = other.inflow;
    exchangeCoefficient = other.exchangeCoefficient;
    storage = std::move(other.storage);
    edgeIndices = std::move(other.edgeIndices);
    edges = other.edges;
    storeActive = other.storeActive;
    storeCount = other.storeCount;
    timestore = std::move(other.timestore);
    depthStore = std::move(other.depthStore);
    // The moved-from node owns no reach marks any more.
    other.endFlags.clear();
    other.edgeIndices.clear();
    other.nEdges = 0;
    other.edges = nullptr;
    return *this;
}

Edge& RiverNode::edgeAt(std::int32_t j) const
{
    // There are two checks: j must lie within the node's own list, and the stored position must
    // lie within the network's list. Either failure raises out_of_range.
    return checkedAt(*edges, checkedAt(edgeIndices, j));
}

void RiverNode::setArea(double area)
{
    // This raises out_of_range when storage has fewer than two entries; construct always gives it
    // two.
    checkedAt(storage, 1) = area;
}

int RiverNode::initWaterLevel()
{
    solveWaterLevel(-1.0);
    return 0;
}

int RiverNode::solveWaterLevel(double dt)
{
    const std::size_t n = edgeIndices.size();
    std::vector<int> cells(n);
    std::vector<double> areas(n);
    std::vector<double> discharges(n);
    double hmax = 0.0;
    double hmin = 0.0;
    int m = 0;
    for (std::size_t j = 0; j < n; ++j) {
        Edge& e = edgeAt(static_cast<std::int32_t>(j));
        const int d = endFlags[j];
        // A reach that begins at the node is read at its first interior cell nbc, and any other
        // reach at its last interior cell nx-nbc-1. For example, with nx 20 and nbc 2 these are
        // cells 2 and 17.
        cells[j] = d > 0 ? e.nbc : e.nx - e.nbc - 1;
        areas[j] = e.getBoundaryValue(-d, 0);
        discharges[j] = d * e.getBoundaryValue(-d, 1);
        hmax = std::max(hmax, e.HeightOfA(cells[j], areas[j]));
        const double dryDepth = e.HeightOfA(cells[j], dryArea);
        // hmin is the smallest dry depth over all reach ends, seeded from the first reach; hmax is
        // the largest current depth, never below 0.
        hmin = j == 0 ? dryDepth : std::min(hmin, dryDepth);
        m = std::max(m, e.nq);
    }
    const double area = getArea();
    // Discharge into the storage and out of the node's inflow at depth h.
    const auto exchange = [&](double h) {
        // This is an orifice law, c·sqrt(2g|h-depth|)·area, signed by whether the junction stands
        // above the storage; the node's inflow is subtracted from it.
        const double s = h > depth ? 1.0 : -1.0;
        return s * exchangeCoefficient * std::sqrt(std::fabs(h - depth) * 2.0 * gravity) * area - inflow;
    };
    // Net discharge out of the node into its reaches at depth h.
    const auto balance = [&](double h) {
        double F = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            Edge& e = edgeAt(static_cast<std::int32_t>(j));
            F += e.getDischargeForArea(cells[j], e.AOfHeigth(cells[j], h), areas[j], discharges[j]);
        }
        if (dt > 0.0)
            F += exchange(h);
        return F;
    };
    double h = 0.0;
    // When hmax <= hmin, bisection is skipped and h stays 0, so every reach receives zero area and
    // discharge.
    if (hmax > hmin) {
        double lo = 0.5 * hmin;
        // The bracket runs from half the smallest dry depth up to at least maxHeight. With
        // maxHeight 10000 the bracket is at least 10000 m wide, and 50 halvings narrow it to below
        // 1e-11 m.
        double hi = std::max(2.0 * hmax, maxHeight);
        h = (hi + lo) * 0.5;
        for (int k = 0; k < maxIterations; ++k) {
            const double Fh = balance(h);
            const double Fhi = balance(hi);
            // If balance has the same sign at h and at hi, the sign change lies below h, so hi
            // moves down. For example, with lo 0 and hi 8, h is 4; if F(4) and F(8) are both
            // positive, then hi becomes 4 and h becomes 2.
            if ((Fhi > 0.0) == (Fh > 0.0)) {
                hi = h;
                h = (h + lo) * 0.5;
            } else {
                lo = h;
                h = (h + hi) * 0.5;
            }
        }
    }
    // The buffer holds the largest nq over all reaches, but at least 2, because area and discharge
    // fill slots 0 and 1. Every other slot is written as 0.
    std::vector<double> values(static_cast<std::size_t>(std::max(m, 2)), 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        Edge& e = edgeAt(static_cast<std::int32_t>(j));
        const int d = endFlags[j];
        std::fill(values.begin(), values.end(), 0.0);
        // A reach end at or below the dry depth receives only zeros.
        if (h > hmin) {
            values[0] = e.AOfHeigth(cells[j], h);
            values[1] = d * e.getDischargeForArea(cells[j], values[0], areas[j], discharges[j]);
        }
        e.setBoundaryValues(-d, values.data());
        e.applyBoundaryConditions();
    }
    if (dt > 0.0) {
        const double s = h > depth ? 1.0 : -1.0;
        const double qStorage = s * exchangeCoefficient * std::sqrt(std::fabs(h - depth) * 2.0 * gravity) * area;
        if (area > 0.0)
            depth = depth + dt * qStorage / area;
        else
            depth = h;
    } else {
        // When dt <= 0, as in initWaterLevel, the storage depth is set equal to the junction
        // depth.
        depth = h;
    }
    return 0;
}

double RiverNode::getVolume() const
{
    // Depth is capped at maxHeight, so after setSurfaceLevel(bottom + 3) a depth of 5 counts as 3
    // times the area.
    return std::min(maxHeight, depth) * getArea();
}

double RiverNode::getMaxCourantNumber(double dt)
{
    double result = 0.0;
    for (std::size_t j = 0; j < edgeIndices.size(); ++j) {
        Edge& e = edgeAt(static_cast<std::int32_t>(j));
        // This scans the cells next to the junction. With nbc 2 and nx 20, a reach that begins at
        // the node is scanned over cells 1..3, and one that ends there over cells 15..17.
        const int first = endFlags[j] > 0 ? e.nbc - 1 : e.nx - 2 * e.nbc - 1;
        const int last = endFlags[j] > 0 ? 2 * e.nbc - 1 : e.nx - e.nbc - 1;
        for (int c = first; c <= last; ++c)
            result = std::max(result, e.getCourantNumber(c, dt));
    }
    return result;
}

int RiverNode::setInflow(double value)
{
    inflow = value;
    return 0;
}

int RiverNode::setSurfaceLevel(double level)
{
    const double bottom = checkedAt(storage, 0);
    // The maximum height is the level above the storage bottom, clamped at 0: with bottom 100,
    // level 103 gives 3 and level 99 gives 0.
    maxHeight = level - bottom > 0.0 ? level - bottom : 0.0;
    return 0;
}

int RiverNode::storeResult(double time)
{
    // This appends whatever the value of storeActive is; only resetStore empties the two lists.
    timestore.push_back(time);
    depthStore.push_back(depth);
    storeCount += 1;
    return 0;
}

int RiverNode::resetStore()
{
    storeActive = 1;
    storeCount = 0;
    timestore.clear();
    depthStore.clear();
    return 0;
}

int RiverNode::initFileOutput() const
{
    const std::string base = "Node" + std::to_string(id);
    // The file is overwritten on each call and holds one value per line, followed by its label.
    std::ofstream info(base + ".info", std::ios::out | std::ios::trunc);
    if (!info.is_open())
        return 1;
    info << getArea() << " Area\n";
    info << maxHeight << " maxHeight\n";
    info << x << " X\n";
    info << y << " Y\n";
    info << z << " Z\n";
    info.close();
    // Opening with trunc empties Node<id>.data, so the appends in writeData start from an empty
    // file. The stream closes when it goes out of scope.
    std::ofstream data(base + ".data", std::ios::out | std::ios::trunc);
    return 0;
}

int RiverNode::writeData() const
{
    // Each call appends one depth line; nothing reports a failed write after opening.
    std::ofstream out("Node" + std::to_string(id) + ".data", std::ios::out | std::ios::app);
    if (!out.is_open())
        return 1;
    out << depth << std::endl;
    return 0;
}
