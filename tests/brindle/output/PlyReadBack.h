#pragma once
// Reads a PLY file back with an independent reader, the Open Asset Import
// Library's command-line tool (Debian package assimp-utils): its raw import
// dumped as XML gives the vertex positions, colours and faces as it read them.

#include "support/EndToEnd.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace plyback {

struct Mesh {
    std::vector<double> positions;  // x, y, z per vertex
    std::vector<double> colours;    // r, g, b, a per vertex, 0..1
    std::vector<std::vector<int>> faces;
};

inline std::vector<double> numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> values;
    double v;
    while (in >> v) values.push_back(v);
    return values;
}

// Reads file; on failure adds a test failure and returns an empty mesh.
inline Mesh read(const e2e::fs::path& file, const e2e::fs::path& workDir)
{
    Mesh mesh;
    const e2e::fs::path dump = workDir / "assimp-dump.xml";
    const e2e::RunResult r = e2e::run("/usr/bin/assimp", {"dump", file.string(), dump.string()}, workDir);
    if (r.exitCode != 0) {
        ADD_FAILURE() << "assimp dump failed (is assimp-utils installed? scripts/setup.sh installs it):\n"
                      << r.out << r.err;
        return mesh;
    }
    pugi::xml_document doc;
    if (!doc.load_file(dump.string().c_str())) {
        ADD_FAILURE() << "assimp's dump is not XML";
        return mesh;
    }
    const pugi::xml_node m = doc.child("ASSIMP").child("Scene").child("MeshList").child("Mesh");
    mesh.positions = numbers(m.child("Positions").text().get());
    mesh.colours = numbers(m.child("Colors").text().get());
    for (pugi::xml_node f = m.child("FaceList").child("Face"); f; f = f.next_sibling("Face")) {
        std::vector<int> face;
        for (const double v : numbers(f.text().get())) face.push_back(static_cast<int>(v));
        mesh.faces.push_back(face);
    }
    return mesh;
}

} // namespace plyback
