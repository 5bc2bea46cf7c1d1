#include "brindle/modeldirectory/RunRecord.h"

#include <cstdio>
#include <sstream>

namespace runrecord {

namespace {

const std::string header = "brindle run record 1";

std::string escaped(const std::string& name)
{
    if (name.empty())
        return "-";
    std::string out;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '%' || (name.size() == 1 && c == '-')) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescaped(const std::string& word, std::string& name)
{
    name.clear();
    if (word == "-")
        return true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            name += word[i];
            continue;
        }
        if (i + 2 >= word.size())
            return false;
        const int high = hexDigit(word[i + 1]);
        const int low = hexDigit(word[i + 2]);
        if (high < 0 || low < 0)
            return false;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return !name.empty();
}

} // namespace

std::string text(const std::vector<Entry>& entries)
{
    std::ostringstream out;
    out << header << "\n";
    for (const Entry& e : entries)
        out << e.role << ' ' << e.step << ' ' << escaped(e.host) << ' ' << e.process << ' '
            << (e.ended ? "ended" : "running") << ' ' << static_cast<unsigned long long>(e.device) << ' '
            << static_cast<unsigned long long>(e.inode) << ' ' << escaped(e.from) << ' ' << escaped(e.to) << "\n";
    out << "end\n";
    return out.str();
}

bool isRecord(const std::string& text)
{
    return text.empty() || text.compare(0, header.size() + 1, header + "\n") == 0 ||
           (text.size() <= header.size() && header.compare(0, text.size(), text) == 0);
}

std::vector<Entry> entries(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != header)
        return {};
    std::vector<Entry> found;
    while (std::getline(in, line)) {
        if (line == "end")
            return found;
        std::istringstream fields(line);
        Entry e;
        std::string host, state, from, to;
        unsigned long long device = 0, inode = 0;
        long long process = 0;
        if (!(fields >> e.role >> e.step >> host >> process >> state >> device >> inode >> from >> to) ||
            !unescaped(host, e.host) || !unescaped(from, e.from) || !unescaped(to, e.to) || e.from.empty() ||
            process <= 0 || (state != "ended" && state != "running"))
            return {};
        e.process = static_cast<pid_t>(process);
        e.ended = state == "ended";
        e.device = static_cast<dev_t>(device);
        e.inode = static_cast<ino_t>(inode);
        found.push_back(e);
    }
    return {};
}

} // namespace runrecord
