/*
 * Prints a progress banner, then sets every display-merge link of the listed triangles to -1, so
 * that no triangle is joined to another.
 */
#include "brindle/mesh/Decimation.h"

#include "brindle/mesh/TriangleNet.h"

#include <iostream>

void decimateForDisplay(TriangleNet& net)
{
    std::cout << std::endl;
    std::cout << "decimate triangular net for displaying purpose!" << std::endl;
    std::cout << " ... " << std::endl;
    // Entries past listedTriangleCount() keep their links.
    const std::int32_t count = net.listedTriangleCount();
    for (std::int32_t t = 0; t < count; ++t) {
        MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            tri.mergeNode[k] = -1;
            tri.mergeEdge[k] = -1;
            tri.mergeTriangle[k] = -1;
        }
        tri.mergeTarget = -1;
    }
}
