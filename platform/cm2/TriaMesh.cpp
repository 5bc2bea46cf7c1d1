/*
 * Runs the triangle mesher on one data record. Run::mesh resets the outputs, checks settings and
 * input, sets up the size field, resolves conflicting hard entities and finds their contours.
 * splitDomain triangulates the kept hard nodes and edges with the Triangle library and keeps the
 * inside, repeating when an edge was not kept whole. refine meshes the inside under the size test
 * and writes back nodes, triangles, neighbours, drop lists and histograms. Run members carry
 * numbering and arrays from stage to stage, and every failure goes through fail, which clears the
 * outputs. The data_type methods reset, save and print the record.
 */
#include "platform/cm2/TriaMesh.h"

#include "platform/cm2/detail/Conflicts.h"
#include "platform/cm2/detail/Domain.h"
#include "platform/cm2/detail/SizeField.h"
#include "platform/cm2/detail/SizeRound.h"
#include "platform/triangle/TriangleCall.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cm2 {
namespace triamesh {

namespace {

using detail::Drop;

// Area of the equilateral triangle of unit side.
constexpr double kEquilateralArea = 0.43301270189221932;

// Reports progress through the settings' handler: never backwards, at most
// once per 1 %, 0 first and 1 last.
class Progress {
public:
    // Keeps the handler and its pass-through pointer. With a null handler every report does
    // nothing, and stopped never becomes true.
    explicit Progress(const mesher::settings_type& settings)
        : handler_(settings.progress_handler), passThru_(settings.pass_thru)
    {
    }

    void report(double value)
    {
        if (handler_ == nullptr) {
            return;
        }
        // Clamping to [last_, 1] keeps reports from going backwards, and because last_ starts at
        // -1 the first report always goes out. Example: after 0.2, a report of 0.205 is dropped,
        // 0.215 goes out, and 1.0 always goes out once.
        value = std::min(1.0, std::max(value, last_));
        if (last_ >= 0.0 && value < last_ + 0.01 && value < 1.0) {
            return;
        }
        // Once 1 has been reported nothing more goes out, so the final report in execute stays the
        // last even if 1 came earlier.
        if (last_ >= 1.0) {
            return;
        }
        last_ = value;
        // A non-zero answer from the handler stops the run. stopped_ never resets, and the run
        // notices it only in interrupted and inside the size test.
        if (handler_(passThru_, value) != 0) {
            stopped_ = true;
        }
    }

