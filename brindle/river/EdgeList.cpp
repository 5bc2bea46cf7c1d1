#include "brindle/river/EdgeList.h"

#include <fstream>
#include <iostream>
#include <utility>

EdgeListReader::EdgeListReader(std::istream& in, std::string fileName) : in_(in), fileName_(std::move(fileName)) {}

bool EdgeListReader::readCount(std::int32_t& count)
{
    if (!(in_ >> count)) {
        std::cout << "Error reading number of edges from " << fileName_ << std::endl;
        return false;
    }
    return true;
}

bool EdgeListReader::readRecord(int i, EdgeListRecord& record)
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
    for (const Field& field : fields) {
        if (!in_.good()) {
            std::cout << field.message << i << " from " << fileName_ << std::endl;
            return false;
        }
        if (field.name)
            in_ >> *field.name;
        else
            in_ >> record.edgeno;
    }
    // The last name of a record must be there too: a record cut short is
    // never completed from the record before.
    if (in_.fail()) {
        std::cout << fields[4].message << i << " from " << fileName_ << std::endl;
        return false;
    }
    return true;
}

int readEdgeList(const std::string& fileName, std::int32_t& count,
                 const std::function<bool(int, const EdgeListRecord&)>& visit)
{
    std::ifstream in(fileName);
    if (!in.is_open()) {
        std::cout << "Error, could not read from " << fileName << std::endl;
        return 1;
    }
    EdgeListReader reader(in, fileName);
    if (!reader.readCount(count))
        return 1;
    for (int i = 0; i < count; ++i) {
        EdgeListRecord record;
        if (!reader.readRecord(i, record) || !visit(i, record))
            return 1;
    }
    return 0;
}
