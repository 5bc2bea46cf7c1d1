/*
 * Turns each note into output. The note classes at the end build a Note and pass it to deliver.
 * deliver gives it to an installed sink when there is one. Otherwise it writes to standard error,
 * as one JSON line in pipe mode or as a readable line or progress bar in console mode. The mode,
 * the acquired flag, the sink and whether a bar is on screen are process-wide globals with no
 * locking. Recorder makes itself the sink on construction and puts back the previous one on
 * destruction, so nested recorders must end in reverse order. GaugeNote maps steps to percentages
 * and drops updates too small to see.
 */
#include "platform/tidewell/Tidewell.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tidewell {
namespace {

// When set, this receives every note instead of standard error; installSink and Recorder change
// it.
Sink* g_sink = nullptr;
// Set only by Beacon::acquire, so notes sent before acquire take the console path.
bool g_pipe = false;
bool g_acquired = false;
// True while a progress bar ends the stderr line without a newline; consoleLine ends that line
// first so its text does not run into the bar.
bool g_barShown = false;

void appendNumber(std::string& out, double v)
{
    // JSON has no NaN or infinity, so those become null.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    // Without a format, to_chars writes the shortest text that reads back as the same double (0.1
    // gives "0.1"); 64 bytes holds any double.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void appendSpot(std::string& out, const Spot& s)
{
    out += '[';
    appendNumber(out, s.x);
    out += ',';
    appendNumber(out, s.y);
    out += ',';
    appendNumber(out, s.z);
    out += ']';
}

// Length of the valid UTF-8 sequence starting at i, or 0 when it is not valid.
size_t utf8Length(const std::string& s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t len;
    unsigned int cp;
    // ASCII bytes stand alone. Bare continuation bytes 0x80 to 0xBF, the leads 0xC0 and 0xC1, and
    // leads above 0xF4 fall to the final else and give 0.
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the string is invalid.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong encodings and code points above U+10FFFF; for example, E0 80 80 decodes to
    // 0, which is below 0x800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    // UTF-16 surrogate halves are not valid in UTF-8.
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

void writeErr(const std::string& s)
{
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

bool stderrIsTerminal()
{
    // When stderr is redirected, no bar is drawn.
    return ::isatty(2) == 1;
}

void consoleLine(const std::string& line)
{
    if (g_barShown) {
        writeErr("\n");
        g_barShown = false;
    }
    writeErr(line + "\n");
}

void consoleProgress(double percent)
{
    if (!stderrIsTerminal()) return;
    const int width = 40;
    // The bar is clamped to 0 to 100, but the printed number is the raw percent; 57.3 fills
    // floor(22.92 + 0.5) = 23 of the 40 cells.
    double p = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    int filled = static_cast<int>(p / 100.0 * width + 0.5);
    char buf[128];
    // The leading \r returns to the line start, so each call redraws the bar in place.
    std::snprintf(buf, sizeof buf, "\r[%-*s] %5.1f%%", width, std::string(filled, '#').c_str(), percent);
    writeErr(buf);
    g_barShown = true;
}

void toConsole(const Note& n)
{
    if (n.type == "acquire") return;
    if (n.type == "progress") {
        consoleProgress(n.percent);
    } else if (n.type == "fault") {
        consoleLine("Error: " + n.text);
    } else if (n.type == "caution") {
        consoleLine("Warning: " + n.text);
    } else if (n.type == "shape") {
        // A shape note carries points or spans; with no points it counts the spans as segments.
        size_t count = n.points.empty() ? n.spans.size() : n.points.size();
        consoleLine("Shape: " + n.text + " (" + std::to_string(count) + (n.points.empty() ? " segments)" : " points)"));
    } else {
        consoleLine(n.text);
    }
}

void deliver(const Note& n)
{
    // A sink takes precedence over both modes.
    if (g_sink != nullptr) {
        g_sink->deliver(n);
        return;
    }
    if (g_pipe) {
        writeErr(toJson(n) + "\n");
    } else {
        toConsole(n);
    }
}

Note makeNote(const char* type, int kind, std::string text)
{
    Note n;
    n.type = type;
    n.kind = kind;
    n.text = std::move(text);
    return n;
}

} // namespace

size_t utf8SequenceLength(const std::string& text, size_t at)
{
    return utf8Length(text, at);
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    // Each valid multi-byte sequence is copied whole, and each invalid byte is escaped on its own,
    // so the result is valid UTF-8 even for broken input.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = utf8Length(text, i);
        if (len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(text, i, len);
            i += len;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

// The fields depend on the type. acquire gets pipe, and progress gets percent. Every other type
// gets kind and text, plus flag for phase and the geometry for shape.
std::string toJson(const Note& n)
{
    std::string out = "{\"type\":" + jsonString(n.type);
    if (n.type == "acquire") {
        out += std::string(",\"pipe\":") + (n.flag ? "true" : "false");
    } else if (n.type == "progress") {
        out += ",\"percent\":";
        appendNumber(out, n.percent);
    } else {
        out += ",\"kind\":" + std::to_string(n.kind) + ",\"text\":" + jsonString(n.text);
        if (n.type == "phase") {
            out += std::string(",\"flag\":") + (n.flag ? "true" : "false");
        } else if (n.type == "shape") {
            // Spans win when a note has both; a shape with neither still gets "points":[].
            if (!n.spans.empty()) {
                out += ",\"spans\":[";
                for (size_t i = 0; i < n.spans.size(); ++i) {
                    if (i) out += ',';
                    out += '[';
                    appendSpot(out, n.spans[i].start);
                    out += ',';
                    appendSpot(out, n.spans[i].end);
                    out += ']';
                }
            } else {
                out += ",\"points\":[";
                for (size_t i = 0; i < n.points.size(); ++i) {
                    if (i) out += ',';
                    appendSpot(out, n.points[i]);
                }
            }
            // Closes whichever array was opened.
            out += ']';
        }
    }
    out += '}';
    return out;
}

Sink* installSink(Sink* sink)
{
    Sink* previous = g_sink;
    g_sink = sink;
    return previous;
}

// Installed in the initialiser, so this recorder is the sink from construction on.
Recorder::Recorder() : previous_(installSink(this)) {}

Recorder::~Recorder()
{
    installSink(previous_);
}

void Recorder::deliver(const Note& note)
{
    notes_.push_back(note);
}

} // namespace tidewell

using tidewell::Note;

void Beacon::acquire(bool pipe)
{
    // The mode is set before the acquire note goes out, so in pipe mode that note is already a
    // JSON line.
    tidewell::g_pipe = pipe;
    tidewell::g_acquired = true;
    Note n;
    n.type = "acquire";
    n.flag = pipe;
    tidewell::deliver(n);
}

bool Beacon::isPipe()
{
    return tidewell::g_pipe;
}

bool Beacon::isAcquired()
{
    return tidewell::g_acquired;
}

PhaseNote::PhaseNote(int kind, std::string text, bool flag)
{
    Note n = tidewell::makeNote("phase", kind, std::move(text));
    n.flag = flag;
    tidewell::deliver(n);
}

FaultNote::FaultNote(int kind, std::string text)
{
    tidewell::deliver(tidewell::makeNote("fault", kind, std::move(text)));
}

CautionNote::CautionNote(int kind, std::string text)
{
    tidewell::deliver(tidewell::makeNote("caution", kind, std::move(text)));
}

DoneNote::DoneNote(int kind, std::string text)
{
    tidewell::deliver(tidewell::makeNote("done", kind, std::move(text)));
}

AbortNote::AbortNote(int kind, std::string text)
{
    tidewell::deliver(tidewell::makeNote("abort", kind, std::move(text)));
}

ShapeNote::ShapeNote(int kind, std::string text, std::vector<Spot> points)
{
    Note n = tidewell::makeNote("shape", kind, std::move(text));
    n.points = std::move(points);
    tidewell::deliver(n);
}

ShapeNote::ShapeNote(int kind, std::string text, std::vector<Span> spans)
{
    Note n = tidewell::makeNote("shape", kind, std::move(text));
    n.spans = std::move(spans);
    tidewell::deliver(n);
}

GaugeNote::GaugeNote(double from, double to, int steps)
    : from_(from), to_(to), steps_(steps), lastSent_(0.0), sent_(false)
{
}

GaugeNote::~GaugeNote() = default;

// Maps the step linearly from from_ to to_; with from 20, to 60 and steps 8, step 3 gives 20 +
// 40·3/8 = 35. flag is not used.
void GaugeNote::tick(int step, bool /*flag*/)
{
    // A gauge without steps has no fraction to report; it jumps to its end.
    double p = steps_ > 0 ? from_ + (to_ - from_) * static_cast<double>(step) / steps_ : to_;
    // A step at or past steps_ counts as the end.
    bool last = steps_ <= 0 || step >= steps_;
    // Intermediate values within 0.1 of the last sent value are dropped; the end is sent unless it
    // equals the last value.
    if (sent_ && !last && std::fabs(p - lastSent_) < 0.1) return;
    if (sent_ && last && p == lastSent_) return;
    lastSent_ = p;
    sent_ = true;
    Note n;
    n.type = "progress";
    n.percent = p;
    tidewell::deliver(n);
}

void GaugeNote::retarget(double from, double to, int steps)
{
    from_ = from;
    to_ = to;
    steps_ = steps;
    // Clearing sent_ makes the next tick send even if its value is close to the last one.
    sent_ = false;
}
