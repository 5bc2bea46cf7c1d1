#pragma once
// The files that this layer's geodatabases hold, by name: what a folder
// <name>.gdb that it wrote may hold, and nothing else. GDAL's file
// geodatabase driver writes a system file "gdb", the file "timestamps", and
// for each table aXXXXXXXX.<kind> (eight lowercase hexadecimal digits, the
// table's number), its attribute indexes aXXXXXXXX.<index name>.atx.

#include <cstddef>
#include <string>

namespace filegdb {

inline bool isGeodatabaseFile(const std::string& name)
{
    if (name == "gdb" || name == "timestamps")
        return true;
    if (name.size() < 11 || name[0] != 'a' || name[9] != '.')
        return false;
    for (std::size_t i = 1; i < 9; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const std::string kind = name.substr(10);
    for (const char* known : {"gdbtable", "gdbtablx", "gdbindexes", "freelist", "horizon", "spx", "atx"})
        if (kind == known)
            return true;
    // An attribute index: <index name>.atx.
    const std::size_t dot = kind.rfind('.');
    return dot != std::string::npos && dot > 0 && kind.substr(dot) == ".atx";
}

} // namespace filegdb
