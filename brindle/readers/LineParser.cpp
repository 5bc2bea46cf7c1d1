/*
 * Wraps std::istream extraction with 0/1 results. parseFields reads straight from the caller's
 * stream. readFields first takes one whole line and extracts from a private string stream in the
 * classic locale, so the decimal point is always '.' and fields never spill into the next line.
 */
#include "brindle/readers/LineParser.h"

#include <locale>
#include <sstream>

#include "Common/NodeFileFormat.h"

namespace {

int streamResult(const std::istream& in)
{
    // eofbit is ignored: a last field that ends the input still counts as read, while a missing or
    // malformed field sets failbit.
    return (in.rdstate() & (std::ios::failbit | std::ios::badbit)) ? 1 : 0;
}

std::istringstream lineStream(const std::string& line)
{
    std::istringstream s(line);
    // Fixes number parsing against whatever the global locale is; the stream is returned by move.
    s.imbue(std::locale::classic());
    return s;
}

} // namespace

std::string LineParser::getLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    stripTrailingCR(line);
    return line;
}

int LineParser::readLine(std::istream& in, std::string& line)
{
    line = getLine(in);
    return 0;
}

int LineParser::parseFields(std::istream& in, int& a)
{
    in >> a;
    return streamResult(in);
}

int LineParser::parseFields(std::istream& in, double& x, double& y, double& z)
{
    in >> x >> y >> z;
    return streamResult(in);
}

int LineParser::parseFields(std::istream& in, double& x, double& y, double& z, int& weight)
{
    in >> x >> y >> z >> weight;
    return streamResult(in);
}

int LineParser::parseFields(std::istream& in, double& a, double& b, int& c)
{
    in >> a >> b >> c;
    return streamResult(in);
}

int LineParser::parseFields(std::istream& in, double& a, double& b)
{
    in >> a >> b;
    return streamResult(in);
}

int LineParser::parseFields(std::istream& in, double& a, double& b, double& c, int& d, int& e)
{
    in >> a >> b >> c >> d >> e;
    return streamResult(in);
}

int LineParser::parseFields(std::istream& in, int& a, double& b, double& c, double& d, int& e, int& f)
{
    in >> a >> b >> c >> d >> e >> f;
    return streamResult(in);
}

int LineParser::readFields(std::istream& in, int& a, int& b, int& c)
{
    auto s = lineStream(getLine(in));
    // Fields after the wanted ones on the line are ignored.
    s >> a >> b >> c;
    return streamResult(s);
}

int LineParser::readFields(std::istream& in, Point2D& p)
{
    auto s = lineStream(getLine(in));
    double dropped = 0.0;
    s >> p.x >> p.y >> dropped;
    return streamResult(s);
}

int LineParser::readFields(std::istream& in, int (&a)[3], std::int16_t (&b)[3], int (&c)[3])
{
    auto s = lineStream(getLine(in));
    // An int16 field outside -32768 to 32767 sets failbit and gives 1.
    s >> a[0] >> a[1] >> a[2] >> b[0] >> b[1] >> b[2] >> c[0] >> c[1] >> c[2];
    return streamResult(s);
}

int LineParser::readFields(std::istream& in, int (&a)[3])
{
    auto s = lineStream(getLine(in));
    s >> a[0] >> a[1] >> a[2];
    return streamResult(s);
}

int LineParser::readFields(std::istream& in, double& a, std::int16_t& b, double& c, int& d)
{
    auto s = lineStream(getLine(in));
    s >> a >> b >> c >> d;
    return streamResult(s);
}

int LineParser::readFields(std::istream& in, double& a, std::int16_t& b, int (&c)[3], int& e)
{
    auto s = lineStream(getLine(in));
    int dropped = 0;
    s >> a >> b >> c[0] >> c[1] >> c[2] >> dropped >> e;
    return streamResult(s);
}

std::string LineParser::replaceChar(const std::string& text, char from, char to)
{
    std::string copy = text;
    for (char& c : copy)
        if (c == from)
            c = to;
    return copy;
}
