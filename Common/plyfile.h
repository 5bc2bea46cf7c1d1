#pragma once
// Writing files of the PLY polygon file format (ASCII encoding).
//
// A PlyFile describes the elements of the file in order, each with an item
// count and typed properties. The caller describes where each property lies
// in its own record (offset and internal type); emit_element_ply reads the
// values from such a record and writes them in the property's external type.
//
//   auto ply = open_output_ply("mesh", 2, names, PLY_ASCII);  // creates mesh.ply
//   element_count_ply(*ply, "vertex", n);
//   ply_describe_property(*ply, "vertex", xProperty);
//   ...
//   ply_header_complete(*ply);
//   put_element_setup_ply(*ply, "vertex");
//   emit_element_ply(*ply, &record);                            // n times
//   close_ply(*ply);
//
// The routines never end the process: a name or type the descriptor does not
// know is reported on standard error and the routine returns -1.

#include "Common/TextOutput.h"

#include <memory>
#include <string>
#include <vector>

// Type codes; the header names are "int8", "int16", "int32", "uint8",
// "uint16", "uint32", "float32", "float64".
enum PlyTypeCode {
    PLY_INT8 = 1,
    PLY_INT16 = 2,
    PLY_INT32 = 3,
    PLY_UINT8 = 4,
    PLY_UINT16 = 5,
    PLY_UINT32 = 6,
    PLY_FLOAT32 = 7,
    PLY_FLOAT64 = 8
};

// Encodings. Only the ASCII encoding is written.
constexpr int PLY_ASCII = 1;
constexpr int PLY_BINARY_BE = 2;
constexpr int PLY_BINARY_LE = 3;

// Property kinds.
constexpr int PLY_SCALAR = 0;
constexpr int PLY_LIST = 1;
constexpr int PLY_STRING = 2;

struct PlyProperty {
    std::string name;
    int external_type = 0;  // type written to the file
    int internal_type = 0;  // type of the value in the caller's record
    int offset = 0;         // position of the value in the record; for a list the
                            // position of a pointer to the items, for a string of a char pointer
    int is_list = PLY_SCALAR;
    int count_external = 0; // list only: type of the item count in the file
    int count_internal = 0; // list only: type of the item count in the record
    int count_offset = 0;   // list only: position of the item count in the record
};

struct PlyElement {
    std::string name;
    int num = 0;                      // item count
    std::vector<PlyProperty> props;   // in declaration order
};

struct PlyFile {
    TextOutputFile file;
    int file_type = PLY_ASCII;
    std::vector<PlyElement> elems;
    std::vector<std::string> comments;
    std::vector<std::string> obj_info;
    int which_elem = -1;              // the element whose items are written next
};

// The name of the file written for filename: ".ply" appended unless its last
// four characters are exactly ".ply".
std::string ply_file_name(const std::string& filename);

// The file is named by ply_file_name. Null (after a message on standard error) when the file
// cannot be created or the encoding is not ASCII.
std::unique_ptr<PlyFile> open_output_ply(const std::string& filename, int nelems, const char* const* elem_names,
                                         int file_type);

// Each returns 0, or -1 after a message on standard error.
int element_count_ply(PlyFile& plyfile, const std::string& elem_name, int nelems);
int ply_describe_property(PlyFile& plyfile, const std::string& elem_name, const PlyProperty& prop);
int ply_header_complete(PlyFile& plyfile);
int put_element_setup_ply(PlyFile& plyfile, const std::string& elem_name);
int emit_element_ply(PlyFile& plyfile, const void* elem_ptr);
// The position of an element in the descriptor; -1 when it has none of that name.
int find_element_ply(const PlyFile& plyfile, const std::string& elem_name);
// Appends one item of element elem (a position), as emit_element_ply writes
// it with its line end, to out instead of the file: items can so be
// formatted apart, on several threads, and written in order with
// write_formatted_ply. 0, or -1 after a message on standard error.
int format_element_ply(const PlyFile& plyfile, int elem, TextBuffer& out, const void* elem_ptr);
// Writes items formatted by format_element_ply.
void write_formatted_ply(PlyFile& plyfile, const TextBuffer& items);

// Writes what is buffered and closes the file; true when every byte reached it.
bool close_ply(PlyFile& plyfile);

// The header name of a type code; empty for an unknown code.
std::string ply_type_name(int code);
