#pragma once
// Typed readers of a named child element's text or a named attribute of a
// parsed XML element. Each returns false when the item is missing (the output
// is then left as it was, except getAttributeString, which clears it) or when
// the text does not read as a number of the output type (numbers as in
// NodeFileFormat.h: the longest leading text that forms one).

#include <pugixml.hpp>

#include <string>

class XMLReader {
public:
    XMLReader();
    ~XMLReader();

    static bool getChildString(const pugi::xml_node& node, const std::string& name, std::string& value);
    static bool getChildDouble(const pugi::xml_node& node, const std::string& name, double& value);
    static bool getChildFloat(const pugi::xml_node& node, const std::string& name, float& value);
    static bool getChildInt(const pugi::xml_node& node, const std::string& name, int& value);

    static bool getAttributeString(const pugi::xml_node& node, const std::string& name, std::string& value);
    static bool getAttributeDouble(const pugi::xml_node& node, const std::string& name, double& value);
    static bool getAttributeFloat(const pugi::xml_node& node, const std::string& name, float& value);
    static bool getAttributeInt(const pugi::xml_node& node, const std::string& name, int& value);
};
