/*
 * Pins the parsing rules of XMLReader's static getters over pugixml nodes: child-element text and
 * attribute text, read as strings, ints, floats and doubles. Each getter returns whether a value
 * was found and parsed. The tests also check what happens to the output argument on success, on a
 * missing item and on unparsable text, because the rules differ: a missing attribute string clears
 * its output, while a missing child string or number leaves it as it was. loadRoot parses each
 * inline fixture and returns its root element.
 */
#include "Common/XMLReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace xml_reader_test {

namespace {

// The document owns the tree and the returned node points into it, so each test keeps its own
// document alive while it uses the node. If parsing fails, a test failure is recorded with
// pugixml's description and the node returned is empty.
pugi::xml_node loadRoot(pugi::xml_document& doc, const char* xml)
{
    const pugi::xml_parse_result result = doc.load_string(xml);
    EXPECT_TRUE(result) << result.description();
    return doc.document_element();
}

} // namespace

TEST(XMLReader, ChildStringTextRules)
{
    pugi::xml_document doc;
    const pugi::xml_node root = loadRoot(doc,
        "<r><empty/><blank>   </blank><ent>a &amp; b</ent><mixed><x/><!--c--> tail </mixed>"
        "<cd><![CDATA[<raw>]]></cd><Name>upper</Name><name>first</name><name>second</name></r>");
    // found is the expected return value; value is the expected output, starting from "untouched".
    struct Case {
        const char* name;
        bool found;
        std::string value;
    };
    const Case cases[] = {
        {"empty", true, ""},
        {"blank", true, ""},           // white space alone forms no text node
        {"ent", true, "a & b"},
        {"mixed", true, " tail "},     // elements and comments are skipped, no trimming
        {"cd", true, "<raw>"},
        {"name", true, "first"},       // case-sensitive, first of several
        {"absent", false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset so that the absent case can show its output left unchanged.
        std::string value = "untouched";
        EXPECT_EQ(XMLReader::getChildString(root, c.name, value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(XMLReader, AttributeStringClearsOutputWhenMissing)
{
    pugi::xml_document doc;
    const pugi::xml_node root = loadRoot(doc, "<r a=\"x &lt; y\" e=\"\"/>");
    std::string value = "old";
    // Entities in attribute values come back decoded.
    EXPECT_TRUE(XMLReader::getAttributeString(root, "a", value));
    EXPECT_EQ(value, "x < y");
    value = "old";
    EXPECT_TRUE(XMLReader::getAttributeString(root, "e", value));
    EXPECT_EQ(value, "");
    value = "old";
    // A missing attribute returns false and clears the output, unlike getChildString, which leaves
    // it as it was.
    EXPECT_FALSE(XMLReader::getAttributeString(root, "missing", value));
    EXPECT_EQ(value, "");
}

TEST(XMLReader, NumericChildTextRules)
{
    struct Case {
        const char* text;
        bool intOk;
        int intValue;
        bool doubleOk;
        double doubleValue;
    };
    // The int reader skips leading white space and takes the leading sign and digits, stopping at
    // the first other character: "2.5" gives 2, "1.5e3" gives 1, "0x10" gives 0. The double reader
    // takes the longest decimal prefix, exponent included, so "1.5e3" gives 1500, but it stops
    // before an exponent marker that has no digits. "3000000000" is out of int range, so only the
    // double reader accepts it.
    const Case cases[] = {
        {"2.5", true, 2, true, 2.5},
        {" 7 ", true, 7, true, 7.0},
        {"12abc", true, 12, true, 12.0},
        {"1.5e3", true, 1, true, 1500.0},
        {"1,5", true, 1, true, 1.0},
        {"0x10", true, 0, true, 0.0},
        {"-42", true, -42, true, -42.0},
        {"3000000000", false, 0, true, 3e9},
        {"1e39", true, 1, true, 1e39},
        {"12e", true, 12, true, 12.0},         // an exponent marker without digits ends the number
        {"3.5east", true, 3, true, 3.5},
        {" -2.5E+;", true, -2, true, -2.5},
        {"abc", false, 0, false, 0.0},
        {"", false, 0, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pugi::xml_document doc;
        const std::string xml = std::string("<r><v>") + c.text + "</v></r>";
        const pugi::xml_node root = loadRoot(doc, xml.c_str());
        // Both outputs are preset to 99, and they are compared only when the read is expected to
        // succeed.
        int i = 99;
        EXPECT_EQ(XMLReader::getChildInt(root, "v", i), c.intOk);
        if (c.intOk) {
            EXPECT_EQ(i, c.intValue);
        }
        double d = 99.0;
        EXPECT_EQ(XMLReader::getChildDouble(root, "v", d), c.doubleOk);
        if (c.doubleOk) {
            EXPECT_DOUBLE_EQ(d, c.doubleValue);
        }
    }
}

TEST(XMLReader, FloatRangeAndStructuredChildren)
{
    pugi::xml_document doc;
    const pugi::xml_node root = loadRoot(doc,
        "<r><big>1e39</big><f>0.25</f><cd><![CDATA[4]]></cd><mix><e/>5</mix><n>1</n><n>2</n></r>");
    float f = 1.0f;
    // 1e39 is beyond the float range, so the float reader refuses it even though the double reader
    // accepts it.
    EXPECT_FALSE(XMLReader::getChildFloat(root, "big", f));
    EXPECT_TRUE(XMLReader::getChildFloat(root, "f", f));
    EXPECT_EQ(f, 0.25f);
    int i = 0;
    // CDATA text counts as text, a leading child element is skipped in favour of the text after
    // it, and of two n elements the first is read.
    EXPECT_TRUE(XMLReader::getChildInt(root, "cd", i));
    EXPECT_EQ(i, 4);
    EXPECT_TRUE(XMLReader::getChildInt(root, "mix", i));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(XMLReader::getChildInt(root, "n", i));
    EXPECT_EQ(i, 1);
}

TEST(XMLReader, MissingItemsLeaveNumericOutputUntouched)
{
    pugi::xml_document doc;
    const pugi::xml_node root = loadRoot(doc, "<r a=\"1\"><c>2</c></r>");
    double d = 5.5;
    float f = 6.5f;
    int i = 7;
    // Every missing item returns false, and the outputs keep their presets, as checked at the end
    // of the test.
    EXPECT_FALSE(XMLReader::getChildDouble(root, "x", d));
    EXPECT_FALSE(XMLReader::getChildFloat(root, "x", f));
    EXPECT_FALSE(XMLReader::getChildInt(root, "x", i));
    EXPECT_FALSE(XMLReader::getAttributeDouble(root, "x", d));
    EXPECT_FALSE(XMLReader::getAttributeFloat(root, "x", f));
    EXPECT_FALSE(XMLReader::getAttributeInt(root, "x", i));
    // An attribute is not a child and a child is not an attribute.
    EXPECT_FALSE(XMLReader::getChildInt(root, "a", i));
    EXPECT_FALSE(XMLReader::getAttributeInt(root, "c", i));
    // A null element has neither.
    EXPECT_FALSE(XMLReader::getChildDouble(pugi::xml_node(), "c", d));
    std::string s = "keep";
    EXPECT_FALSE(XMLReader::getChildString(pugi::xml_node(), "c", s));
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(d, 5.5);
    EXPECT_EQ(f, 6.5f);
    EXPECT_EQ(i, 7);
}

TEST(XMLReader, NumericAttributes)
{
    pugi::xml_document doc;
    // For attributes, leading white space, trailing text after the number and a plus sign are all
    // accepted; text with no number at all, or an empty value, fails.
    const pugi::xml_node root = loadRoot(doc, "<r d=\" -1.25e-2x\" f=\"3.5\" i=\"+8\" bad=\"abc\" e=\"\"/>");
    double d = 0.0;
    float f = 0.0f;
    int i = 0;
    EXPECT_TRUE(XMLReader::getAttributeDouble(root, "d", d));
    EXPECT_DOUBLE_EQ(d, -0.0125);
    EXPECT_TRUE(XMLReader::getAttributeFloat(root, "f", f));
    EXPECT_EQ(f, 3.5f);
    EXPECT_TRUE(XMLReader::getAttributeInt(root, "i", i));
    EXPECT_EQ(i, 8);
    EXPECT_FALSE(XMLReader::getAttributeDouble(root, "bad", d));
    EXPECT_FALSE(XMLReader::getAttributeInt(root, "e", i));
}

} // namespace xml_reader_test
