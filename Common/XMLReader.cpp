#include "Common/XMLReader.h"

#include <locale>
#include <sstream>
#include <type_traits>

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

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The stream would take an exponent marker without digits ("12e", "3.5east")
// into the number and then reject the whole text; the number before the
// marker is what the text holds, so the marker and all after it are cut off.
std::string withoutDanglingExponent(const std::string& text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && isBlank(text[i])) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < n && isDigit(text[i])) { ++i; digits = true; }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) { ++i; digits = true; }
    }
    if (!digits || i >= n || (text[i] != 'e' && text[i] != 'E')) {
        return text;
    }
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && isDigit(text[j])) {
        return text;
    }
    return text.substr(0, i);
}

// Formatted extraction in the classic locale; trailing text is ignored.
template <typename T>
bool readNumber(const std::string& source, T& value)
{
    const std::string text = std::is_floating_point<T>::value ? withoutDanglingExponent(source) : source;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return !in.fail() && !in.bad();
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
