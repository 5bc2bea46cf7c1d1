/*
 * Parses one flat JSON object by hand: Reader walks the line with a single index, and object reads
 * each key as a string and each value either as a string, decoding escapes through codePoint and
 * append, or as a raw literal, handing each member to the caller as soon as it is read.
 * readJsonObject wraps a Reader, and jsonMemberText builds on it to pick out one string member
 * with standard decoding.
 */
#include "support/JsonText.h"

#include <cstdint>

namespace e2e {

namespace {

class Reader {
public:
    // Keeps a reference to the line, which must outlive the Reader; the temporary in
    // readJsonObject meets this.
    Reader(const std::string& s, JsonEscapes escapes) : s_(s), escapes_(escapes) {}

    template <class Member>
    bool object(const Member& member)
    {
        space();
        if (!eat('{'))
            return false;
        space();
        if (eat('}'))
            return end();
        for (;;) {
            std::string key;
            space();
            if (!string(key))
                return false;
            space();
            if (!eat(':'))
                return false;
            space();
            std::string value;
            const bool isString = i_ < s_.size() && s_[i_] == '"';
            if (!(isString ? string(value) : literal(value)))
                return false;
            // Called before the rest of the line is checked, so members ahead of a later fault
            // have already been given.
            member(key, value, isString);
            space();
            if (eat(','))
                continue;
            // After '}' only whitespace may follow; anything else makes the whole line false.
            return eat('}') && end();
        }
    }

private:
    bool end()
    {
        space();
        return i_ == s_.size();
    }
    bool eat(char c)
    {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
            ++i_;
    }
    void append(std::string& out, std::uint32_t cp) const
    {
        if (cp < 0x80 || (escapes_ == JsonEscapes::TransportBytes && cp < 0x100)) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Needs four characters left; hex digits of either case are taken, and any other character
    // fails.
    bool hex4(std::uint32_t& value)
    {
        if (i_ + 4 > s_.size())
            return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // A \uXXXX escape after its backslash and u; the standard joins a surrogate pair.
    bool codePoint(std::string& out)
    {
        std::uint32_t cp = 0;
        if (!hex4(cp))
            return false;
        if (escapes_ == JsonEscapes::Standard) {
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                std::uint32_t low = 0;
                if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            }
        }
        append(out, cp);
        return true;
    }
    bool string(std::string& out)
    {
        if (!eat('"'))
            return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"')
                return true;
            // Only Standard refuses raw control characters; TransportBytes copies them through.
            if (escapes_ == JsonEscapes::Standard && static_cast<unsigned char>(c) < 0x20)
                return false;  // a control character must be escaped
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size())
                return false;
            const char e = s_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
                if (!codePoint(out))
                    return false;
                break;
            default:
                // Any escape letter not listed makes the string fail.
                return false;
            }
        }
        // Reached when the closing quote is missing.
        return false;
    }
    // A number, literal or array of them (no strings or objects inside), as written.
    bool literal(std::string& out)
    {
        // Scans to the first ',' or '}' outside brackets, counting depth so commas inside an array
        // do not end it. Worked: `[1, 2]}` gives "[1, 2]". A quote or brace anywhere, a stray ']'
        // or an unclosed '[' fails.
        int depth = 0;
        const std::size_t start = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"' || c == '{')
                return false;
            if (c == '[')
                ++depth;
            else if (c == ']' && --depth < 0)
                return false;
            else if ((c == ',' || c == '}') && depth == 0)
                break;
            ++i_;
        }
        out = s_.substr(start, i_ - start);
        // Trailing spaces and tabs before the delimiter are trimmed; an empty value such as
        // `"a":,` fails, as does running off the end with no delimiter.
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
            out.pop_back();
        return !out.empty() && depth == 0 && i_ < s_.size();
    }

    const std::string& s_;
    const JsonEscapes escapes_;
    std::size_t i_ = 0;
};

} // namespace

bool readJsonObject(const std::string& line, JsonEscapes escapes,
                    const std::function<void(const std::string& key, const std::string& value, bool isString)>& member)
{
    return Reader(line, escapes).object(member);
}

bool jsonMemberText(const std::string& line, const std::string& key, std::string& text)
{
    bool found = false;
    const bool read = readJsonObject(line, JsonEscapes::Standard,
                                     [&](const std::string& name, const std::string& value, bool isString) {
                                         // The first string member with that key wins; a
                                         // non-string member of the same key is passed over.
                                         if (!found && isString && name == key) {
                                             text = value;
                                             found = true;
                                         }
                                     });
    // A match counts only when the whole line parsed.
    return read && found;
}

} // namespace e2e
