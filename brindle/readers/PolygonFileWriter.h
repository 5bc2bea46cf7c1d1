#pragma once
// Builds a polygon file in memory, group by group, polygon by polygon and
// point by point, and writes it out. Every text is copied into the
// document's own memory pool, so the caller's strings need not outlive a call.

#include <string>

#include <rapidxml/rapidxml.hpp>

class PolygonFileWriter {
public:
    PolygonFileWriter();
    PolygonFileWriter(const PolygonFileWriter&) = delete;
    PolygonFileWriter& operator=(const PolygonFileWriter&) = delete;

    // Appends a group of the given type and makes it current; returns 1.
    int addGroup(const std::string& type);
    // Appends a polygon to the current group and makes it current; 0 (nothing
    // added) when there is no group yet, else 1.
    int addPolygon(int id, const std::string& themelayername, const std::string& gisOid);
    // Appends a point to the current polygon; 0 (nothing added) when there is
    // no polygon yet, else 1.
    int addPoint(double x, double y, int segmenttype);
    // Writes the document to path (an existing file is replaced). 1 when the
    // whole document was written, 0 when the file cannot be opened or written.
    int write(const std::string& path);

private:
    void addAttribute(rapidxml::xml_node<>* node, const char* name, const std::string& value);

    rapidxml::xml_document<> document_;
    rapidxml::xml_node<>* root_ = nullptr;
    rapidxml::xml_node<>* polygonFile_ = nullptr;
    rapidxml::xml_node<>* currentGroup_ = nullptr;
    rapidxml::xml_node<>* currentPolygon_ = nullptr;
};
