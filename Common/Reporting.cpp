#include "Common/Reporting.h"

#include "platform/tidewell/Tidewell.h"

#include <iostream>
#include <sstream>

namespace {

constexpr int errorKind = 2;
constexpr int warningKind = 3;

std::string& storedReason()
{
    static std::string reason;
    return reason;
}

// Standard output first, so that the log line is visible before the host hears of it.
void writeLine(const std::string& text)
{
    std::cout << text << '\n';
    std::cout.flush();
}

void sendError(const std::string& text)
{
    recordFailureReason(text);
    { FaultNote note(errorKind, text); }
}

} // namespace

void recordFailureReason(const std::string& text)
{
    std::string& reason = storedReason();
    if (reason.empty()) reason = text;
}

const std::string& failureReason()
{
    return storedReason();
}

void clearFailureReason()
{
    storedReason().clear();
}

int reportError(std::string text, int code)
{
    writeLine(text);
    sendError(text);
    return code;
}

void reportWarning(std::string text)
{
    writeLine(text);
    { CautionNote note(warningKind, text); }
}

void setValueAndWarn(double& target, std::string text, double value)
{
    target = value;
    std::cout << text << value << '\n';
    std::cout.flush();
    std::ostringstream hostText;
    hostText << text << value;
    { CautionNote note(warningKind, hostText.str()); }
}

int reportErrorWithNumber(std::string text, int number, std::string text2, int code)
{
    std::cout << text << " " << number << " " << text2 << '\n';
    std::cout.flush();
    std::ostringstream hostText;
    hostText << text << " " << number << " " << text2;
    sendError(hostText.str());
    return code;
}

int reportErrorWithValues(std::string text, double a, double b, std::string text2, int code)
{
    std::cout.precision(12);
    std::cout << text << " " << a << " " << b << " " << text2 << '\n';
    std::cout.flush();
    std::ostringstream hostText;
    hostText << text << " " << a << " " << b << " " << text2;
    sendError(hostText.str());
    return code;
}

int reportErrorLines(std::string t1, std::string t2, int code)
{
    writeLine(t1 + t2);
    sendError(t1 + "\n" + t2);
    return code;
}

int reportErrorLines(std::string t1, std::string t2, std::string t3, int code)
{
    writeLine(t1 + t2 + t3);
    sendError(t1 + "\n" + t2 + "\n" + t3);
    return code;
}

int reportErrorLines(std::string t1, std::string t2, std::string t3, std::string t4, int code)
{
    writeLine(t1 + t2 + t3 + t4);
    sendError(t1 + "\n" + t2 + "\n" + t3 + "\n" + t4);
    return code;
}

int reportStageFailure(const std::string& text, int code)
{
    writeLine(text);
    const std::string reason = failureReason();
    sendError(reason.empty() ? text : text + "\n" + reason);
    return code;
}