    bool stopped() const { return stopped_; }

private:
    progress_handler_type handler_;
    void* passThru_;
    // -1 means nothing has been reported yet.
    double last_ = -1.0;
    bool stopped_ = false;
};

// The output of a Triangle call as the domain split reads it.
detail::Triangulation triangulationOf(const trianglecall::Call& call)
{
    // The pointers are taken from call.out as they are, so the result must not outlive the call.
    const triangulateio& out = call.out;
    return detail::Triangulation{out.pointlist, out.numberofpoints, out.trianglelist, out.neighborlist,
                                 out.numberoftriangles};
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "3 hard edges and 1 hard node left out (2 crossing edges, ...)".
std::string describeDrops(const detail::HardEntities& entities)
{
    // Counts per drop reason, indexed by the value of Drop; Kept entries are not counted.
    std::size_t edgeCount[8] = {}, nodeCount[8] = {};
    std::size_t edges = 0, nodes = 0;
    for (Drop d : entities.edges) {
        if (d != Drop::Kept) {
            ++edgeCount[static_cast<int>(d)];
            ++edges;
        }
    }
    for (Drop d : entities.nodes) {
        if (d != Drop::Kept) {
            ++nodeCount[static_cast<int>(d)];
            ++nodes;
        }
    }
    std::vector<std::string> parts;
    auto part = [&](std::size_t n, const char* one, const char* many) {
        if (n > 0) {
            parts.push_back(plural(n, one, many));
        }
    };
    // The totals count every entry that is not Kept, whether or not a part below names its reason.
    part(nodeCount[static_cast<int>(Drop::Coincident)], "coincident node merged", "coincident nodes merged");
    part(edgeCount[static_cast<int>(Drop::Split)], "edge split at a node or crossing",
         "edges split at nodes or crossings");
    part(edgeCount[static_cast<int>(Drop::Merged)], "edge whose ends merged", "edges whose ends merged");
    part(edgeCount[static_cast<int>(Drop::Degenerate)], "edge from a node to itself", "edges from a node to itself");
    part(nodeCount[static_cast<int>(Drop::Outside)], "node outside the domain", "nodes outside the domain");
    part(edgeCount[static_cast<int>(Drop::Outside)], "edge outside the domain", "edges outside the domain");
    part(edgeCount[static_cast<int>(Drop::NotConforming)], "edge the triangulation could not keep whole",
         "edges the triangulation could not keep whole");
    std::string text = plural(edges, "hard edge", "hard edges") + " and " + plural(nodes, "hard node", "hard nodes") +
                       " left out";
    if (!parts.empty()) {
        text += " (";
        for (std::size_t k = 0; k < parts.size(); ++k) {
            text += (k ? ", " : "") + parts[k];
        }
        text += ")";
    }
    return text;
}

class Run {
public:
    Run(const mesher::settings_type& settings, mesher::data_type& data)
        : settings_(settings), data_(data), progress_(settings)
    {
    }

    void execute()
    {
        // 0 goes out first and 1 goes out last whatever happens in between, including after a
        // failure or a stop.
        progress_.report(0.0);
        try {
            mesh();
        } catch (const std::bad_alloc&) {
            fail(CM2_INTERNAL_ERROR, "out of memory");
        } catch (const std::exception& e) {
            fail(CM2_INTERNAL_ERROR, std::string("internal error: ") + e.what());
        }
        progress_.report(1.0);
    }

private:
    // Returns false so that the bool stages can end with return fail(...). The drop lists are
    // rebuilt from the entity states reached so far, so a failed run still names what was left
    // out.
    bool fail(int code, const std::string& text)
    {
        data_.error_code = code;
        data_.message = text;
        data_.connectM.clear();
        data_.neighbours.clear();
        data_.oversized_triangles.clear();
        data_.quality_histogram.clear();
        data_.size_histogram.clear();
        listDrops();
        return false;
    }

    // Turns a stop from the progress handler into CM2_INTERRUPTED; every caller returns at once
    // when this is true.
    bool interrupted()
    {
        if (progress_.stopped()) {
            fail(CM2_INTERRUPTED, "the run was stopped by its progress handler");
            return true;
        }
        return false;
    }

    // Lists, in ascending order, the connectB columns and pos columns whose state is anything but
    // Kept.
    void listDrops()
    {
        data_.unenforced_edges.clear();
        data_.unenforced_nodes.clear();
        for (std::size_t j = 0; j < entities_.edges.size(); ++j) {
            if (entities_.edges[j] != Drop::Kept) {
                data_.unenforced_edges.push_back(static_cast<unsigned>(j));
            }
        }
        for (std::size_t v = 0; v < entities_.nodes.size(); ++v) {
            if (entities_.nodes[v] != Drop::Kept) {
                data_.unenforced_nodes.push_back(static_cast<unsigned>(v));
            }
        }
    }

    // A column whose pieces go to the triangulation.
    bool realized(std::size_t j) const
    {
        // Split columns still reach the triangulation as their pieces; every other drop reason
        // keeps the column out.
        return entities_.edges[j] == Drop::Kept || entities_.edges[j] == Drop::Split;
    }

    bool anyDropped() const
    {
        return std::any_of(entities_.edges.begin(), entities_.edges.end(), [](Drop d) { return d != Drop::Kept; }) ||
               std::any_of(entities_.nodes.begin(), entities_.nodes.end(), [](Drop d) { return d != Drop::Kept; });
    }

    bool checkSettings()
    {
        // A target_h of 0 passes; only negative and non-finite values fail.
        const double h = settings_.target_h;
        if (!std::isfinite(h) || h < 0.0) {
            return fail(CM2_SETTINGS_ERROR, "target_h must be a finite number >= 0");
        }
        const double angle = settings_.min_angle;
        // A min_angle of 0 passes, and refine then adds no angle switch for the library.
        if (!std::isfinite(angle) || angle < 0.0 || angle > 33.0) {
            return fail(CM2_SETTINGS_ERROR, "min_angle must lie between 0 and 33 degrees");
        }
        return true;
    }

    bool checkData()
    {
        const DoubleMat& pos = data_.pos;
        const UIntMat& connectB = data_.connectB;
        if (pos.empty()) {
            return fail(CM2_DATA_ERROR, "pos holds no node");
        }
        if (pos.rows() != 2) {
            return fail(CM2_DATA_ERROR, "pos must have 2 rows, it has " + std::to_string(pos.rows()));
        }
        for (std::size_t v = 0; v < pos.cols(); ++v) {
            if (!std::isfinite(pos(0, v)) || !std::isfinite(pos(1, v))) {
                return fail(CM2_DATA_ERROR, "node " + std::to_string(v) + " has a coordinate that is not finite");
            }
        }
        // An empty connectB is a boundary error rather than a data error, since without hard edges
        // nothing can bound a domain.
        if (connectB.empty()) {
            return fail(CM2_BOUNDARY_ERROR, "no closed boundary: there is no hard edge");
        }
        if (connectB.rows() != 2) {
            return fail(CM2_DATA_ERROR, "connectB must have 2 rows, it has " + std::to_string(connectB.rows()));
        }
        for (std::size_t j = 0; j < connectB.cols(); ++j) {
            for (std::size_t r = 0; r < 2; ++r) {
                if (connectB(r, j) >= pos.cols()) {
                    return fail(CM2_DATA_ERROR, "hard edge " + std::to_string(j) + " refers to node " +
                                                    std::to_string(connectB(r, j)) + " but pos has " +
                                                    std::to_string(pos.cols()) + " columns");
                }
            }
        }
        return true;
    }

    // Precondition: pos has at least one column, which checkData ensures before every call.
    double tolerance() const
    {
        const DoubleMat& pos = data_.pos;
        double x0 = pos(0, 0), x1 = x0, y0 = pos(1, 0), y1 = y0;
        for (std::size_t v = 1; v < pos.cols(); ++v) {
            x0 = std::min(x0, pos(0, v));
            x1 = std::max(x1, pos(0, v));
            y0 = std::min(y0, pos(1, v));
            y1 = std::max(y1, pos(1, v));
        }
        // Example: nodes spanning 1000 by 200 give 1e-10 * 1000 = 1e-7. Nodes that all sit at one
        // point give 0.
        return 1e-10 * std::max(x1 - x0, y1 - y0);
    }

    // Triangulates the kept hard nodes and edges over their convex hull and
    // splits it into the domain and the rest. Edges the triangulation could
    // not keep whole are left out; then again is set and the caller repeats.
    bool splitDomain(bool& again)
    {
        again = false;
        const UIntMat& connectB = data_.connectB;
        // A contour that lost a column bounds nothing; merged and split
        // columns keep it closed.
        std::vector<char> broken(static_cast<std::size_t>(contourCount_), 0);
        // A column dropped for any reason other than Merged or Degenerate breaks its contour, for
        // example an Outside or NotConforming column. contours_ is negative for a column on no
        // contour.
        for (std::size_t j = 0; j < connectB.cols(); ++j) {
            if (!realized(j) && entities_.edges[j] != Drop::Merged && entities_.edges[j] != Drop::Degenerate &&
                contours_[j] >= 0) {
                broken[static_cast<std::size_t>(contours_[j])] = 1;
            }
        }

        // Run nodes: the nodes not merged away, then the kept crossing points.
        const std::size_t n = data_.pos.cols();
        // Combined numbering: pos columns are 0..n-1 and crossing k is n+k. The pieces are written
        // in this numbering, and -1 marks nodes merged away and crossings that were not kept.
        runNode_.assign(n + resolution_.crossingKept.size(), -1);
        nodeOfRun_.clear();
        // Run nodes are dense and keep the order of pos. The first nodeOfRun_.size() run nodes map
        // back to pos columns through nodeOfRun_, and the kept crossings follow them.
        for (std::size_t v = 0; v < n; ++v) {
            if (entities_.nodes[v] != Drop::Coincident) {
                runNode_[v] = static_cast<int>(nodeOfRun_.size());
                nodeOfRun_.push_back(static_cast<unsigned>(v));
            }
        }
        std::size_t runCount = nodeOfRun_.size();
        for (std::size_t k = 0; k < resolution_.crossingKept.size(); ++k) {
            if (resolution_.crossingKept[k]) {
                runNode_[n + k] = static_cast<int>(runCount++);
            }
        }

        // One run edge per distinct node pair of the pieces, with the winding
        // of the bounding columns on it.
        struct Piece {
            std::pair<int, int> nodes;
            std::size_t column;
            bool forward;
        };
        std::vector<Piece> pairs;
        bool bounding = false;
        for (std::size_t j = 0; j < connectB.cols(); ++j) {
            if (!realized(j)) {
                continue;
            }
            for (std::size_t k = resolution_.pieceStart[j]; k < resolution_.pieceStart[j + 1]; ++k) {
                const int a = runNode_[resolution_.pieces[2 * k]];
                const int b = runNode_[resolution_.pieces[2 * k + 1]];
                // Each piece is stored with its ends in order; forward tells whether the column
                // runs from the lower run node to the higher one.
                pairs.push_back({{std::min(a, b), std::max(a, b)}, j, a < b});
            }
            // At least one realized column must lie on an unbroken contour, or nothing bounds a
            // domain.
            bounding = bounding || (contours_[j] >= 0 && !broken[static_cast<std::size_t>(contours_[j])]);
        }
        if (!bounding) {
            return fail(CM2_BOUNDARY_ERROR, "no closed boundary: no closed contour of hard edges is left");
        }
        // Run nodes include the kept crossings; with fewer than 3 no triangle can form.
        if (runCount < 3) {
            return fail(CM2_BOUNDARY_ERROR, "no closed boundary: fewer than 3 hard nodes are left");
        }
        // Sorting by node pair brings the pieces of one edge together, with their columns
        // ascending, so each distinct pair becomes exactly one run edge.
        std::sort(pairs.begin(), pairs.end(), [](const Piece& x, const Piece& y) {
            return x.nodes != y.nodes ? x.nodes < y.nodes : x.column < y.column;
        });
        runEdges_.clear();
        columnsOfEdge_.clear();
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const std::size_t j = pairs[k].column;
            if (k == 0 || pairs[k].nodes != pairs[k - 1].nodes) {
                runEdges_.push_back({pairs[k].nodes.first, pairs[k].nodes.second, 0});
                columnsOfEdge_.emplace_back();
            }
            columnsOfEdge_.back().push_back(j);
            // The winding adds +1 for each forward piece and -1 for each backward one, counting
            // only columns of unbroken contours. For example, two such columns over the same pair
            // in opposite directions cancel to 0.
            if (contours_[j] >= 0 && !broken[static_cast<std::size_t>(contours_[j])]) {
                runEdges_.back().winding += pairs[k].forward ? 1 : -1;
            }
        }

        trianglecall::Call call;
        // Points go in run-node order, so the library's point numbers are the same run node
        // numbers the segments use.
        call.points.reserve(2 * runCount);
        for (unsigned v : nodeOfRun_) {
            call.points.push_back(data_.pos(0, v));
            call.points.push_back(data_.pos(1, v));
        }
        for (std::size_t k = 0; k < resolution_.crossingKept.size(); ++k) {
            if (resolution_.crossingKept[k]) {
                call.points.push_back(resolution_.crossings[2 * k]);
                call.points.push_back(resolution_.crossings[2 * k + 1]);
            }
        }
        for (const detail::RunEdge& edge : runEdges_) {
            call.segments.push_back(edge.a);
            call.segments.push_back(edge.b);
        }
        std::string error;
        if (!call.run("pczQn", error)) {
            return fail(CM2_LIBRARY_ERROR, error);
        }
        const detail::EdgeIndex index(static_cast<int>(runCount), runEdges_);
        detail::DomainSplit split;
        detail::splitDomain(triangulationOf(call), runEdges_, index, split);

        // An edge not found whole in the triangulation drops all of its columns as NotConforming.
        // No result is taken from this pass; mesh calls again with those columns left out.
        for (std::size_t k = 0; k < runEdges_.size(); ++k) {
            if (!split.edgeFound[k]) {
                for (std::size_t j : columnsOfEdge_[k]) {
                    entities_.edges[j] = Drop::NotConforming;
                }
                again = true;
            }
        }
        if (again) {
            return true;
        }
        // The run numbering assumes the library's points are exactly the run nodes, so a
        // triangulation with extra points is refused.
        if (static_cast<std::size_t>(call.out.numberofpoints) != runCount) {
            return fail(CM2_INTERNAL_ERROR, "the Triangle library added nodes to the triangulation of the hard nodes");
        }
        if (split.insideCount == 0) {
            return fail(CM2_BOUNDARY_ERROR, "no closed boundary: the closed contours enclose no domain (an outer "
                                            "boundary runs counter-clockwise)");
        }

        // Only run nodes that are pos columns get a node state; crossing points found outside are
        // not listed.
        for (std::size_t i = 0; i < nodeOfRun_.size(); ++i) {
            if (!split.nodeInside[i]) {
                entities_.nodes[nodeOfRun_[i]] = Drop::Outside;
            }
        }
        // runEdgeOut_ runs parallel to runEdges_, and refine leaves the flagged edges out of its
        // segments.
        runEdgeOut_.assign(runEdges_.size(), 0);
        for (std::size_t k = 0; k < runEdges_.size(); ++k) {
            if (!split.edgeInside[k]) {
                runEdgeOut_[k] = 1;
                for (std::size_t j : columnsOfEdge_[k]) {
                    entities_.edges[j] = Drop::Outside;
                }
            }
        }

        // The triangles of the domain, to be refined, and the expected number
        // of triangles for the progress of the refinement.
        runPoints_ = std::move(call.points);
        domainTriangles_.clear();
        domainTriangles_.reserve(3 * static_cast<std::size_t>(split.insideCount));
        expectedTriangles_ = 0.0;
        const detail::Triangulation mesh = triangulationOf(call);
        for (int s = 0; s < mesh.triangleCount; ++s) {
            if (!split.triangleInside[static_cast<std::size_t>(s)]) {
                continue;
            }
            domainTriangles_.insert(domainTriangles_.end(), mesh.triangles + 3 * s, mesh.triangles + 3 * s + 3);
            const double* a = mesh.points + 2 * mesh.triangles[3 * s];
            const double* b = mesh.points + 2 * mesh.triangles[3 * s + 1];
            const double* c = mesh.points + 2 * mesh.triangles[3 * s + 2];
            const double area = 0.5 * std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
            double lo, hi; // the cell's bounds are close enough for an estimate
            sizes_.range((a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0, lo, hi);
            // The geometric mean of the cell's bounds serves as the size. Example: area 10 with lo
            // = hi = 1 counts 10 / 0.433, about 23 triangles. A non-finite h counts the triangle
            // as one.
            const double h = std::sqrt(lo * hi);
            expectedTriangles_ += std::isfinite(h) ? std::max(1.0, area / (kEquilateralArea * h * h)) : 1.0;
        }
        return true;
    }

    // Refines the triangles of the domain and writes the result into the record.
    bool refine()
    {
        const std::size_t inputCount = data_.pos.cols();
        const std::vector<unsigned>& column = nodeOfRun_; // run node -> column of pos

        trianglecall::Call call;
        // The run points and domain triangles are moved in, so each splitDomain result feeds
        // refine only once.
        call.points = std::move(runPoints_);
        call.triangles = std::move(domainTriangles_);
        std::vector<detail::RunEdge> kept;
        std::vector<const std::vector<std::size_t>*> keptColumns;
        // kept and keptColumns run parallel and give the edge numbers of the EdgeIndex built after
        // the call. keptColumns points into columnsOfEdge_, which stays unchanged until refine
        // ends.
        for (std::size_t k = 0; k < runEdges_.size(); ++k) {
            if (runEdgeOut_[k]) {
                continue;
            }
            call.segments.push_back(runEdges_[k].a);
            call.segments.push_back(runEdges_[k].b);
            kept.push_back(runEdges_[k]);
            keptColumns.push_back(&columnsOfEdge_[k]);
        }

        std::string switches = "rpzQYYn";
        if (settings_.min_angle > 0.0) {
            char angle[32];
            // Example: a min_angle of 20 appends q20.
            std::snprintf(angle, sizeof angle, "q%.6g", settings_.min_angle);
            switches += angle;
        }
        // Sizes are followed by the library's suitability test ('u') in one
        // call. Rounds of refinement with per-triangle area bounds ('r' with
        // 'a') reach the same sizes only after two or more rounds, each of
        // which rebuilds the whole mesh: about 1.3 times the time of this whole
        // layer on a town of 1.4 million triangles (see bench/cm2_bench).
        trianglecall::SuitabilityTest test;
        std::size_t calls = 0;
        // Example: 10000 expected triangles give 40000 expected calls, so at call 20480 the report
        // is 0.2 + 0.75 * 0.512, about 0.58.
        const double expectedCalls = 4.0 * std::max(1.0, expectedTriangles_); // measured: 4 to 6 calls
        if (sizes_.hasSizes()) {
            switches += "u";
            test = [&](const double* o, const double* d, const double* a, double area) {
                // Progress goes out only on every 1024th call, which keeps the test cheap; the
                // value stays between 0.2 and 0.95.
                if ((++calls & 1023u) == 0) {
                    progress_.report(0.2 + 0.75 * std::min(1.0, static_cast<double>(calls) / expectedCalls));
                }
                // Once stopped, every triangle is answered as fine, so the library finishes
                // without further splitting. refine then sees the stop through interrupted.
                if (progress_.stopped()) {
                    return false;
                }
                const double x = (o[0] + d[0] + a[0]) / 3.0, y = (o[1] + d[1] + a[1]) / 3.0;
                double lo, hi;
                sizes_.range(x, y, lo, hi);
                // The cell's bounds settle most triangles without a size lookup: at or below the
                // equilateral area of lo a triangle is small enough, and above that of hi it is
                // too big. Example: with lo 1 and hi 2, areas up to 0.433 and above 1.732 are
                // decided here. An area of 1.0 with h = 1.4 exceeds 0.849 and is split.
                if (area <= kEquilateralArea * lo * lo) {
                    return false;
                }
                if (area > kEquilateralArea * hi * hi) {
                    return true;
                }
                const double h = sizes_.at(x, y);
                return area > kEquilateralArea * h * h;
            };
        }
        std::string error;
        if (!call.run(switches, error, test)) {
            return fail(CM2_LIBRARY_ERROR, error);
        }
        if (interrupted()) {
            return false;
        }
        // Where the angle bound left triangles above target_h or far above
        // their size, a round by size alone refines them (see SIZES in
        // TriaMesh.h), on patches around the triangles it splits. The new
        // nodes come after the given ones.
        const std::size_t runTotal = call.points.size() / 2; // the given nodes and the crossing points after them
        // Indexes the kept edges by their run-node ends, so that mesh edges between run nodes can
        // be matched back to them.
        const detail::EdgeIndex index(static_cast<int>(runTotal), kept);
        detail::SizeExcess excess = detail::measureSizes(call.out, sizes_, settings_.target_h);
        // The size round runs only with an angle bound; without one, excess serves only for the
        // oversized list.
        if ((excess.aboveTarget || !excess.farAbove.empty()) && settings_.min_angle > 0.0) {
            const detail::SizeRoundInput round{&sizes_, settings_.target_h, settings_.min_angle,
                                               static_cast<int>(runTotal), &call.segments, &index, tolerance()};
            detail::SizeRoundWork work;
            const bool done = detail::refineBySize(call.out, round, test, excess, work, error);
            // The round's counts are stored before its result is checked, so a failed round
            // reports them too.
            data_.size_round_calls = work.calls;
            data_.size_round_triangles = work.triangles;
            if (!done) {
                return fail(CM2_LIBRARY_ERROR, error);
            }
            if (interrupted()) {
                return false;
            }
        }
        progress_.report(0.95);

        const triangulateio& out = call.out;
        const std::size_t given = column.size(); // nodes that are columns of pos
        // The first runTotal output points must be the input points, unchanged and in the same
        // order, because posColumn maps the first given of them straight to pos columns. The
        // comparison is exact.
        if (out.numberofpoints < static_cast<int>(runTotal)) {
            return fail(CM2_INTERNAL_ERROR, "the Triangle library returned fewer nodes than it was given");
        }
        for (std::size_t i = 0; i < 2 * runTotal; ++i) {
            if (out.pointlist[i] != call.points[i]) {
                return fail(CM2_INTERNAL_ERROR, "the Triangle library moved or reordered the given nodes");
            }
        }
        const std::size_t total = static_cast<std::size_t>(out.numberofpoints);
        const std::size_t triangles = static_cast<std::size_t>(out.numberoftriangles);
        if (triangles == 0) {
            return fail(CM2_BOUNDARY_ERROR, "no closed boundary: the domain holds no triangle");
        }

        // Every given edge must be one edge of the mesh, every given node a corner.
        std::vector<char> found(kept.size(), 0);
        std::vector<char> used(total, 0);
        // Marks every node that some triangle uses and every kept edge that appears as a triangle
        // side. A side is looked up only when both ends are run nodes, because new nodes end no
        // given edge.
        for (std::size_t t = 0; t < triangles; ++t) {
            const int* v = out.trianglelist + 3 * t;
            for (int k = 0; k < 3; ++k) {
                used[static_cast<std::size_t>(v[k])] = 1;
                const int p = v[k], q = v[(k + 1) % 3];
                if (p < static_cast<int>(runTotal) && q < static_cast<int>(runTotal)) {
                    const int which = index.find(p, q);
                    if (which >= 0) {
                        found[static_cast<std::size_t>(which)] = 1;
                    }
                }
            }
        }
        // Only given nodes that are still Kept become Outside. Crossing points, at run numbers
        // from given on, are not checked, and earlier drop reasons are not overwritten.
        for (std::size_t i = 0; i < given; ++i) {
            if (!used[i] && entities_.nodes[column[i]] == Drop::Kept) {
                entities_.nodes[column[i]] = Drop::Outside;
            }
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (!found[k]) {
                for (std::size_t j : *keptColumns[k]) {
                    entities_.edges[j] = Drop::NotConforming;
                }
            }
        }
        // This second strict check catches drops found only here: unused nodes and edges that were
        // not kept whole.
        if (settings_.strict_constraints && anyDropped()) {
            return fail(CM2_CONFLICT_ERROR, "strict constraints: " + describeDrops(entities_));
        }

        // The result: new nodes after the given ones.
        auto posColumn = [&](int i) {
            const std::size_t k = static_cast<std::size_t>(i);
            return k < given ? column[k] : static_cast<unsigned>(inputCount + (k - given));
        };
        data_.pos.resize(2, inputCount + (total - given));
        for (std::size_t i = given; i < total; ++i) {
            const std::size_t c = inputCount + (i - given);
            data_.pos(0, c) = out.pointlist[2 * i];
            data_.pos(1, c) = out.pointlist[2 * i + 1];
        }
        data_.connectM.resize(3, triangles);
        for (std::size_t k = 0; k < 3 * triangles; ++k) {
            data_.connectM.data()[k] = posColumn(out.trianglelist[k]);
        }
        if (settings_.compute_neighbours) {
            data_.neighbours.resize(3, triangles);
            for (std::size_t k = 0; k < 3 * triangles; ++k) {
                const int other = out.neighborlist[k];
                // A side with no neighbour comes back as a negative number and becomes CM2_NONE.
                data_.neighbours.data()[k] = other < 0 ? CM2_NONE : static_cast<unsigned>(other);
            }
        }
        data_.oversized_triangles.clear();
        // Triangle numbers from excess.farAbove, as it stands after the size round if one ran.
        for (const unsigned t : excess.farAbove) {
            data_.oversized_triangles.push_back(t);
        }
        fillHistograms(out);
        listDrops();
        // Drops leave a successful run with a warning and the same summary that a strict run
        // reports as an error.
        if (anyDropped()) {
            data_.warning_code = CM2_HARD_ENTITIES_DROPPED;
            data_.message = describeDrops(entities_);
        }
        return true;
    }

    // Shape quality of every triangle; length over target size of every mesh
    // edge, counted with the triangle of higher number beside it (the target
    // size taken at that triangle's centroid). Both go in triangle order. The
    // sweep keeps no list of edges or centroids: on a big mesh the fresh
    // memory for them costs more than computing them twice.
    void fillHistograms(const triangulateio& out)
    {
        const double* p = out.pointlist;
        const int* tri = out.trianglelist;
        const std::size_t count = static_cast<std::size_t>(out.numberoftriangles);
        const bool sized = sizes_.hasSizes();
        const auto centroid = [&](std::size_t t, double& x, double& y) {
            const double* c[3] = {p + 2 * tri[3 * t], p + 2 * tri[3 * t + 1], p + 2 * tri[3 * t + 2]};
            x = (c[0][0] + c[1][0] + c[2][0]) / 3.0;
            y = (c[0][1] + c[1][1] + c[2][1]) / 3.0;
        };
        // visit(t, length) for every counted edge, in triangle order.
        const auto forEachCountedEdge = [&](const auto& visit) {
            for (std::size_t t = 0; t < count; ++t) {
                for (std::size_t k = 0; k < 3; ++k) {
                    // Side k lies between corners k+1 and k+2, and its neighbour is in slot k. A
                    // side is counted by the higher-numbered of its two triangles, and a boundary
                    // side (negative neighbour) by its only triangle, so each side counts once.
                    if (out.neighborlist[3 * t + k] < static_cast<int>(t)) {
                        const double* a = p + 2 * tri[3 * t + (k + 1) % 3];
                        const double* b = p + 2 * tri[3 * t + (k + 2) % 3];
                        const double dx = b[0] - a[0], dy = b[1] - a[1];
                        visit(t, std::sqrt(dx * dx + dy * dy));
                    }
                }
            }
        };

        for (std::size_t t = 0; t < count; ++t) {
            const double* c[3] = {p + 2 * tri[3 * t], p + 2 * tri[3 * t + 1], p + 2 * tri[3 * t + 2]};
            double squares = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                const double* a = c[(k + 1) % 3];
                const double* b = c[(k + 2) % 3];
                const double dx = b[0] - a[0], dy = b[1] - a[1];
                squares += dx * dx + dy * dy;
            }
            const double area =
                0.5 * ((c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[1][1] - c[0][1]) * (c[2][0] - c[0][0]));
            // Quality is 4 sqrt(3) times the area over the sum of the squared sides. It is 1 for
            // an equilateral triangle (side 1: 4 * 1.732 * 0.433 / 3 = 1.0) and falls toward 0 as
            // the triangle flattens; all-zero sides give 0.
            data_.quality_histogram.insert(squares > 0.0 ? 4.0 * std::sqrt(3.0) * area / squares : 0.0);
        }

        // Without sizes, lengths are divided by the mean counted length, so the histogram centres
        // on 1. With no counted edge the mean is taken as 1.
        if (!sized) {
            double sum = 0.0;
            std::size_t edges = 0;
            forEachCountedEdge([&](std::size_t, double length) {
                sum += length;
                ++edges;
            });
            const double mean = edges == 0 ? 1.0 : sum / static_cast<double>(edges);
            forEachCountedEdge([&](std::size_t, double length) { data_.size_histogram.insert(length / mean); });
            return;
        }

        // Target sizes looked up cell by cell of the size grid (in triangle
        // order the lookups would jump about in memory); within a cell in
        // triangle order.
        std::vector<std::uint32_t> cell(count);
        std::vector<std::size_t> start(sizes_.cellCount() + 1, 0);
        // This is a counting sort. start counts the triangles per cell, the prefix sum gives each
        // cell's first slot, and order lists the triangles cell by cell, ascending within a cell.
        for (std::size_t t = 0; t < count; ++t) {
            double x, y;
            centroid(t, x, y);
            cell[t] = static_cast<std::uint32_t>(sizes_.cellOf(x, y));
            ++start[cell[t] + 1];
        }
        for (std::size_t k = 0; k + 1 < start.size(); ++k) {
            start[k + 1] += start[k];
        }
        std::vector<std::uint32_t> order(count);
        for (std::size_t t = 0; t < count; ++t) {
            order[start[cell[t]]++] = static_cast<std::uint32_t>(t);
        }
        // Frees the cell numbers before target is allocated, which lowers peak memory.
        std::vector<std::uint32_t>().swap(cell);
        std::vector<double> target(count);
        for (const std::uint32_t t : order) {
            double x, y;
            centroid(t, x, y);
            target[t] = sizes_.at(x, y);
        }
        forEachCountedEdge([&](std::size_t t, double length) {
            // Edges whose triangle has no finite target size are left out of the size histogram.
            if (std::isfinite(target[t])) {
                data_.size_histogram.insert(length / target[t]);
            }
        });
    }

    void mesh()
    {
        // Every output is reset first, so a reused record keeps nothing from an earlier run even
        // when a check below fails.
        data_.input_node_count = static_cast<unsigned>(data_.pos.cols());
        data_.size_round_calls = 0;
        data_.size_round_triangles = 0;
        data_.connectM.clear();
        data_.neighbours.clear();
        data_.unenforced_edges.clear();
        data_.unenforced_nodes.clear();
        data_.oversized_triangles.clear();
        data_.quality_histogram.clear();
        data_.size_histogram.clear();
        data_.error_code = CM2_NO_ERROR;
        data_.warning_code = CM2_NO_WARNING;
        data_.message.clear();

        if (!checkSettings() || !checkData()) {
            return;
        }
        // The size field needs the checked pos. An empty text means success; any other text is the
        // error message.
        const std::string why = sizes_.init(settings_.target_h, data_.pos, data_.background_mesh, data_.metrics);
        if (!why.empty()) {
            fail(CM2_BACKGROUND_ERROR, why);
            return;
        }
        progress_.report(0.05);

        // Conflict resolution fills entities_ with a state for each column and node; every later
        // stage updates these states and the drop lists read them.
        resolution_ = detail::resolveConflicts(data_.pos, data_.connectB, tolerance(), entities_);
        if (resolution_.faulted) {
            fail(CM2_INTERNAL_ERROR, "internal error: the crossing of the hard edges " +
                                         std::to_string(resolution_.faultEdges[0]) + " and " +
                                         std::to_string(resolution_.faultEdges[1]) +
                                         " (columns of connectB) did not come out as a finite point");
            return;
        }
        if (!resolution_.clean) {
            char where[96];
            std::snprintf(where, sizeof where, "(%.6g, %.6g)", resolution_.unresolved[0], resolution_.unresolved[1]);
            fail(CM2_CONFLICT_ERROR, std::string("conflicting hard entities near ") + where +
                                         " could not be resolved by merging and splitting");
            return;
        }
        // Contours are found after conflicts are resolved, on the connectB columns, and
        // splitDomain reads them to tell which contours are broken.
        contours_ = detail::findContours(data_.connectB, data_.pos.cols(), contourCount_);
        progress_.report(0.1);
        if (interrupted()) {
            return;
        }
        // This first strict check catches drops from merging and splitting before any
        // triangulation is paid for.
        if (settings_.strict_constraints && anyDropped()) {
            fail(CM2_CONFLICT_ERROR, "strict constraints: " + describeDrops(entities_));
            return;
        }

        bool again = true;
        // Each failed attempt drops more columns as NotConforming. splitDomain runs at most four
        // times before the run gives up.
        for (int attempt = 0; again; ++attempt) {
            if (attempt == 4) {
                fail(CM2_LIBRARY_ERROR, "the triangulation could not keep the hard edges whole");
                return;
            }
            if (!splitDomain(again)) {
                return;
            }
        }
        if (settings_.strict_constraints && anyDropped()) {
            fail(CM2_CONFLICT_ERROR, "strict constraints: " + describeDrops(entities_));
            return;
        }
        progress_.report(0.2);
        if (interrupted()) {
            return;
        }
        // Its result is not needed here, because on failure refine has already set the error
        // through fail.
        refine();
    }

    const mesher::settings_type& settings_;
    mesher::data_type& data_;
    Progress progress_;
    detail::SizeField sizes_;
    // State for each connectB column (edges) and each pos column (nodes): Kept, or the reason it
    // was left out.
    detail::HardEntities entities_;
    // Contour number for each connectB column, negative for none; contourCount_ holds how many
    // contours there are.
    std::vector<int> contours_;
    int contourCount_ = 0;
    detail::Resolution resolution_;
    std::vector<int> runNode_;      // per node (columns of pos, then crossing points): run node or -1
    // Maps each run node that is a pos column to that column.
    std::vector<unsigned> nodeOfRun_;
    std::vector<detail::RunEdge> runEdges_;
    // Parallel to runEdges_: the connectB columns whose pieces make each run edge, in ascending
    // order.
    std::vector<std::vector<std::size_t>> columnsOfEdge_;
    std::vector<char> runEdgeOut_;
    // runPoints_ and domainTriangles_ are handed from splitDomain to refine, which moves them out.
    std::vector<double> runPoints_;
    std::vector<int> domainTriangles_;
    double expectedTriangles_ = 0.0;
};

template <class T>
void writeMatrix(std::ostream& out, const char* name, const dense2D<T>& m)
{
    // Writes a header of name, rows and columns, then one line per column with its rows separated
    // by spaces.
    out << name << ' ' << m.rows() << ' ' << m.cols() << '\n';
    for (std::size_t j = 0; j < m.cols(); ++j) {
        for (std::size_t i = 0; i < m.rows(); ++i) {
            out << (i ? " " : "") << m(i, j);
        }
        out << '\n';
    }
}

template <class T>
void writeVector(std::ostream& out, const char* name, const dense1D<T>& v)
{
    out << name << ' ' << v.size() << '\n';
    for (const T& value : v) {
        out << value << '\n';
    }
}

void writeHistogram(std::ostream& out, const char* name, const misc::histogram& h)
{
    // Writes a header with the bounds, bin count, total and the min, max and mean values, then all
    // bin counts on one line.
    out << name << ' ' << h.lower_bound() << ' ' << h.upper_bound() << ' ' << h.bin_count() << ' ' << h.total()
        << ' ' << h.min_value() << ' ' << h.max_value() << ' ' << h.mean_value() << '\n';
    for (unsigned k = 0; k < h.bin_count(); ++k) {
        out << (k ? " " : "") << h.count(k);
    }
    out << '\n';
}

} // namespace

// Quality spans [0,1] and edge size ratios span [0,2], each in 10 bins.
mesher::data_type::data_type() : quality_histogram(0.0, 1.0, 10), size_histogram(0.0, 2.0, 10) {}

// Unlike the reset at the start of a run, this also empties the inputs: pos, connectB,
// background_mesh and metrics.
void mesher::data_type::clear()
{
    pos.clear();
    connectB.clear();
    connectM.clear();
    background_mesh.clear();
    metrics.clear();
    neighbours.clear();
    unenforced_edges.clear();
    unenforced_nodes.clear();
    oversized_triangles.clear();
    quality_histogram.clear();
    size_histogram.clear();
    input_node_count = 0;
    size_round_calls = 0;
    size_round_triangles = 0;
    error_code = CM2_NO_ERROR;
    warning_code = CM2_NO_WARNING;
    message.clear();
}

bool mesher::data_type::save(const std::string& file, unsigned precision) const
{
    std::ofstream out(file);
    if (!out) {
        return false;
    }
    // A precision of 0 is raised to 1 digit.
    out << std::setprecision(static_cast<int>(std::max(1u, precision)));
    out << "cm2 triamesh data\n";
    writeMatrix(out, "pos", pos);
    writeMatrix(out, "connectB", connectB);
    writeMatrix(out, "connectM", connectM);
    writeMatrix(out, "background_mesh", background_mesh);
    writeVector(out, "metrics", metrics);
    writeMatrix(out, "neighbours", neighbours);
    writeVector(out, "unenforced_edges", unenforced_edges);
    writeVector(out, "unenforced_nodes", unenforced_nodes);
    writeVector(out, "oversized_triangles", oversized_triangles);
    writeHistogram(out, "quality_histogram", quality_histogram);
    writeHistogram(out, "size_histogram", size_histogram);
    out << "input_node_count " << input_node_count << '\n';
    out << "error_code " << error_code << '\n';
    out << "warning_code " << warning_code << '\n';
    out << "message " << message << '\n';
    // Closing flushes the file, so a write error shows up in fail() afterwards. size_round_calls
    // and size_round_triangles are not written.
    out.close();
    return !out.fail();
}

void mesher::data_type::print_info(display_handler_type handler, void* pass_thru) const
{
    if (handler == nullptr) {
        return;
    }
    auto line = [&](const std::string& text) { handler(pass_thru, 1, (text + "\n").c_str()); };
    char buffer[160];
    const std::size_t nodes = pos.cols();
    // given is capped at the node count, so nodes - given cannot wrap around when the record was
    // changed after the run.
    const std::size_t given = std::min<std::size_t>(input_node_count, nodes);
    line("Triangle mesher (cm2 layer)");
    std::snprintf(buffer, sizeof buffer, "  Nodes            : %zu (%zu given, %zu new)", nodes, given, nodes - given);
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "  Hard edges       : %zu", connectB.cols());
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "  Triangles        : %zu", connectM.cols());
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "  Unenforced edges : %zu", unenforced_edges.size());
    line(buffer);
    std::snprintf(buffer, sizeof buffer, "  Unenforced nodes : %zu", unenforced_nodes.size());
    line(buffer);
    if (!oversized_triangles.empty()) {
        std::snprintf(buffer, sizeof buffer,
                      "  Oversized        : %zu triangles more than twice the area of their size",
                      oversized_triangles.size());
        line(buffer);
    }
    std::snprintf(buffer, sizeof buffer, "  Shape quality    : min %.3f  mean %.3f", quality_histogram.min_value(),
                  quality_histogram.mean_value());
    line(buffer);
    // The histogram text goes out as it is, with no newline added.
    handler(pass_thru, 1, quality_histogram.text().c_str());
    std::snprintf(buffer, sizeof buffer, "  Edge size ratio  : min %.3f  mean %.3f  max %.3f",
                  size_histogram.min_value(), size_histogram.mean_value(), size_histogram.max_value());
    line(buffer);
    handler(pass_thru, 1, size_histogram.text().c_str());
    // The warning line and the error line print the same message text.
    if (warning_code != CM2_NO_WARNING) {
        line("  Warning " + std::to_string(warning_code) + ": " + message);
    }
    if (error_code != CM2_NO_ERROR) {
        line("  Error " + std::to_string(error_code) + ": " + message);
    }
}

int mesher::run(data_type& data) const
{
    // A fresh Run is built for each call, so no state carries over between runs; the result is
    // also left in data.error_code.
    Run(settings, data).execute();
    return data.error_code;
}

} // namespace triamesh
} // namespace cm2
