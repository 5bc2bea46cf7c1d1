#pragma once
// Reads the node files (elevation points) of a directory into one list of
// OriginalPoint records, shifted by the model's offset while they are read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/Point2D.h"
#include "brindle/readers/LineParser.h"
#include "brindle/readers/OrigPointList.h"
#include "Common/LargeBlocks.h"

struct OriginalPoint {
    std::int16_t weight;    // 1 in files without weight column, else the file's weight
    std::int16_t excluded;  // set to 1 by the model preparation for points it leaves out
    std::int32_t index;     // free for the model preparation's binning; -1 after reading
    Point2D position;       // (x, y) minus the offset
    double z;               // z plus the z shift
    std::int16_t outside;   // set to 1 by the model preparation outside every boundary
};

// The point list: sized once, then filled (see LargeBlocks).
using OriginalPoints = largeblocks::Vector<OriginalPoint>;

class NodeFileReader {
public:
    NodeFileReader();
    ~NodeFileReader();
    NodeFileReader(const NodeFileReader&) = delete;
    NodeFileReader& operator=(const NodeFileReader&) = delete;

    // Reads every node file of the directory, in name order. 0 when at least
    // one file was read and nothing failed, else 1 (reported). Every other
    // regular file of the directory (but the count file) is named in a
    // warning with the reason; a file with a node-file name that cannot be
    // opened or read fails the reading, naming the file and the system's
    // reason. The count of total_node_count.txt sizes the point list once; a
    // count below 0 or above the bytes of the node files is reported as
    // invalid (a warning) and the lines of the files are counted instead.
    //
    // The files are parsed on all threads, in pieces of about pieceBytes of
    // whole lines; the points, the messages and the failure reported are
    // those of reading the files one line after the other: the points of the
    // lines before the first faulty line are kept, in file and line order.
    // Each thread keeps the file of the piece it read open while its next
    // pieces lie in that file, and closes it when its next piece lies in
    // another file and at the end of each pass; the headers are read one
    // file at a time. So no more files are open at once than threads run.
    // Memory that runs out is thrown as InputOutOfMemory for "the node files
    // in <directory>" (Common/InputFileAccess.h).
    int readNodeFilesFromDirectory(std::string directory, Point2D offset, double zShift);
    // Reads the file named by fileName; 0, or 1 (reported).
    int readNodeFile(Point2D offset, double zShift);
    // Reads one named file after reserving room for its lines; memory that
    // runs out is thrown as InputOutOfMemory for it.
    int readSingleNodeFile(std::string path, Point2D offset, double zShift);
    int clearPoints();
    void subtractOffset(Point2D v);
    // Appends the points that are neither excluded nor outside, moved by offset.
    int outputOriginalPoints(OrigPointList& list, Point2D offset);

    // Asked before the point list takes room for that many points (the
    // count of the count file, or the lines of the files counted): other
    // than 0 ends the reading there, as a failure it has reported. None by
    // default.
    std::function<int(std::size_t points)> beforeReserving;

    std::string fileName;
    OriginalPoints points;
    LineParser lineParser;
    std::string currentLine;
    std::size_t pieceBytes = std::size_t(1) << 20;

private:
    int readDirectory(const std::string& directory, Point2D offset, double zShift);
    // Reads the files in order into points; 0, 1 (reported, the failing file
    // named by fileName), or 2 when no room for reserveForLines' points (one
    // per line of every file) could be had (reported).
    int readFiles(const std::vector<std::string>& paths, Point2D offset, double zShift, bool reserveForLines);
    // Reserves room for wanted points; where more are wanted than a list can
    // hold, reports and returns true (memory that runs out is thrown).
    bool reserveFailed(std::size_t wanted, const std::string& countText);
    // Whether beforeReserving ends the reading before room for wanted points is taken.
    bool weighingFails(std::size_t wanted);
};
