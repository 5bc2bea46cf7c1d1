#include "Common/XMLReader.h"

#include "Common/NodeFileFormat.h"

#include <locale>
#include <sstream>

namespace {

// The text of the first plain-text or CDATA child, empty when there is none.
std::string elementText(const pugi::xml_node& element)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            return child.value();
        }
    }
    return std::string();
}

// Numbers follow the rule of the node files (NodeFileFormat.h): white space
// skipped, then the longest leading text that forms a number; whatever
// follows it is ignored.
bool readNumber(const std::string& text, double& value)
{
    return nodefile::scanDouble(text.data(), text.data() + text.size(), ' ', value) != nullptr;
}

bool readNumber(const std::string& text, int& value)
{
    return nodefile::scanInt(text.data(), text.data() + text.size(), ' ', value) != nullptr;
}

bool readNumber(const std::string& text, float& value)
{
    // The same text as for a double, converted straight to float (not through
    // a double, which could round twice); a value beyond the float range fails.
    double wide = 0.0;
    const char* end = nodefile::scanDouble(text.data(), text.data() + text.size(), ' ', wide);
    if (end == nullptr) return false;
    std::istringstream in(std::string(text.data(), end));
    in.imbue(std::locale::classic());
    float narrow = 0.0f;
    in >> narrow;
    if (in.fail()) return false;
    value = narrow;
    return true;
}

// The first child element of that exact name; null when there is none.
pugi::xml_node namedChild(const pugi::xml_node& node, const std::string& name)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && name == child.name()) {
            return child;
        }
    }
    return pugi::xml_node();
}

template <typename T>
bool childNumber(const pugi::xml_node& node, const std::string& name, T& value)
{
    const pugi::xml_node child = namedChild(node, name);
    if (!child) {
        return false;
    }
    return readNumber(elementText(child), value);
}

template <typename T>
bool attributeNumber(const pugi::xml_node& node, const std::string& name, T& value)
{
    const pugi::xml_attribute attribute = node.attribute(name.c_str());
    if (!attribute) {
        return false;
    }
    return readNumber(std::string(attribute.value()), value);
}

} // namespace

XMLReader::XMLReader() = default;
XMLReader::~XMLReader() = default;

bool XMLReader::getChildString(const pugi::xml_node& node, const std::string& name, std::string& value)
{
    const pugi::xml_node child = namedChild(node, name);
    if (!child) {
        return false;
    }
    value = elementText(child);
    return true;
}

bool XMLReader::getChildDouble(const pugi::xml_node& node, const std::string& name, double& value)
{
    return childNumber(node, name, value);
}

bool XMLReader::getChildFloat(const pugi::xml_node& node, const std::string& name, float& value)
{
    return childNumber(node, name, value);
}

bool XMLReader::getChildInt(const pugi::xml_node& node, const std::string& name, int& value)
{
    return childNumber(node, name, value);
}

bool XMLReader::getAttributeString(const pugi::xml_node& node, const std::string& name, std::string& value)
{
    const pugi::xml_attribute attribute = node.attribute(name.c_str());
    if (!attribute) {
        value.clear();
        return false;
    }
    value = attribute.value();
    return true;
}

bool XMLReader::getAttributeDouble(const pugi::xml_node& node, const std::string& name, double& value)
{
    return attributeNumber(node, name, value);
}

bool XMLReader::getAttributeFloat(const pugi::xml_node& node, const std::string& name, float& value)
{
    return attributeNumber(node, name, value);
}

bool XMLReader::getAttributeInt(const pugi::xml_node& node, const std::string& name, int& value)
{
    return attributeNumber(node, name, value);
}
