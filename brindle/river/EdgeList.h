#pragma once
// The edge list of a river network: the number of edges, then per edge its
// number and its midline, left bank, right bank and cross-section file names.
// Every item is one token: tokens are separated by any white space, line
// breaks carry no meaning, and a file name cannot contain white space. The
// network build and the flow solver's set-up read it with this one reader.

#include <cstdint>
#include <functional>
#include <string>

struct EdgeListRecord {
    std::int32_t edgeno = -1;
    std::string midlineFileName;
    std::string leftBankFileName;
    std::string rightBankFileName;
    std::string crossSectionFileName;
};

// Reads the edge list in the file: count becomes the number of edges, then
// visit gets every record in order (edge i, its record). 0 when every record
// was read and visited; 1 when the list is at fault, with failure telling
// why: "Error, could not read from <file>", "Error reading number of edges
// from <file>", a negative number of edges, or "Error reading <field> for
// edge <i> from <file>" for the first missing or unreadable token of a
// record.
int readEdgeList(const std::string& fileName, std::int32_t& count,
                 const std::function<void(int, const EdgeListRecord&)>& visit, std::string& failure);
