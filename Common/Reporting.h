#pragma once
// Reporting of errors and warnings: one line on standard output (the run's
// log), then the same text to the host through Tidewell. A file of the model
// being built is named in every text as the user sees it, in its folder's
// own name, not by the path through which the run reaches it
// (Common/OutputFiles.h).

#include <string>

// Writes text to standard output, sends it as an error (kind 2) and returns code.
int reportError(std::string text, int code);

// Writes text to standard output and sends it as a warning (kind 3).
void reportWarning(std::string text);

// Stores value into target, then reports text followed by value as a warning.
void setValueAndWarn(double& target, std::string text, double value);

// Writes text to standard output and sends it as the end of a failed run
// (kind 1); returns 1.
int reportAbort(const std::string& text);

// Reports "text number text2" as an error and returns code.
int reportErrorWithNumber(std::string text, int number, std::string text2, int code);

// Reports "text a b text2" as an error and returns code. Switches standard
// output to 12 significant digits for the rest of the process; the host text
// carries the numbers with 6 significant digits.
int reportErrorWithValues(std::string text, double a, double b, std::string text2, int code);

// Report several texts as one error: on standard output they follow one
// another on one line, in the host text they are separated by newlines.
int reportErrorLines(std::string t1, std::string t2, int code);
int reportErrorLines(std::string t1, std::string t2, std::string t3, int code);
int reportErrorLines(std::string t1, std::string t2, std::string t3, std::string t4, int code);

// The reason of a failure, for the one line a caller adds on top of it: the
// first error text reported (through the functions above) or recorded since
// the last clearFailureReason(). Components that only write their log (the
// river builder) record their reason with recordFailureReason; a reason that
// is already there is kept.
void recordFailureReason(const std::string& text);
const std::string& failureReason();
void clearFailureReason();

// Reports the failure of a whole stage: text on standard output as it is; the
// host text carries the reason below it (text, a newline, failureReason())
// when one was reported or recorded.
int reportStageFailure(const std::string& text, int code);
