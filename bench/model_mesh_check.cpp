// model_mesh_check: the quality of the mesh a model directory holds, read
// from its written files (X.dat, TRIMOD1.dat, TRIMOD2.dat).
//
//   model_mesh_check <model folder> <area limit>
//
// Prints the triangles, the edges without an input segment whose flip would
// raise the smallest angle of their two triangles by more than a degree, the
// largest triangle, the triangles above the limit and how many of those the
// mesher could have split (circumcentre neither beyond an input segment nor
// in the lens of one), and the shortest edge.

#include "support/WrittenMeshQuality.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: model_mesh_check <model folder> <area limit>\n");
        return 2;
    }
    try {
        const meshquality::WrittenMesh mesh = meshquality::readModel(argv[1]);
        const double limit = std::atof(argv[2]);
        const meshquality::Quality q = meshquality::measure(mesh, limit);
        std::printf("triangles %zu, flip-improvable edges %zu", q.triangles, q.improvableEdges);
        if (q.improvableEdges > 0)
            std::printf(" (worst %.1f -> %.1f degrees)", q.worstBefore, q.worstAfter);
        std::printf(", largest %.2f m2 (limit %g), above the limit %zu, unexplained %zu", q.largestArea, limit,
                    q.aboveLimit, q.unexplained);
        if (q.unexplained > 0)
            std::printf(" (largest %.2f m2)", q.largestUnexplained);
        std::printf(", shortest edge %.3g m\n", q.closestNodes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "model_mesh_check: %s\n", e.what());
        return 1;
    }
}
