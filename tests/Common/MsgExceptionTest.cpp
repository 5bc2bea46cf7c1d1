/*
 * Checks that MsgException builds its message printf-style or takes a string as it is, keeps
 * messages of any length, gives each copy its own text, and can be caught as std::exception.
 */
#include "Common/MsgException.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace msg_exception_test {

TEST(MsgException, FormatsLikePrintf)
{
    EXPECT_STREQ(MsgException("Error: cannot read %s id %d (%.2f)", "groundclass", 12, 0.5).what(),
                 "Error: cannot read groundclass id 12 (0.50)");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
TEST(MsgException, EmptyFormatGivesEmptyMessage)
{
    const MsgException empty("");
    ASSERT_NE(empty.what(), nullptr);
    EXPECT_STREQ(empty.what(), "");
}

TEST(MsgException, ExtraArgumentsOfAFormatWithoutConversionsAreIgnored)
{
    EXPECT_STREQ(MsgException("insertion_at_1 is out of range", 5, 6).what(), "insertion_at_1 is out of range");
}
#pragma GCC diagnostic pop

TEST(MsgException, FormattedTextKeepsEveryCharacterAtAndBeyondTheBuffer)
{
    // Lengths just below, at and far above 1024 must all come back whole.
    for (std::size_t length : {1023u, 1024u, 5000u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'q');
        const MsgException e("%s", text.c_str());
        EXPECT_EQ(std::string(e.what()), text);
    }
}

TEST(MsgException, TextConstructorKeepsTextVerbatim)
{
    // The %s and %d in this text must come back unexpanded, because the string constructor does no
    // formatting.
    const std::string outside = "path %s with %d percent " + std::string(3000, 'z');
    const MsgException e(outside);
    EXPECT_EQ(std::string(e.what()), outside);
}

TEST(MsgException, CopyOwnsItsMessage)
{
    auto original = std::make_unique<MsgException>(std::string("thrown text"));
    const MsgException copy(*original);
    // The source is destroyed before the copy is read, so the copy must hold its own text.
    original.reset();
    EXPECT_STREQ(copy.what(), "thrown text");

    MsgException thrown("first");
    {
        // Destroying a copy must leave the source's message intact.
        const MsgException second(thrown);
    }
    EXPECT_STREQ(thrown.what(), "first");
}

TEST(MsgException, CaughtAsStandardException)
{
    try {
        throw MsgException("code %d", 42);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "code 42");
        return;
    }
    FAIL() << "not caught as std::exception";
}

} // namespace msg_exception_test
