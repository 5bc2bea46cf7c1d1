/*
 * Tests that each reporter in Common/Reporting writes its line to standard output, flushes it, and
 * only then sends exactly one note to the tidewell host, checking the returned code, console text
 * and note type, kind and text. CoutCapture redirects std::cout into a CountingBuffer for a scope.
 * OrderSink, installed after it, snapshots that buffer's text and flush count at each delivered
 * note, which is how the order is checked. Cases are table rows of ReportCase; later tests cover
 * stored values, printed precision and files shown through an output folder.
 */
#include "Common/Reporting.h"

#include "Common/OutputFiles.h"
#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>

namespace reporting_test {

namespace {

// Captures standard output and counts its flushes.
class CountingBuffer : public std::stringbuf {
public:
    // Raised by each sync, which a flush of std::cout reaches through this buffer; a count of at
    // least 1 at a note shows the text had been flushed.
    int flushes = 0;

protected:
    int sync() override
    {
        ++flushes;
        return std::stringbuf::sync();
    }
};

class CoutCapture {
public:
    // buffer_ is declared before previous_, so it already exists when its address goes to rdbuf;
    // the replaced buffer is kept for the destructor.
    CoutCapture() : previous_(std::cout.rdbuf(&buffer_)) {}
    // Restores the original buffer while buffer_ still exists, so std::cout never points at a
    // destroyed buffer.
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return buffer_.str(); }
    int flushes() const { return buffer_.flushes; }

private:
    CountingBuffer buffer_;
    std::streambuf* previous_;
};

// Records, for every note, what standard output held and how often it had
// been flushed when the note arrived.
class OrderSink : public tidewell::Sink {
public:
    // Must be built after the CoutCapture it reads, and so destroyed before it, as the tests do by
    // declaring the capture first.
    explicit OrderSink(const CoutCapture& capture) : capture_(capture), previous_(tidewell::installSink(this)) {}
    // Reinstalls the sink that was active before, so nested sinks unwind in reverse order.
    ~OrderSink() override { tidewell::installSink(previous_); }
    void deliver(const tidewell::Note& note) override
    {
        notes.push_back(note);
        // Snapshot at delivery: a note sent before the line was written would see shorter text
        // here, and one sent before a flush would see a count of 0.
        outputAtNote.push_back(capture_.text());
        flushesAtNote.push_back(capture_.flushes());
    }
    std::vector<tidewell::Note> notes;
    std::vector<std::string> outputAtNote;
    std::vector<int> flushesAtNote;

private:
    const CoutCapture& capture_;
    tidewell::Sink* previous_;
};

// One row of a table-driven test; expected console text is compared whole, including its trailing
// newline.
struct ReportCase {
    const char* name;
    std::function<int()> call;   // returns the code handed back (or -100 for none)
    int expectedResult;
    std::string expectedOutput;
    std::string expectedType;
    int expectedKind;
    std::string expectedText;
};

} // namespace

