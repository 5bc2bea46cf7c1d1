#pragma once
// Display polygons of the mesh: every triangle is joined to the triangles that
// its display-merge links name. This stage joins none.

class TriangleNet;

// Sets every display-merge link of every triangle to -1, so that each
// triangle is a display polygon of its own.
void decimateForDisplay(TriangleNet& net);
