#include "brindle/mesh/EdgeName.h"

#include <ostream>
#include <unordered_set>

const std::string* EdgeName::share(const std::string& text)
{
    if (text.empty())
        return nullptr;
    // Elements of a node-based set keep their place while others are added.
    static std::unordered_set<std::string> copies;
    return &*copies.insert(text).first;
}

const std::string& EdgeName::emptyText()
{
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const EdgeName& name)
{
    return out << name.str();
}
