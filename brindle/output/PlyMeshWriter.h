#pragma once
// Writes a coloured triangle mesh as an ASCII PLY file: one "vertex" item per
// node (x, y, z as float32, red, green, blue as uint8) and one "face" item per
// triangle (intensity 128 and the three vertex indices). All vertices come
// first, then all faces; the counts given to the constructor must match the
// calls that follow.

#include "Common/plyfile.h"

#include <memory>
#include <string>

class PlyMeshWriter {
public:
    // Opens the file (".ply" is appended unless the name ends in it) and writes
    // the header. When the file cannot be created the writer writes nothing.
    PlyMeshWriter(std::string fileName, int vertexCount, int faceCount);

    void addVertex(double x, double y, double z, unsigned char red, unsigned char green, unsigned char blue);
    void addTriangle(int a, int b, int c);

    // The same items formatted into a buffer of the caller's (whole lines,
    // safe on several threads at once), then written in order: all vertices
    // first, then the faces.
    void formatVertex(TextBuffer& out, double x, double y, double z, unsigned char red, unsigned char green,
                      unsigned char blue) const;
    void formatTriangle(TextBuffer& out, int a, int b, int c) const;
    void writeVertices(const TextBuffer& items);
    void writeTriangles(const TextBuffer& items);

    // Closes the file: 0 when it was created and every byte reached it,
    // otherwise 1. Nothing is reported here; the caller names the file.
    int close();

    bool isOpen() const { return ply != nullptr; }
    // The name of the file, with its ".ply" ending.
    const std::string& path() const { return fileName; }

private:
    std::unique_ptr<PlyFile> ply;
    std::string fileName;
    int vertexElement = -1;
    int faceElement = -1;
    bool faceSelected = false;
    bool closed = false;
    int closeResult = 0;
};
