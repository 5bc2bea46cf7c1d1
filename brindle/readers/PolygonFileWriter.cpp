/*
 * Builds a polygon file as a rapidxml document in memory and writes it out. The constructor lays
 * down the XML declaration, the MERONDAL root and one TavuDGM element. addGroup, addPolygon and
 * addPoint each append below the element made current by the call one level up. addAttribute
 * copies every attribute value into the document's pool before it is attached. write prints the
 * whole tree in one pass.
 */
#include "brindle/readers/PolygonFileWriter.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include <rapidxml/rapidxml_print.hpp>

namespace {

// A double with exactly five digits after the decimal point, as "%.5f" gives it.
std::string fixed5(double value)
{
    // The fixed form of any finite double needs at most 309 integer digits plus a sign, a point
    // and five decimals, so 400 chars always hold it.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    return std::string(buffer, result.ptr);
}

} // namespace

PolygonFileWriter::PolygonFileWriter()
{
    // Appended before the root, so the printed file opens with the <?xml version="1.0"
    // encoding="UTF-8"?> line.
    rapidxml::xml_node<>* declaration = document_.allocate_node(rapidxml::node_declaration);
    addAttribute(declaration, "version", "1.0");
    addAttribute(declaration, "encoding", "UTF-8");
    document_.append_node(declaration);
    root_ = document_.allocate_node(rapidxml::node_element, "MERONDAL");
    document_.append_node(root_);
    polygonFile_ = document_.allocate_node(rapidxml::node_element, "TavuDGM");
    root_->append_node(polygonFile_);
}

void PolygonFileWriter::addAttribute(rapidxml::xml_node<>* node, const char* name, const std::string& value)
{
    // The value is copied with its terminator into the pool, but the name pointer is stored as
    // given, so names must live as long as the document; every caller passes a string literal.
    char* pooledValue = document_.allocate_string(value.c_str(), value.size() + 1);
    node->append_attribute(document_.allocate_attribute(name, pooledValue, 0, value.size()));
}

int PolygonFileWriter::addGroup(const std::string& type)
{
    // currentPolygon_ is left as it is, so addPoint after a new addGroup still appends to the last
    // polygon of the earlier group until addPolygon is called.
    currentGroup_ = document_.allocate_node(rapidxml::node_element, "group");
    addAttribute(currentGroup_, "type", type);
    polygonFile_->append_node(currentGroup_);
    return 1;
}

int PolygonFileWriter::addPolygon(int id, const std::string& themelayername, const std::string& gisOid)
{
    if (!currentGroup_)
        return 0;
    currentPolygon_ = document_.allocate_node(rapidxml::node_element, "polygon");
    addAttribute(currentPolygon_, "id", std::to_string(id));
    addAttribute(currentPolygon_, "themelayername", themelayername);
    addAttribute(currentPolygon_, "gis-oid", gisOid);
    currentGroup_->append_node(currentPolygon_);
    return 1;
}

int PolygonFileWriter::addPoint(double x, double y, int segmenttype)
{
    if (!currentPolygon_)
        return 0;
    rapidxml::xml_node<>* point = document_.allocate_node(rapidxml::node_element, "point");
    // For example, 2.5 is written as "2.50000".
    addAttribute(point, "x", fixed5(x));
    addAttribute(point, "y", fixed5(y));
    addAttribute(point, "segmenttype", std::to_string(segmenttype));
    currentPolygon_->append_node(point);
    return 1;
}

int PolygonFileWriter::write(const std::string& path)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return 0;
    rapidxml::print(std::ostream_iterator<char>(out), document_);
    // Closing flushes the stream, so a failed final write shows up in fail() on the next line.
    out.close();
    return out.fail() ? 0 : 1;
}
