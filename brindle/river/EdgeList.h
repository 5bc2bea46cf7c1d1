#pragma once
// The edge list of a river network: the number of edges, then per edge its
// number and its midline, left bank, right bank and cross-section file names.
// Every item is one token: tokens are separated by any white space, line
// breaks carry no meaning, and a file name cannot contain white space. The
// network build and the flow solver's set-up read it with this one reader.

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

struct EdgeListRecord {
    std::int32_t edgeno = -1;
    std::string midlineFileName;
    std::string leftBankFileName;
    std::string rightBankFileName;
    std::string crossSectionFileName;
};

class EdgeListReader {
public:
    // fileName names the list in the messages.
    EdgeListReader(std::istream& in, std::string fileName);

    // The number of edges; false after printing
    // "Error reading number of edges from <file>".
    bool readCount(std::int32_t& count);
    // The record of edge i, all five tokens; false after printing
    // "Error reading <field> for edge <i> from <file>" for the first
    // missing or unreadable token.
    bool readRecord(int i, EdgeListRecord& record);

private:
    std::istream& in_;
    std::string fileName_;
};

// Reads the edge list in the file: count becomes the number of edges, then
// visit gets every record in order (edge i, its record) until it returns
// false. 0 when every record was read and visited; 1 when the file cannot be
// opened ("Error, could not read from <file>"), the count or a record cannot
// be read (the reader's message), or visit returned false.
int readEdgeList(const std::string& fileName, std::int32_t& count,
                 const std::function<bool(int, const EdgeListRecord&)>& visit);
