/*
 * Writes PLY files in the ASCII encoding from a PlyFile descriptor that lists elements and their
 * typed properties. The calls must come in order: open_output_ply, then element counts and
 * property descriptions, then ply_header_complete. After that, put_element_setup_ply selects an
 * element before emit_element_ply writes each of its items, and close_ply ends the file. For each
 * item, every property is read from the caller's record at its offset, widened into a StoredItem,
 * and printed in its external type. format_element_ply produces the same text into any buffer, so
 * items can be passed to write_formatted_ply later.
 */
#include "Common/plyfile.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Both tables are indexed by type code, and entry 0 matches no valid code: code 1 gives "int8" and
// 1 byte, code 8 gives "float64" and 8 bytes.
const char* const typeNames[] = {"invalid", "int8", "int16", "int32", "uint8", "uint16", "uint32", "float32", "float64"};
const int typeSizes[] = {0, 1, 2, 4, 1, 2, 4, 4, 8};

bool validType(int code)
{
    // Only codes 1 to 8 pass, which keeps every table lookup within the nine entries.
    return code >= PLY_INT8 && code <= PLY_FLOAT64;
}

// Linear search that returns the first element with that name, so a duplicate name is never
// reached; returns -1 when there is no match.
int findElement(const PlyFile& plyfile, const std::string& name)
{
    for (std::size_t i = 0; i < plyfile.elems.size(); ++i) {
        if (plyfile.elems[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A stored value in the three forms the writers need.
struct StoredItem {
    int intValue = 0;
    unsigned uintValue = 0;
    double doubleValue = 0.0;
};

// Values in [INT_MIN, 2^31) are truncated toward zero, so 3.9 gives 3 and -3.9 gives -3. Larger
// values and NaN fail both comparisons and give INT_MIN.
int toInt(double d)
{
    // The value the processor gives for a conversion out of range.
    return (d >= static_cast<double>(INT_MIN) && d < 2147483648.0) ? static_cast<int>(d) : INT_MIN;
}

unsigned toUnsigned(double d)
{
    // Values in [0, 2^32) are truncated. Anything else takes toInt's result as unsigned, so -1.5
    // gives -1 and then 4294967295.
    if (d >= 0.0 && d < 4294967296.0) {
        return static_cast<unsigned>(d);
    }
    return static_cast<unsigned>(toInt(d));
}

template <typename T>
T load(const unsigned char* p)
{
    // memcpy reads from any byte offset in the record without needing alignment.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads one value of the internal type at p; false for an unknown type.
bool getStoredItem(const unsigned char* p, int type, StoredItem& item)
{
    switch (type) {
    case PLY_INT8: item.intValue = load<std::int8_t>(p); break;
    case PLY_INT16: item.intValue = load<std::int16_t>(p); break;
    case PLY_INT32: item.intValue = load<std::int32_t>(p); break;
    case PLY_UINT8: item.uintValue = load<std::uint8_t>(p); break;
    case PLY_UINT16: item.uintValue = load<std::uint16_t>(p); break;
    case PLY_UINT32: item.uintValue = load<std::uint32_t>(p); break;
    case PLY_FLOAT32: item.doubleValue = load<float>(p); break;
    case PLY_FLOAT64: item.doubleValue = load<double>(p); break;
    default:
        std::fprintf(stderr, "get_stored_item: bad type = %d\n", type);
        return false;
    }
    // Relies on the code order: 1 to 3 are signed, 4 to 6 unsigned, 7 and 8 floating. All three
    // forms are filled so that any external type finds its value; int16 -5 gives uintValue
    // 4294967291 and doubleValue -5.0.
    if (type <= PLY_INT32) {
        item.uintValue = static_cast<unsigned>(item.intValue);
        item.doubleValue = item.intValue;
    } else if (type <= PLY_UINT32) {
        item.intValue = static_cast<int>(item.uintValue);
        item.doubleValue = item.uintValue;
    } else {
        item.intValue = toInt(item.doubleValue);
        item.uintValue = toUnsigned(item.doubleValue);
    }
    return true;
}

// One value in ASCII: signed "%d ", unsigned "%u ", floating "%8.4f ".
bool writeAsciiItem(TextBuffer& out, const StoredItem& item, int type)
{
    switch (type) {
    case PLY_INT8:
    case PLY_INT16:
    case PLY_INT32:
        out.appendInt(item.intValue);
        break;
    case PLY_UINT8:
    case PLY_UINT16:
    case PLY_UINT32:
        out.appendUnsigned(item.uintValue);
        break;
    case PLY_FLOAT32:
    case PLY_FLOAT64:
        out.appendFixed(item.doubleValue, 4, 8);
        break;
    default:
        std::fprintf(stderr, "write_ascii_item: bad type = %d\n", type);
        return false;
    }
    // Every value, including the last one on a line, is followed by a space; format_element_ply
    // adds the line end.
    out.appendChar(' ');
    return true;
}

} // namespace

std::string ply_type_name(int code)
{
    return validType(code) ? typeNames[code] : std::string();
}

std::string ply_file_name(const std::string& filename)
{
    // The suffix test is case-sensitive, so "mesh.PLY" becomes "mesh.PLY.ply"; names shorter than
    // four characters always get ".ply".
    if (filename.size() < 4 || filename.compare(filename.size() - 4, 4, ".ply") != 0) {
        return filename + ".ply";
    }
    return filename;
}

std::unique_ptr<PlyFile> open_output_ply(const std::string& filename, int nelems, const char* const* elem_names,
                                         int file_type)
{
    // The encoding is checked before the descriptor is allocated or any file is created.
    if (file_type != PLY_ASCII) {
        std::fprintf(stderr, "open_output_ply: only the ASCII encoding is written, not file type %d\n", file_type);
        return nullptr;
    }
    const std::string name = ply_file_name(filename);
    std::unique_ptr<PlyFile> ply(new PlyFile());
    ply->file_type = file_type;
    for (int i = 0; i < nelems; ++i) {
        PlyElement e;
        // elem_names must hold at least nelems entries. This order is the header order and also
        // the position that which_elem and find_element_ply use; each element starts with count 0
        // and no properties.
        e.name = elem_names[i];
        ply->elems.push_back(e);
    }
    // The file is opened last; when opening fails, the unique_ptr discards the descriptor.
    if (!ply->file.open(name)) {
        return nullptr;
    }
    return ply;
}

int element_count_ply(PlyFile& plyfile, const std::string& elem_name, int nelems)
{
    const int i = findElement(plyfile, elem_name);
    if (i < 0) {
        std::fprintf(stderr, "element_count_ply: can't find element '%s'\n", elem_name.c_str());
        return -1;
    }
    // The count must be set before ply_header_complete, which writes num into the header.
    plyfile.elems[static_cast<std::size_t>(i)].num = nelems;
    return 0;
}

int ply_describe_property(PlyFile& plyfile, const std::string& elem_name, const PlyProperty& prop)
{
    const int i = findElement(plyfile, elem_name);
    if (i < 0) {
        std::fprintf(stderr, "ply_describe_property: can't find element '%s'\n", elem_name.c_str());
        return -1;
    }
    // Properties are kept in call order, and both the header and every item use that order;
    // calling twice with the same property adds a second copy.
    plyfile.elems[static_cast<std::size_t>(i)].props.push_back(prop);
    return 0;
}

int ply_header_complete(PlyFile& plyfile)
{
    if (plyfile.file_type != PLY_ASCII) {
        std::fprintf(stderr, "ply_header_complete: bad file type = %d\n", plyfile.file_type);
        return -1;
    }
    TextBuffer& out = plyfile.file.buffer();
    // comments and obj_info must be filled before this call, because they appear only here.
    out.append("ply\n");
    out.append("format ascii 1.0\n");
    for (const std::string& c : plyfile.comments) {
        out.append("comment " + c + "\n");
    }
    for (const std::string& o : plyfile.obj_info) {
        out.append("obj_info " + o + "\n");
    }
    for (const PlyElement& e : plyfile.elems) {
        out.append("element " + e.name + " ");
        out.appendInt(e.num);
        out.appendChar('\n');
        for (const PlyProperty& p : e.props) {
            // The count type comes first, then the item type, for example "property list uint8
            // int32 vertex_indices".
            if (p.is_list == PLY_LIST) {
                out.append("property list " + ply_type_name(p.count_external) + " " + ply_type_name(p.external_type) +
                           " " + p.name + "\n");
            } else if (p.is_list == PLY_STRING) {
                out.append("property string " + p.name + "\n");
            } else {
                out.append("property " + ply_type_name(p.external_type) + " " + p.name + "\n");
            }
        }
    }
    out.append("end_header\n");
    plyfile.file.flushIfFull();
    return 0;
}

int put_element_setup_ply(PlyFile& plyfile, const std::string& elem_name)
{
    const int i = findElement(plyfile, elem_name);
    if (i < 0) {
        std::fprintf(stderr, "put_element_setup_ply: can't find element '%s'\n", elem_name.c_str());
        return -1;
    }
    // The stored position stays in effect for every later emit_element_ply call until this is
    // called again.
    plyfile.which_elem = i;
    return 0;
}

int find_element_ply(const PlyFile& plyfile, const std::string& elem_name)
{
    return findElement(plyfile, elem_name);
}

int format_element_ply(const PlyFile& plyfile, int elem, TextBuffer& out, const void* elem_ptr)
{
    if (elem < 0 || elem >= static_cast<int>(plyfile.elems.size())) {
        std::fprintf(stderr, "emit_element_ply: no element selected\n");
        return -1;
    }
    const PlyElement& element = plyfile.elems[static_cast<std::size_t>(elem)];
    const unsigned char* record = static_cast<const unsigned char*>(elem_ptr);
    StoredItem item;
    for (const PlyProperty& p : element.props) {
        if (p.is_list == PLY_LIST) {
            if (!getStoredItem(record + p.count_offset, p.count_internal, item)) return -1;
            if (!writeAsciiItem(out, item, p.count_external)) return -1;
            // The count is taken from its int form whatever the count's internal type; a count of
            // zero or below writes no items.
            const int count = item.intValue;
            if (!validType(p.internal_type)) {
                std::fprintf(stderr, "get_stored_item: bad type = %d\n", p.internal_type);
                return -1;
            }
            // The record holds a pointer to the items, and the items lie back to back: int32
            // items, for example, are read at offsets 0, 4 and 8.
            const unsigned char* items = load<const unsigned char*>(record + p.offset);
            const int size = typeSizes[p.internal_type];
            for (int k = 0; k < count; ++k) {
                if (!getStoredItem(items + k * size, p.internal_type, item)) return -1;
                if (!writeAsciiItem(out, item, p.external_type)) return -1;
            }
        } else if (p.is_list == PLY_STRING) {
            // A null pointer is written as an empty quoted string.
            const char* text = load<const char*>(record + p.offset);
            out.appendChar('"');
            out.append(text != nullptr ? text : "");
            out.append("\" ");
        } else {
            if (!getStoredItem(record + p.offset, p.internal_type, item)) return -1;
            if (!writeAsciiItem(out, item, p.external_type)) return -1;
        }
    }
    out.appendChar('\n');
    return 0;
}

int emit_element_ply(PlyFile& plyfile, const void* elem_ptr)
{
    // Stays -1 until put_element_setup_ply succeeds.
    if (plyfile.which_elem < 0) {
        std::fprintf(stderr, "emit_element_ply: no element selected\n");
        return -1;
    }
    const int result = format_element_ply(plyfile, plyfile.which_elem, plyfile.file.buffer(), elem_ptr);
    // The flush check runs whether or not formatting succeeded, and the formatting result is
    // returned after it.
    plyfile.file.flushIfFull();
    return result;
}

bool close_ply(PlyFile& plyfile)
{
    return plyfile.file.close();
}

void write_formatted_ply(PlyFile& plyfile, const TextBuffer& items)
{
    // Items reach the file in the order of these calls, so they should come after the header and
    // fit in order with any emit_element_ply output.
    plyfile.file.write(items);
}
