#pragma once
// The text of a host note as a JSON reader of the host takes it from the
// pipe transport: every \uXXXX is the character of that code point (a
// surrogate pair one character), in UTF-8. parseHostMessages instead gives
// back the bytes that the transport wrote as \u00XX; this one shows what a
// host that reads the line by the JSON standard gets.
//
//   std::string text;
//   ASSERT_TRUE(e2e::jsonMemberText(line, "text", text)) << line;

#include <string>

namespace e2e {

// The string member key of the flat JSON object on line, decoded by the JSON
// standard. False when line is no such object or has no such string member.
bool jsonMemberText(const std::string& line, const std::string& key, std::string& text);

} // namespace e2e
