/*
 * Writes each message to standard output and passes it to the host as an error, warning or abort
 * note, each constructed and ended on the spot. The error functions return the caller's code, so
 * one statement can report and return. The first error text is kept as the failure reason until
 * clearFailureReason, and reportStageFailure adds it to the host text.
 */
#include "Common/Reporting.h"

#include "Common/OutputFiles.h"
#include "platform/tidewell/Tidewell.h"

#include <iostream>
#include <sstream>

namespace {

constexpr int errorKind = 2;
constexpr int warningKind = 3;

// A function-local static, created on first use.
std::string& storedReason()
{
    static std::string reason;
    return reason;
}

// Every text below goes out through these three, which name a file of the
// model being built as the user sees it (Common/OutputFiles.h), not by the
// path through which the run reaches it.

// Standard output first, so that the log line is visible before the host hears of it.
void writeLine(const std::string& text)
{
    std::cout << outputfiles::shownText(text) << '\n';
    std::cout.flush();
}

void sendError(const std::string& text)
{
    const std::string shown = outputfiles::shownText(text);
    recordFailureReason(shown);
    { FaultNote note(errorKind, shown); }
}

void sendWarning(const std::string& text)
{
    CautionNote note(warningKind, outputfiles::shownText(text));
}

} // namespace

void recordFailureReason(const std::string& text)
{
    std::string& reason = storedReason();
    // While a reason is stored, later reasons are ignored.
    if (reason.empty()) reason = outputfiles::shownText(text);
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
    sendWarning(text);
}

void setValueAndWarn(double& target, std::string text, double value)
{
    target = value;
    std::ostringstream line;
    // The log line takes std::cout's current format, such as the precision of 12 that
    // reportErrorWithValues leaves set, while the host text uses the default format.
    line.copyfmt(std::cout);
    line << text << value;
    writeLine(line.str());
    std::ostringstream hostText;
    hostText << text << value;
    sendWarning(hostText.str());
}

int reportErrorWithNumber(std::string text, int number, std::string text2, int code)
{
    std::ostringstream hostText;
    hostText << text << " " << number << " " << text2;
    writeLine(hostText.str());
    sendError(hostText.str());
    return code;
}

int reportErrorWithValues(std::string text, double a, double b, std::string text2, int code)
{
    // This precision stays set on std::cout after the call returns.
    std::cout.precision(12);
    std::ostringstream line;
    line.copyfmt(std::cout);
    line << text << " " << a << " " << b << " " << text2;
    writeLine(line.str());
    std::ostringstream hostText;
    hostText << text << " " << a << " " << b << " " << text2;
    sendError(hostText.str());
    return code;
}

// An abort is not stored as the failure reason, and the call always returns 1.
int reportAbort(const std::string& text)
{
    writeLine(text);
    { AbortNote note(1, outputfiles::shownText(text)); }
    return 1;
}

int reportErrorLines(std::string t1, std::string t2, int code)
{
    // The log gets the pieces joined on one line, while the host gets one piece per line.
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
    // The stored reason goes to the host only, not to the log line.
    sendError(reason.empty() ? text : text + "\n" + reason);
    return code;
}
