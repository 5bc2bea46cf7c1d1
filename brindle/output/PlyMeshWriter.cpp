/*
 * Writes a coloured triangle mesh to an ASCII PLY file through the plyfile routines. The
 * constructor opens the file and describes the vertex and face elements by the byte offsets of two
 * local record layouts. It then completes the header and selects vertex output. Vertices are
 * emitted one at a time or as preformatted text, and the first triangle call switches the file to
 * faces once, so all vertices must come before any face. The format methods only read the element
 * descriptions and fill the caller's buffer. close stores its result, so repeated calls return the
 * same code.
 */
#include "brindle/output/PlyMeshWriter.h"

#include <cstddef>
#include <cstdint>

namespace {

// Memory layout the vertex properties are described against: the plyfile routines read each field
// at its offsetof position, so the field types must match the PLY_FLOAT32 and PLY_UINT8 types
// given in the constructor.
struct VertexRecord {
    float x;
    float y;
    float z;
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};

// Face layout: the intensity scalar, then a list whose uint8 count is read from count and whose
// int32 entries are read through the indices pointer, which must stay valid until the emit or
// format call returns.
struct FaceRecord {
    unsigned char intensity;
    unsigned char count;
    const std::int32_t* indices;
};

// Builds a non-list property whose stored type and file type are the same, so no conversion
// happens between record and file.
PlyProperty scalar(const char* name, int type, std::size_t offset)
{
    PlyProperty p;
    p.name = name;
    p.external_type = type;
    p.internal_type = type;
    p.offset = static_cast<int>(offset);
    p.is_list = PLY_SCALAR;
    return p;
}

} // namespace

PlyMeshWriter::PlyMeshWriter(std::string name, int vertexCount, int faceCount)
{
    fileName = ply_file_name(name);
    const char* const elements[] = {"vertex", "face"};
    // A null result leaves ply empty, and every other method then returns early without writing.
    ply = open_output_ply(name, 2, elements, PLY_ASCII);
    if (!ply) {
        return;
    }
    // The counts go into the header, so exactly this many vertices and faces must follow.
    element_count_ply(*ply, "vertex", vertexCount);
    ply_describe_property(*ply, "vertex", scalar("x", PLY_FLOAT32, offsetof(VertexRecord, x)));
    ply_describe_property(*ply, "vertex", scalar("y", PLY_FLOAT32, offsetof(VertexRecord, y)));
    ply_describe_property(*ply, "vertex", scalar("z", PLY_FLOAT32, offsetof(VertexRecord, z)));
    ply_describe_property(*ply, "vertex", scalar("red", PLY_UINT8, offsetof(VertexRecord, red)));
    ply_describe_property(*ply, "vertex", scalar("green", PLY_UINT8, offsetof(VertexRecord, green)));
    ply_describe_property(*ply, "vertex", scalar("blue", PLY_UINT8, offsetof(VertexRecord, blue)));
    element_count_ply(*ply, "face", faceCount);
    ply_describe_property(*ply, "face", scalar("intensity", PLY_UINT8, offsetof(FaceRecord, intensity)));
    // The list's uint8 count and its int32 entries both come from the same FaceRecord.
    PlyProperty indices;
    indices.name = "vertex_indices";
    indices.external_type = PLY_INT32;
    indices.internal_type = PLY_INT32;
    indices.offset = static_cast<int>(offsetof(FaceRecord, indices));
    indices.is_list = PLY_LIST;
    indices.count_external = PLY_UINT8;
    indices.count_internal = PLY_UINT8;
    indices.count_offset = static_cast<int>(offsetof(FaceRecord, count));
    ply_describe_property(*ply, "face", indices);
    ply_header_complete(*ply);
    // Vertex output is selected here, so addVertex and writeVertices need no setup; faces are
    // selected on the first triangle call.
    put_element_setup_ply(*ply, "vertex");
    // Element numbers are cached for format_element_ply, which lets the const format methods run
    // without selecting an element.
    vertexElement = find_element_ply(*ply, "vertex");
    faceElement = find_element_ply(*ply, "face");
}

void PlyMeshWriter::addVertex(double x, double y, double z, unsigned char red, unsigned char green,
                              unsigned char blue)
{
    if (!ply || closed) {
        return;
    }
    // Coordinates are narrowed to float to match the float32 properties.
    const VertexRecord v{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), red, green, blue};
    emit_element_ply(*ply, &v);
}

void PlyMeshWriter::addTriangle(int a, int b, int c)
{
    if (!ply || closed) {
        return;
    }
    // The switch to faces happens once; vertices added after this point would land in the face
    // section.
    if (!faceSelected) {
        put_element_setup_ply(*ply, "face");
        faceSelected = true;
    }
    const std::int32_t indices[3] = {a, b, c};
    // Intensity is fixed at 128 and the count at 3; the stack array indices is used only within
    // emit_element_ply.
    const FaceRecord f{128, 3, indices};
    emit_element_ply(*ply, &f);
}

void PlyMeshWriter::formatVertex(TextBuffer& out, double x, double y, double z, unsigned char red,
                                 unsigned char green, unsigned char blue) const
{
    // Only ply is checked, not closed, because formatting writes to out and not to the file.
    if (!ply) {
        return;
    }
    const VertexRecord v{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), red, green, blue};
    format_element_ply(*ply, vertexElement, out, &v);
}

void PlyMeshWriter::formatTriangle(TextBuffer& out, int a, int b, int c) const
{
    if (!ply) {
        return;
    }
    const std::int32_t indices[3] = {a, b, c};
    const FaceRecord f{128, 3, indices};
    format_element_ply(*ply, faceElement, out, &f);
}

void PlyMeshWriter::writeVertices(const TextBuffer& items)
{
    if (!ply || closed) {
        return;
    }
    write_formatted_ply(*ply, items);
}

void PlyMeshWriter::writeTriangles(const TextBuffer& items)
{
    if (!ply || closed) {
        return;
    }
    if (!faceSelected) {
        put_element_setup_ply(*ply, "face");
        faceSelected = true;
    }
    write_formatted_ply(*ply, items);
}

int PlyMeshWriter::close()
{
    if (!ply) {
        return 1;
    }
    // close_ply runs once; later calls return the stored 0 or 1.
    if (!closed) {
        closed = true;
        closeResult = close_ply(*ply) ? 0 : 1;
    }
    return closeResult;
}
