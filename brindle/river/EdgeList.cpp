#include "brindle/river/EdgeList.h"

#include <fstream>

namespace {

// The record of edge i, all five tokens; the message of the first missing or
// unreadable token, or empty text.
std::string readRecord(std::istream& in, const std::string& fileName, int i, EdgeListRecord& record)
{
    struct Field {
        const char* message;
        std::string* name;  // nullptr: the edge number
    };
    const Field fields[] = {{"Error reading edgeno for edge ", nullptr},
                            {"Error reading midlineFileName for edge ", &record.midlineFileName},
                            {"Error reading leftBankFileName for edge ", &record.leftBankFileName},
                            {"Error reading rightBankFileName for edge ", &record.rightBankFileName},
                            {"Error reading crossSectionFileName for edge ", &record.crossSectionFileName}};
    const auto missing = [&](const Field& field) { return field.message + std::to_string(i) + " from " + fileName; };
    for (const Field& field : fields) {
        if (!in.good())
            return missing(field);
        if (field.name)
            in >> *field.name;
        else
            in >> record.edgeno;
    }
    // The last name of a record must be there too: a record cut short is
    // never completed from the record before.
    if (in.fail())
        return missing(fields[4]);
    return std::string();
}

} // namespace

int readEdgeList(const std::string& fileName, std::int32_t& count,
                 const std::function<void(int, const EdgeListRecord&)>& visit, std::string& failure)
{
    std::ifstream in(fileName);
    if (!in.is_open()) {
        failure = "Error, could not read from " + fileName;
        return 1;
    }
    if (!(in >> count)) {
        failure = "Error reading number of edges from " + fileName;
        return 1;
    }
    // No edges make an empty network; fewer are a fault.
    if (count < 0) {
        failure = "Error, the edge list " + fileName + " gives " + std::to_string(count) +
                  " edges; the number of edges must be 0 or more";
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        EdgeListRecord record;
        failure = readRecord(in, fileName, i, record);
        if (!failure.empty())
            return 1;
        visit(i, record);
    }
    return 0;
}
