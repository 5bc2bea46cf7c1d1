#pragma once
// The pairs of one cell of the crossing search, worked through with the
// result of the plain double loop (every pair i < j, i outer, j inner, each
// met and handled as it then stands) but without visiting every pair where
// many entries of the cell lie on segments of the same shape, as the copies
// of one outline do.
//
// The meeting of two segments depends on their end points alone, and what is
// done about it on their end nodes besides. The entries after i are kept in
// groups of one shape, each with its members by start node and by end node.
// For entry i, one member of a group tells how i meets all of them: not at
// all; as a meeting that always changes something (a new node, a queued
// node); or as a common end whose outcome depends on one end node of the
// member: a node of i's segment is only kept (flags) where the member holds
// the node of i at that end, and something changes where it holds another.
// The pairs that change something are visited one by one, in order, as the
// plain loop would; between two of them nothing changes, so the kept nodes of
// the pairs in between get their flags group by group. A visit that redirects
// a ring entry moves the entries of the changed segments to their new group.
// Where the entries after i fall into nearly as many groups as there are
// entries, i is worked through pair by pair.

#include "Common/PolygonNode.h"
#include "brindle/preparation/PolygonRepair.h"

#include <utility>
#include <vector>

struct AidGrid;
class MeetingHandler;
class PolygonFileReader;

// entries: the (polygon index, segment index) entries of the cell, in order.
// With PairScan::everyPair, or with the handler's debug lines on, every pair
// is visited. The handler's segmentChanged is used while the cell is worked
// through.
void scanCrossingCell(MeetingHandler& handler, const PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                      AidGrid& grid, int cell, const std::vector<std::pair<int, int>>& entries, PairScan scan);
