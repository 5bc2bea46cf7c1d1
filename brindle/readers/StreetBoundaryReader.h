#pragma once
// The optional street-boundary file "strasse.boundary" in the working
// directory: closed outlines along which the mesh processing computes water
// depths in the streets.
//
// Format (numbers separated by any white space): the number of polygons, then
// per polygon its number of points followed by x and y of every point.

#include <vector>

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

// Appends every outline as a polygon of type 8 whose ring indexes new nodes
// at the points minus offset. Returns 1 when there is no such file (lists
// untouched, nothing reported); 2 when something that is no regular file
// stands in its place (a FIFO, a folder), or the file is there but cannot be
// opened or read (reported with the system's reason; lists untouched, or
// holding the polygons read before a read error); else 0.
// Reading stops at the first item that cannot be read: the polygons read
// completely before it are kept and a warning names the file and the polygon.
// Memory that runs out is thrown as InputOutOfMemory for the file.
int readStreetBoundaries(std::vector<PolygonNode>& nodes, std::vector<Polygon>& polygons, Point2D offset);
