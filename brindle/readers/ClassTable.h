#pragma once
// Ground classes and segment classes of a model, read from the class table
// file (table.xml). Class numbers run from 0 to 99; both kinds are held in
// lists of 100 records indexed by class number.

#include <cstdint>
#include <string>
#include <vector>

struct GroundClass {
    std::int32_t num = -1;  // the class number when defined, -1 otherwise
    double manning = 0.0;
    double factor = 1.0;
    double horton_v0 = 0.0;
    double horton_ve = 0.0;
    double horton_k = 0.0;
    double deprloss = 0.0;
    double water_h = 0.0;
    double water_z = 0.0;
    std::string method;
};

struct SegmentClass {
    std::int32_t num = -1;  // the class number when defined, -1 otherwise
    double overflowh = 0.0;
    std::int32_t boundarytype = 0;  // accepted in the file, never filled
};

// True when n lies in 0 to 99.
bool isValidClassNumber(int n);

class ClassTable {
public:
    // Stores the path; 0 when it ends in ".xml", else 1 (reported).
    int setTableFile(std::string path);
    // Reads the ground classes (numbers only) and the segment classes; 0 or 1.
    int readTable();

    int readGroundClasses(std::string path, int mode);
    int readSegmentClasses(std::string path, int mode);
    // Read one group of the file into the list; mode 1 reads only the class
    // numbers, any other mode also the attributes. 0, or 1 (reported).
    static int parseGroundClasses(std::string path, std::string groupName, std::vector<GroundClass>& classes,
                                  int mode);
    static int parseSegmentClasses(std::string path, std::string groupName, std::vector<SegmentClass>& classes,
                                   int mode);

    // modus 1: ground class, modus 2: segment class.
    bool isClassAvailable(int n, int modus) const;
    // overflowh of segment class n, or -1.0 when it is not defined.
    double getOverflowHeight(int n) const;
    int getMinClassNumber() const { return 0; }
    int getMaxClassNumber() const { return 99; }

    const std::string& tableFile() const { return tableFile_; }
    const std::vector<GroundClass>& groundClasses() const { return groundClasses_; }
    const std::vector<SegmentClass>& segmentClasses() const { return segmentClasses_; }

private:
    std::string tableFile_;
    std::vector<GroundClass> groundClasses_;
    std::vector<SegmentClass> segmentClasses_;
};
