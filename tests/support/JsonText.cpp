#include "support/JsonText.h"

#include <cstdint>

namespace e2e {

namespace {

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    bool member(const std::string& key, std::string& text)
    {
        space();
        if (!eat('{'))
            return false;
        space();
        if (eat('}'))
            return false;
        for (;;) {
            std::string name;
            space();
            if (!string(name))
                return false;
            space();
            if (!eat(':'))
                return false;
            space();
            if (i_ < s_.size() && s_[i_] == '"') {
                std::string value;
                if (!string(value))
                    return false;
                if (name == key) {
                    text = value;
                    return true;
                }
            } else if (!skipValue()) {
                return false;
            }
            space();
            if (eat(','))
                continue;
            return false;  // the end of the object, or not JSON
        }
    }

private:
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
    static void appendUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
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
    bool string(std::string& out)
    {
        if (!eat('"'))
            return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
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
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // A number, literal or array of them (no strings inside).
    bool skipValue()
    {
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
                return i_ > start;
            ++i_;
        }
        return false;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

} // namespace

bool jsonMemberText(const std::string& line, const std::string& key, std::string& text)
{
    return Reader(line).member(key, text);
}

} // namespace e2e
