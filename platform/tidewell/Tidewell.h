#pragma once
// Tidewell: the messaging layer through which Brindle and Snipwell tell the
// host application what they are doing.
//
// Constructing a note sends it. In pipe mode every note becomes one JSON line
// on standard error; in console mode a person's view of the same notes goes to
// standard error. Standard output is never touched: it is the program's log.
// A sink can be installed to record the notes instead (used by the tests).

#include <cstddef>
#include <string>
#include <vector>

namespace tidewell {

struct Spot {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Span {
    Spot start;
    Spot end;
};

// One delivered note, as a sink sees it.
struct Note {
    std::string type;   // acquire, phase, fault, caution, done, abort, shape, progress
    int kind = 0;
    std::string text;
    bool flag = false;  // phase flag; for "acquire" the pipe flag
    double percent = 0.0;
    std::vector<Spot> points;
    std::vector<Span> spans;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void deliver(const Note& note) = 0;
};

// Installs a sink for the lifetime of the object and records every note.
class Recorder : public Sink {
public:
    Recorder();
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    void deliver(const Note& note) override;
    const std::vector<Note>& notes() const { return notes_; }
    void clear() { notes_.clear(); }

private:
    std::vector<Note> notes_;
    Sink* previous_;
};

// Installs a sink (nullptr restores the standard error transport); returns the previous one.
Sink* installSink(Sink* sink);

// The JSON line of a note, without the trailing newline (pipe mode transport).
std::string toJson(const Note& note);
// A string as a JSON string literal; bytes that are not valid UTF-8 become \u00XX.
std::string jsonString(const std::string& text);
// The length of the valid UTF-8 sequence that starts at text[at], or 0 where
// none does: the bytes that jsonString writes as \u00XX (a JSON reader takes
// them for other characters).
std::size_t utf8SequenceLength(const std::string& text, std::size_t at);

} // namespace tidewell

class Beacon {
public:
    // Opens the connection to the host in pipe mode (true) or console mode (false).
    static void acquire(bool pipe);
    static bool isPipe();
    // Whether acquire has been called in this process.
    static bool isAcquired();
};

class PhaseNote {
public:
    PhaseNote(int kind, std::string text, bool flag);
};

class FaultNote {
public:
    FaultNote(int kind, std::string text);
};

class CautionNote {
public:
    CautionNote(int kind, std::string text);
};

class DoneNote {
public:
    DoneNote(int kind, std::string text);
};

class AbortNote {
public:
    AbortNote(int kind, std::string text);
};

class ShapeNote {
public:
    using Spot = tidewell::Spot;
    using Span = tidewell::Span;
    ShapeNote(int kind, std::string text, std::vector<Spot> points);
    ShapeNote(int kind, std::string text, std::vector<Span> spans);
};

// Progress from one percentage to another over a number of steps.
class GaugeNote {
public:
    GaugeNote(double from, double to, int steps);
    ~GaugeNote();
    GaugeNote(const GaugeNote&) = delete;
    GaugeNote& operator=(const GaugeNote&) = delete;
    void tick(int step, bool flag);
    void retarget(double from, double to, int steps);

private:
    double from_;
    double to_;
    int steps_;
    double lastSent_;
    bool sent_;
};
