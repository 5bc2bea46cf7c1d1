#pragma once
// A reader of the flat JSON objects of the pipe transport, one line each.
//
// A \uXXXX escape is decoded one of two ways:
// - TransportBytes: as the transport means it; it writes bytes that are not
//   UTF-8 as \u00XX, so a code point below 0x100 is that byte (what
//   parseHostMessages gives back);
// - Standard: as a host's JSON reader takes it, every \uXXXX the character of
//   that code point (a surrogate pair one character), in UTF-8.
//
//   std::string text;
//   ASSERT_TRUE(e2e::jsonMemberText(line, "text", text)) << line;

#include <functional>
#include <string>

namespace e2e {

enum class JsonEscapes { TransportBytes, Standard };

// Calls member for each member of the flat JSON object on line, in order:
// its key, its value (a string decoded, else the literal or array as
// written) and whether the value is a string. False when line is no such
// object; the members before the fault have been given.
bool readJsonObject(const std::string& line, JsonEscapes escapes,
                    const std::function<void(const std::string& key, const std::string& value, bool isString)>& member);

// The string member key of the flat JSON object on line, decoded by the JSON
// standard. False when line is no such object or has no such string member.
bool jsonMemberText(const std::string& line, const std::string& key, std::string& text);

} // namespace e2e
