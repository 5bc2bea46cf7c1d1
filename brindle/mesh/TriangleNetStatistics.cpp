/*
 * Reports the mesh's area statistics on standard output and lists its small triangles to a file.
 * writeStatistics only reads the counts, areas and smallest triangle that the net already holds;
 * it computes none of them itself.
 */
#include "brindle/mesh/TriangleNet.h"
#include "brindle/output/ModelFileNames.h"

#include "brindle/mesh/MeshPassSupport.h"

#include <iostream>

int TriangleNet::writeStatistics() const
{
    // Only triangles covered by both the count and the list are scanned, so a triangleCount larger
    // than triangleList cannot read past its end.
    const std::int32_t count = listedTriangleCount();
    std::cout.precision(12);
    std::cout << std::endl;
    std::cout << "average size of triangles= " << averageArea << " units" << std::endl;
    std::cout << "number of triangles= " << triangleCount << std::endl;
    std::cout << "total area size= " << totalArea << " units" << std::endl;
    std::cout << "size of smallest triangle= " << static_cast<double>(smallestArea) << " units" << std::endl;
    // A mesh without triangles has no smallest triangle to locate.
    if (smallestTriangle >= 0 && smallestTriangle < count) {
        // Centroids are relative to origin; adding it prints the place in model coordinates.
        const Point2D at = triangleList[static_cast<std::size_t>(smallestTriangle)].centroidPoint + origin;
        std::cout << "        at " << at.x << " " << at.y << std::endl;
    }
    std::cout.precision(6);

    const std::string path = outputDirectory + "/" + modelfile::tinyTriangles;
    outputfiles::OutputFileStream file;
    if (meshpass::openDebugFile(file, path) != 0)
        return 1;
    file.precision(12);
    std::cout << "output information on small triangles to the file " << modelfile::tinyTriangles << std::endl;
    // With a smallest area of 2.0, every triangle of area up to 6.0 is listed, the smallest one
    // included.
    const double limit = 3.0 * static_cast<double>(smallestArea);
    for (std::int32_t t = 0; t < count; ++t) {
        const MeshTriangle& tri = triangleList[static_cast<std::size_t>(t)];
        if (limit >= static_cast<double>(tri.area)) {
            const Point2D at = tri.centroidPoint + origin;
            file << at.x << " " << at.y << "        " << static_cast<double>(tri.area) << "\n";
        }
    }
    // The result of closing the file becomes the return value.
    return meshpass::closeDebugFile(file, path);
}