TEST(Reporting, EachReporterWritesFlushedLineThenSendsOneNote)
{
    // reportErrorWithNumber joins its parts with single spaces, so a first part ending in a space
    // gives the double space of "line  12". reportErrorLines concatenates its parts on the console
    // but puts each on its own line in the note.
    const std::vector<ReportCase> cases = {
        {"error", [] { return reportError("cannot open file", 1); }, 1,
         "cannot open file\n", "fault", 2, "cannot open file"},
        {"empty error keeps code 7", [] { return reportError("", 7); }, 7, "\n", "fault", 2, ""},
        {"error code 0", [] { return reportError("x", 0); }, 0, "x\n", "fault", 2, "x"},
        {"text with newlines unchanged", [] { return reportError("a\nb", 1); }, 1, "a\nb\n", "fault", 2, "a\nb"},
        {"warning", [] { reportWarning("careful"); return -100; }, -100, "careful\n", "caution", 3, "careful"},
        {"value warning", [] { double target = 0.0; setValueAndWarn(target, "stretch changed to ", 1.0); return -100; },
         -100, "stretch changed to 1\n", "caution", 3, "stretch changed to 1"},
        {"number", [] { return reportErrorWithNumber("ERROR: error in line ", 12, "of node file (wrong separator ?)", 1); }, 1,
         "ERROR: error in line  12 of node file (wrong separator ?)\n", "fault", 2,
         "ERROR: error in line  12 of node file (wrong separator ?)"},
        {"negative number", [] { return reportErrorWithNumber("n", -3, "m", 4); }, 4, "n -3 m\n", "fault", 2, "n -3 m"},
        {"two lines", [] { return reportErrorLines("a", "b", 1); }, 1, "ab\n", "fault", 2, "a\nb"},
        {"three lines", [] { return reportErrorLines("a", "b", "c", 5); }, 5, "abc\n", "fault", 2, "a\nb\nc"},
        {"four lines", [] { return reportErrorLines("a", "b", "c", "d", 1); }, 1, "abcd\n", "fault", 2, "a\nb\nc\nd"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture and sink per case, so each case sees only its own output and note.
        CoutCapture capture;
        OrderSink sink(capture);
        EXPECT_EQ(c.call(), c.expectedResult);
        EXPECT_EQ(capture.text(), c.expectedOutput);
        ASSERT_EQ(sink.notes.size(), 1u);
        EXPECT_EQ(sink.notes[0].type, c.expectedType);
        EXPECT_EQ(sink.notes[0].kind, c.expectedKind);
        EXPECT_EQ(sink.notes[0].text, c.expectedText);
        // The whole line was out and flushed before the host heard of it.
        EXPECT_EQ(sink.outputAtNote[0], c.expectedOutput);
        EXPECT_GE(sink.flushesAtNote[0], 1);
    }
}

TEST(Reporting, SetValueAndWarnStoresValueAndAppendsIt)
{
    CoutCapture capture;
    tidewell::Recorder rec;
    double stretch = 7.5;
    // 7.5 is overwritten by 1.0, which prints as 1 because default formatting drops trailing
    // zeros.
    setValueAndWarn(stretch, "stretch changed to ", 1.0);
    EXPECT_EQ(stretch, 1.0);
    // A target already holding the value is still written and warned about.
    setValueAndWarn(stretch, "stretch changed to ", 1.0);
    EXPECT_EQ(stretch, 1.0);
    // The value is printed with std::cout's default six significant digits, so 0.123456789 appears
    // as 0.123457 while the stored value keeps every digit.
    setValueAndWarn(stretch, "v=", 0.123456789);
    EXPECT_EQ(stretch, 0.123456789);
    EXPECT_EQ(capture.text(), "stretch changed to 1\nstretch changed to 1\nv=0.123457\n");
    // One note per call, the repeated call included.
    ASSERT_EQ(rec.notes().size(), 3u);
    for (const tidewell::Note& note : rec.notes()) {
        EXPECT_EQ(note.type, "caution");
        EXPECT_EQ(note.kind, 3);
    }
    EXPECT_EQ(rec.notes()[0].text, "stretch changed to 1");
    EXPECT_EQ(rec.notes()[2].text, "v=0.123457");
}

TEST(Reporting, ErrorWithValuesUsesTwelveDigitsOnConsoleAndSixForHost)
{
    // reportErrorWithValues leaves std::cout at twelve significant digits, so the saved precision
    // is restored after the block to keep other tests printing with it.
    const std::streamsize savedPrecision = std::cout.precision();
    {
        CoutCapture capture;
        OrderSink sink(capture);
        EXPECT_EQ(reportErrorWithValues("point", 1234567.891234, 1.0, "outside", 3), 3);
        // Later output of any code keeps the twelve digits.
        std::cout << 3.14159265358979 << "\n";
        // Twelve significant digits: 1234567.891234 becomes 1234567.89123 and 3.14159265358979
        // becomes 3.14159265359.
        EXPECT_EQ(capture.text(), "point 1234567.89123 1 outside\n3.14159265359\n");
        ASSERT_EQ(sink.notes.size(), 1u);
        EXPECT_EQ(sink.notes[0].type, "fault");
        EXPECT_EQ(sink.notes[0].kind, 2);
        // The host text uses six significant digits, so the same value becomes 1.23457e+06.
        EXPECT_EQ(sink.notes[0].text, "point 1.23457e+06 1 outside");
        EXPECT_EQ(sink.outputAtNote[0], "point 1234567.89123 1 outside\n");
        EXPECT_GE(sink.flushesAtNote[0], 1);
    }
    std::cout.precision(savedPrecision);
}

// A file of the model being built is reached through the descriptor of its
// folder (Common/OutputFiles.h); every reporter names it in the folder's own
// name, on standard output, to the host and as the reason of a failure.
TEST(Reporting, FilesOfTheModelBeingBuiltAreNamedInTheirFolder)
{
    e2e::TempDir dir;
    // O_PATH opens the temporary folder as a descriptor only; the reporters receive the file
    // through the path accessPath builds from it.
    const int fd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string file = outputfiles::accessPath(fd) + "/X.dat";
    // The form every reporter must show: the name given to OutputFolder, then the file name.
    const std::string shown = "out.model.unfinished-h-1/X.dat";
    {
        // Scoped so that it ends before the descriptor is closed below.
        const outputfiles::OutputFolder folder(fd, "out.model.unfinished-h-1");
        // In the stage case reportStageFailure prints only its message, while the note adds the
        // recorded reason on a new line.
        const std::vector<ReportCase> cases = {
            {"error", [&] { return reportError("Cannot write file " + file, 1); }, 1,
             "Cannot write file " + shown + "\n", "fault", 2, "Cannot write file " + shown},
            {"warning", [&] { reportWarning(file + " is large"); return -100; }, -100, shown + " is large\n",
             "caution", 3, shown + " is large"},
            {"lines", [&] { return reportErrorLines("Cannot write ", file, 1); }, 1, "Cannot write " + shown + "\n",
             "fault", 2, "Cannot write \n" + shown},
            {"stage", [&] { clearFailureReason(); recordFailureReason(file); return reportStageFailure("failed", 1); },
             1, "failed\n", "fault", 2, "failed\n" + shown},
            {"abort", [&] { return reportAbort("Model generation failed." + file); }, 1,
             "Model generation failed." + shown + "\n", "abort", 1, "Model generation failed." + shown},
        };
        for (const ReportCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Clears any reason left by the previous case, since the stage case records one.
            clearFailureReason();
            CoutCapture capture;
            OrderSink sink(capture);
            EXPECT_EQ(c.call(), c.expectedResult);
            EXPECT_EQ(capture.text(), c.expectedOutput);
            ASSERT_EQ(sink.notes.size(), 1u);
            EXPECT_EQ(sink.notes[0].type, c.expectedType);
            EXPECT_EQ(sink.notes[0].kind, c.expectedKind);
            EXPECT_EQ(sink.notes[0].text, c.expectedText);
            if (c.expectedType == "fault") {
                // The failure reason a fault records must not contain /proc/; the reason is
                // printed if it does.
                EXPECT_EQ(failureReason().find("/proc/"), std::string::npos) << failureReason();
            }
        }
        // Leaves no reason behind for later tests.
        clearFailureReason();
    }
    ::close(fd);
}

} // namespace reporting_test
