// Memory that runs out while an input is read is named as such, with the
// input: pugixml's own failure (its allocation failing, here through its
// memory functions) and std::bad_alloc of the code that reads.

#include "Common/InputFileAccess.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace input_file_access_test {

namespace {

void* failingAllocate(std::size_t)
{
    return nullptr;
}

TEST(InputOutOfMemory, AnXmlFileTheParserCannotHoldIsNamed)
{
    e2e::TempDir dir;
    dir.write("city.xml", "<MERONDAL><Manholes/></MERONDAL>\n");
    const std::string path = (dir / "city.xml").string();
    pugi::xml_document document;
    pugi::set_memory_management_functions(failingAllocate, std::free);
    const pugi::xml_parse_result loaded = document.load_file(path.c_str());
    pugi::set_memory_management_functions(std::malloc, std::free);
    ASSERT_EQ(loaded.status, pugi::status_out_of_memory);
    try {
        (void)xmlLoadFailure(path, loaded);
        ADD_FAILURE() << "no InputOutOfMemory";
    } catch (const InputOutOfMemory& e) {
        EXPECT_EQ(e.input(), path);
        EXPECT_EQ(std::string(e.what()), "Ran out of memory during the reading of " + path);
    }
    // A document that is there and well formed, or missing, is none of it.
    EXPECT_NO_THROW(throwIfOutOfMemory(path, document.load_file(path.c_str())));
    EXPECT_EQ(xmlLoadFailure(path + ".none", document.load_file((path + ".none").c_str())), " not found");
}

TEST(InputOutOfMemory, ReadingAnInputNamesItWhereMemoryRunsOut)
{
    EXPECT_EQ(readingInput("a.xml", [] { return 7; }), 7);
    const struct {
        const char* name;
        void (*read)();
        std::string input;
    } cases[] = {
        {"BadAlloc", [] { throw std::bad_alloc(); }, "a.xml"},
        {"InnerInputKeepsItsName", [] { throw InputOutOfMemory("the node files in dgm"); }, "the node files in dgm"},
    };
    for (const auto& c : cases) {
        try {
            readingInput("a.xml", c.read);
            ADD_FAILURE() << c.name;
        } catch (const InputOutOfMemory& e) {
            EXPECT_EQ(e.input(), c.input) << c.name;
            const InputOutOfMemory copy = e;
            EXPECT_STREQ(copy.what(), ("Ran out of memory during the reading of " + c.input).c_str()) << c.name;
        }
    }
    // Other failures pass as they are.
    EXPECT_THROW(readingInput("a.xml", [] { throw std::runtime_error("other"); }), std::runtime_error);
}

} // namespace

} // namespace input_file_access_test
