#pragma once
// Line and field reading for text inputs: lines up to a line feed (one
// carriage return before it dropped), fields by formatted stream extraction
// in the classic locale.

#include <cstdint>
#include <istream>
#include <string>

#include "Common/Point2D.h"

class LineParser {
public:
    // The next line of in, without its line feed and without one carriage
    // return before it.
    std::string getLine(std::istream& in);
    // line := getLine(in); always 0. The end of the input shows in the
    // stream's state: past the last line, line is empty and failbit is set.
    int readLine(std::istream& in, std::string& line);

    // Extract the fields from in, in order; 1 when in has its fail or bad flag
    // set afterwards, else 0. Reaching the end of the input is no failure.
    int parseFields(std::istream& in, int& a);
    int parseFields(std::istream& in, double& x, double& y, double& z);
    int parseFields(std::istream& in, double& x, double& y, double& z, int& weight);
    int parseFields(std::istream& in, double& a, double& b, int& c);
    int parseFields(std::istream& in, double& a, double& b);
    int parseFields(std::istream& in, double& a, double& b, double& c, int& d, int& e);
    int parseFields(std::istream& in, int& a, double& b, double& c, double& d, int& e, int& f);

    // Read one line of in and extract the fields from it; 1 when that fails.
    // The line is consumed in either case.
    int readFields(std::istream& in, int& a, int& b, int& c);
    // x and y into p, then a third double that must be present and is dropped.
    int readFields(std::istream& in, Point2D& p);
    int readFields(std::istream& in, int (&a)[3], std::int16_t (&b)[3], int (&c)[3]);
    int readFields(std::istream& in, int (&a)[3]);
    int readFields(std::istream& in, double& a, std::int16_t& b, double& c, int& d);
    // A double, a 16-bit int, three ints, one int read and dropped, an int.
    int readFields(std::istream& in, double& a, std::int16_t& b, int (&c)[3], int& e);

    // A copy of text with every from replaced by to.
    std::string replaceChar(const std::string& text, char from, char to);
};
