/*
 * Reads the class table XML with pugixml: one group of class elements per kind, each element
 * stored at the list slot given by its num attribute. readTable resets both lists to 100 unset
 * records (num -1), then reads the ground classes by number only and the segment classes with
 * their overflow height. isClassAvailable and getOverflowHeight test a slot by comparing its num
 * with the number asked for. Faults in the file are reported and give 1, while running out of
 * memory escapes as an exception.
 */
#include "brindle/readers/ClassTable.h"

#include <iostream>
#include <pugixml.hpp>
#include <sstream>

#include "Common/InputFileAccess.h"
#include "Common/MsgException.h"
#include "Common/Reporting.h"
#include "Common/XMLReader.h"

namespace {

// The range shown in messages; it matches isValidClassNumber.
const char* const kRange = "[0 , 99]";

// doc owns the parsed tree, so the returned node stays valid only while the caller keeps doc
// alive.
pugi::xml_node loadGroup(pugi::xml_document& doc, const std::string& path, const std::string& groupName)
{
    const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
    throwIfOutOfMemory(path, loaded);
    if (!loaded)
        throw MsgException("Table input file with groundclasses " + path + " not found or not in proper format\n");
    const pugi::xml_node group = doc.child("TavuSim_table").child(groupName.c_str());
    if (!group)
        throw MsgException("Path " + groupName + " not found in table.xml file");
    return group;
}

void checkClassNumber(int num, const char* kindText)
{
    if (!isValidClassNumber(num)) {
        std::ostringstream text;
        text << kindText << num << " in table file exceeds the allowed range " << kRange << "\n";
        throw MsgException(text.str());
    }
}

// Reads every class of a group into classes[num]: its number, checked for
// range, then the rest of its attributes by readRest (which throws a
// MsgException for missing ones). Each class starts from the values of the
// one before. Errors are reported; returns 0 or 1.
template <typename Class, typename ReadRest>
int readClassGroup(const std::string& path, const std::string& groupName, std::vector<Class>& classes,
                   const char* idError, const char* numberText, ReadRest readRest)
{
    try {
        pugi::xml_document doc;
        const pugi::xml_node group = loadGroup(doc, path, groupName);
        // work is reused across elements. An attribute that an element lacks keeps the previous
        // class's value, and in mode 1 every field but num keeps its default.
        Class work;
        for (pugi::xml_node cls = group.child("class"); cls; cls = cls.next_sibling("class")) {
            if (!XMLReader::getAttributeInt(cls, "num", work.num))
                throw MsgException(std::string(idError));
            checkClassNumber(work.num, numberText);
            readRest(cls, work);
            // at throws std::out_of_range when the list is shorter than num+1, and none of the
            // handlers below catch it. readTable sizes both lists to 100, so numbers 0 to 99 fit.
            classes.at(static_cast<std::size_t>(work.num)) = work;
        }
    } catch (const MsgException& e) {
        // Reading stops at the first faulty element; classes stored before it stay in the list.
        return reportError(e.what(), 1);
    } catch (const InputOutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Any other allocation failure, in pugixml or here, becomes InputOutOfMemory naming the
        // file.
        throw InputOutOfMemory(path);
    }
    return 0;
}

} // namespace

bool isValidClassNumber(int n)
{
    // The cast turns a negative n into a value above 2147483647, so one comparison rejects both
    // ends. For example, -1 becomes 4294967295 and 100 stays 100; both give false.
    return static_cast<std::uint32_t>(n) <= 99u;
}

int ClassTable::setTableFile(std::string path)
{
    // The path is kept even when it is rejected below. The test is case-sensitive, so "table.XML"
    // gives 1.
    tableFile_ = path;
    // A path of fewer than four characters has no extension to compare.
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0)
        return 0;
    return reportError("ERROR: table file " + path + " must have extension xml", 1);
}

int ClassTable::readTable()
{
    // Resetting first drops the classes of an earlier read. A class absent from the file keeps num
    // -1 and counts as unavailable.
    groundClasses_.assign(100, GroundClass());
    segmentClasses_.assign(100, SegmentClass());
    // The segment classes are read only when the ground classes succeed.
    if (readGroundClasses(tableFile_, 1) != 0)
        return 1;
    if (readSegmentClasses(tableFile_, 2) != 0)
        return 1;
    return 0;
}

int ClassTable::readGroundClasses(std::string path, int mode)
{
    return parseGroundClasses(path, "groundclasses", groundClasses_, mode);
}

int ClassTable::readSegmentClasses(std::string path, int mode)
{
    return parseSegmentClasses(path, "segmentclasses", segmentClasses_, mode);
}

int ClassTable::parseGroundClasses(std::string path, std::string groupName, std::vector<GroundClass>& classes,
                                   int mode)
{
    const auto readRest = [mode](const pugi::xml_node& cls, GroundClass& work) {
        if (mode == 1)
            return;
        // The && chain stops at the first missing attribute. Attributes before it are already
        // written into work, but the throw keeps work out of the list.
        const bool complete = XMLReader::getAttributeString(cls, "method", work.method) &&
                              XMLReader::getAttributeDouble(cls, "factor", work.factor) &&
                              XMLReader::getAttributeDouble(cls, "horton_v0", work.horton_v0) &&
                              XMLReader::getAttributeDouble(cls, "horton_ve", work.horton_ve) &&
                              XMLReader::getAttributeDouble(cls, "horton_k", work.horton_k) &&
                              XMLReader::getAttributeDouble(cls, "deprloss", work.deprloss) &&
                              XMLReader::getAttributeDouble(cls, "water_h", work.water_h) &&
                              XMLReader::getAttributeDouble(cls, "water_z", work.water_z) &&
                              XMLReader::getAttributeDouble(cls, "manning", work.manning);
        if (!complete)
            throw MsgException("Incomplete groudclass attributes for groundclass " + std::to_string(work.num) + "\n");
    };
    return readClassGroup(path, groupName, classes, "Error: cannot read groundclass id from table",
                          "Error: ground class number ", readRest);
}

int ClassTable::parseSegmentClasses(std::string path, std::string groupName, std::vector<SegmentClass>& classes,
                                    int mode)
{
    const auto readRest = [mode](const pugi::xml_node& cls, SegmentClass& work) {
        // Short-circuit: in mode 1 the attribute is never read, and overflowh keeps its default
        // 0.0 or the previous class's value.
        if (mode != 1 && !XMLReader::getAttributeDouble(cls, "overflowh", work.overflowh))
            throw MsgException("Incomplete segmentclass attributes for groundclass " + std::to_string(work.num) +
                               "\n");
    };
    return readClassGroup(path, groupName, classes, "Error: cannot read segmentclass id from table",
                          "Error: segment class number ", readRest);
}

bool ClassTable::isClassAvailable(int n, int modus) const
{
    if (!isValidClassNumber(n))
        return false;
    const auto i = static_cast<std::size_t>(n);
    // num equals n only in a slot written by a read, since unset slots hold -1. The size test
    // covers lists that were never read and are still empty.
    if (modus == 1)
        return i < groundClasses_.size() && groundClasses_[i].num == n;
    if (modus == 2)
        return i < segmentClasses_.size() && segmentClasses_[i].num == n;
    // An unknown modus prints a note and answers false rather than failing.
    std::cout << std::endl << "modus " << modus << " is not a valid modus for class-availibility check" << std::endl;
    return false;
}

double ClassTable::getOverflowHeight(int n) const
{
    if (isClassAvailable(n, 2))
        return segmentClasses_[static_cast<std::size_t>(n)].overflowh;
    // -1.0 also for any n outside 0 to 99.
    return -1.0;
}
