#pragma once
// The points where water passes between the sewer network and the surface:
// every manhole and every inlet of the sewer description becomes an
// ExchangeNode. The build keeps them in two lists, manholes and inlets, in
// the order of the sewer description.

#include "Common/Point2D.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ExchangeNode {
    std::string name;
    Point2D position{0.0, 0.0};  // input coordinates; mesh coordinates after ExchangeNodeLists::translate
    float surfaceArea = 0.0f;    // size
    float inflowCapacity = 0.0f; // qmaxtosewer
    float elevation = 0.0f;      // a manhole's elevsurface; 9999.99 for an inlet
    // (triangle index, triangle area) of the mesh triangles the node drains,
    // in ascending triangle order; empty while the node is not located.
    std::vector<std::pair<std::int32_t, float>> triangles;
    std::string manholeName;     // inlets: the manhole the inlet belongs to ("_" none given)
};

struct ExchangeNodeLists {
    std::vector<ExchangeNode> manholes;  // written to SEWER-SURF_NODES.dat
    std::vector<ExchangeNode> inlets;    // written to SURF-SEWER_NODES.dat

    // Subtracts origin + shift from the position of every node of both lists.
    void translate(Point2D origin, Point2D shift);
    void clear();
};
