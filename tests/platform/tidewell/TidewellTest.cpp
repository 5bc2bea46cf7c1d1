#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

namespace tidewell_test {

using tidewell::Note;
using tidewell::Recorder;

TEST(Tidewell, JsonLinesHaveFixedKeyOrder)
{
    Note phase;
    phase.type = "phase";
    phase.kind = 1;
    phase.text = "Model generator started";
    phase.flag = true;
    // The flag is written last, after the text.
    EXPECT_EQ(tidewell::toJson(phase), R"({"type":"phase","kind":1,"text":"Model generator started","flag":true})");

    Note fault;
    fault.type = "fault";
    fault.kind = 2;
    fault.text = "a\"b\\c\nd";
    EXPECT_EQ(tidewell::toJson(fault), R"({"type":"fault","kind":2,"text":"a\"b\\c\nd"})");

    Note acquire;
    acquire.type = "acquire";
    acquire.flag = true;
    // For an acquire note the flag is written under the key "pipe"; the unset kind and text are
    // left out.
    EXPECT_EQ(tidewell::toJson(acquire), R"({"type":"acquire","pipe":true})");

    Note progress;
    progress.type = "progress";
    progress.percent = 14.5;
    // The percent is printed in its shortest form, 14.5 and not 14.500000.
    EXPECT_EQ(tidewell::toJson(progress), R"({"type":"progress","percent":14.5})");

    Note shape;
    shape.type = "shape";
    shape.kind = 5;
    shape.text = "s";
    shape.spans.push_back({{1, 2, 3}, {4.25, 5, -6}});
    // Spans nest three deep: a list of spans, each a list of points, each point three numbers; 5
    // prints as 5 and 4.25 stays exact.
    EXPECT_EQ(tidewell::toJson(shape), R"({"type":"shape","kind":5,"text":"s","spans":[[[1,2,3],[4.25,5,-6]]]})");
    shape.spans.clear();
    shape.points.push_back({0.1, 2, 3});
    // An empty spans list is left out, so the points take its place.
    EXPECT_EQ(tidewell::toJson(shape), R"({"type":"shape","kind":5,"text":"s","points":[[0.1,2,3]]})");
}

TEST(Tidewell, InvalidUtf8BytesAreEscaped)
{
    // A lone 0xDF starts no valid sequence, so it is escaped on its own; the two-byte form on the
    // next line is kept raw.
    EXPECT_EQ(tidewell::jsonString("Stra\xdf" "e"), "\"Stra\\u00DFe\"");
    EXPECT_EQ(tidewell::jsonString("Stra\xc3\x9f" "e"), "\"Stra\xc3\x9f" "e\"");
    // The control byte 0x01 is escaped, and so is the 0xC3 that the string cuts short.
    EXPECT_EQ(tidewell::jsonString(std::string("\x01\xc3", 2)), "\"\\u0001\\u00C3\"");
    EXPECT_EQ(tidewell::jsonString("\xed\xa0\x80"), "\"\\u00ED\\u00A0\\u0080\""); // surrogate
}

// The length of the UTF-8 sequence at a place: 0 exactly for the bytes that
// jsonString writes as \u00XX.
TEST(Tidewell, Utf8SequenceLengthIsZeroForTheBytesJsonStringEscapes)
{
    struct Case {
        std::string text;
        std::size_t at;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", 0, 1},
        {"\x7f", 0, 1},
        {"\xc3\x9f", 0, 2},                // ß
        {"\xc3\x9f", 1, 0},                // a continuation byte alone
        {"\xe2\x82\xac", 0, 3},            // €
        {"\xf0\x9f\x98\x80", 0, 4},        // a character beyond U+FFFF
        {"\xc3", 0, 0},                    // cut short
        {"\xc3\x28", 0, 0},                // no continuation
        {"\xc0\xaf", 0, 0},                // overlong
        {"\xe0\x80\xaf", 0, 0},            // overlong
        {"\xed\xa0\x80", 0, 0},            // surrogate
        {"\xf4\x90\x80\x80", 0, 0},        // beyond U+10FFFF
        {"\xff", 0, 0},
        {"\xfe", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tidewell::utf8SequenceLength(c.text, c.at), c.length) << c.text << " at " << c.at;
        // jsonString keeps a character of more than one byte as it is and
        // escapes a byte that starts none.
        const std::string json = tidewell::jsonString(c.text.substr(c.at));
        if (c.length > 1) {
            // The offset of 1 skips the opening quote.
            EXPECT_EQ(json.substr(1, c.length), c.text.substr(c.at, c.length));
        } else if (c.length == 0) {
            EXPECT_EQ(json.substr(1, 4), "\\u00");
        }
    }
}

TEST(Tidewell, RecorderSeesNotesInOrder)
{
    Recorder rec;
    // The acquire note comes first, with its flag false.
    Beacon::acquire(false);
    PhaseNote(1, "p", true);
    FaultNote(2, "f");
    CautionNote(3, "c");
    DoneNote(1, "d");
    AbortNote(1, "a");
    ShapeNote(5, "s", std::vector<ShapeNote::Spot>{{1, 2, 3}});
    ASSERT_EQ(rec.notes().size(), 7u);
    const char* types[] = {"acquire", "phase", "fault", "caution", "done", "abort", "shape"};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(rec.notes()[i].type, types[i]);
    EXPECT_FALSE(rec.notes()[0].flag);
    EXPECT_EQ(rec.notes()[2].kind, 2);
    EXPECT_EQ(rec.notes()[6].points.size(), 1u);
}

TEST(Tidewell, GaugeSendsOnlyVisibleSteps)
{
    Recorder rec;
    {
        // The gauge spans 66 points over 100000 ticks. At 0.1 per note that is about 660 notes,
        // which is why the bound below is 700.
        GaugeNote gauge(14.0, 80.0, 100000);
        for (int i = 0; i < 100000; ++i) gauge.tick(i, false);
        gauge.tick(100000, false);
    }
    const auto& n = rec.notes();
    ASSERT_FALSE(n.empty());
    EXPECT_LT(n.size(), 700u);
    EXPECT_DOUBLE_EQ(n.front().percent, 14.0);
    EXPECT_DOUBLE_EQ(n.back().percent, 80.0);
    // The last gap is left out, because the closing tick may come less than 0.1 after the note
    // before it.
    for (size_t i = 1; i + 1 < n.size(); ++i) EXPECT_GE(n[i].percent - n[i - 1].percent, 0.1 - 1e-12);
}

TEST(Tidewell, GaugeWithoutStepsDoesNotDivide)
{
    Recorder rec;
    // With zero steps, tick(0) must give the end value 2.5 and not divide by zero.
    GaugeNote gauge(1.5, 2.5, 0);
    gauge.tick(0, false);
    gauge.retarget(2.5, 4.5, 2);
    gauge.tick(2, false);
    // Two notes in all, holding the two ends 2.5 and 4.5.
    ASSERT_EQ(rec.notes().size(), 2u);
    EXPECT_DOUBLE_EQ(rec.notes()[0].percent, 2.5);
    EXPECT_DOUBLE_EQ(rec.notes()[1].percent, 4.5);
}

} // namespace tidewell_test
