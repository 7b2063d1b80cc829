/*
 * Checks the exact text the PDF object serializer produces. formatNumber cuts doubles to at most
 * four decimals and prints them with a point under any locale. The tests also cover how names and
 * literal strings are escaped and how hex strings, references, booleans and null are written. They
 * also fix the line layout of dictionaries and arrays. Every object is made through one
 * TPDFStructure and turned into text by objectText.
 */
#include "quillbox/pdfwriter/PdfObjects.h"

#include <gtest/gtest.h>

using namespace qbx::pdf;

TEST(PdfNumber, CutAfterFourDecimalsWithoutLocale) {
    // Digits past the fourth decimal are cut, not rounded: 595.27559... gives 595.2755, and
    // -1.99999 gives -1.9999. Trailing zeros and a bare point are dropped, so 123456.789012345
    // cuts to 123456.7890 and prints 123456.789. Anything that cuts to zero, including -0.00001
    // and -0.0, prints 0 with no sign.
    const std::pair<double, const char*> cases[] = {
        {612, "612"},
        {595.2755905511812, "595.2755"},
        {841.8897637795276, "841.8897"},
        {-3904, "-3904"},
        {14.173228346456693, "14.1732"},
        {0.5, "0.5"},
        {-0.00001, "0"},
        {0.000009, "0"},
        {0.00005, "0"},   // below the 4th decimal: cut to nothing
        {0.00015, "0.0001"},
        {1e15, "0"},      // more than 15 digits before the point
        {999999999999999, "999999999999999"},
        {0.1 + 0.2, "0.3"},
        {612.0000000000001, "612"},
        {-0.0, "0"},
        {-1.99999, "-1.9999"},
        {123456.789012345, "123456.789"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(formatNumber(v), text) << v;
}

TEST(PdfObjectText, NamesStringsAndReferences) {
    TPDFStructure s;
    // Space, #, parentheses, slash and each byte of the UTF-8 é become # plus two upper-case hex
    // digits, while the letters stay as they are.
    EXPECT_EQ(objectText(s.newName("A b#(c)/é")), "/A#20b#23#28c#29#2F#C3#A9");
    EXPECT_EQ(objectText(s.newName("Name\x7F{}[]<>%")), "/Name#7F#7B#7D#5B#5D#3C#3E#25");
    // Sizing by sizeof minus one keeps the embedded NUL, where a const char* constructor would
    // stop. Parentheses and backslash get a backslash, the five control characters become \b \t \n
    // \f \r, and NUL and 0xFF pass through raw.
    const char in[] = "a(b)c\\\b\t\n\f\r\0\xFF";
    const char out[] = "(a\\(b\\)c\\\\\\b\\t\\n\\f\\r\0\xFF)";
    EXPECT_EQ(objectText(s.newString(std::string(in, sizeof in - 1))),
              std::string(out, sizeof out - 1));
    // With true as the second argument, the bytes are written as upper-case hex inside angle
    // brackets.
    EXPECT_EQ(objectText(s.newString("\x01\xAB", true)), "<01AB>");
    EXPECT_EQ(objectText(s.newRef(12, 0)), "12 0 R");
    EXPECT_EQ(objectText(s.newBoolean(true)), "true");
    EXPECT_EQ(objectText(s.newNull()), "null");
}

TEST(PdfObjectText, DictionariesOneEntryALineInInsertionOrder) {
    TPDFStructure s;
    TPDFDictionary* d = s.newDictionary();
    d->set("Type", s.newName("Page"));
    d->set("Count", s.newNumeric(1));
    TPDFDictionary* inner = s.newDictionary();
    inner->set("K", s.newNumeric(-1));
    d->set("Inner", inner);
    // set on an existing key replaces the value where it stands. readd below removes the key and
    // appends it at the end.
    d->set("Type", s.newName("Pages")); // in place
    EXPECT_EQ(objectText(d), "<<\n/Type /Pages\n/Count 1\n/Inner <<\n/K -1\n>>\n>>\n");
    d->readd("Count", s.newNumeric(2)); // to the end
    EXPECT_EQ(objectText(d), "<<\n/Type /Pages\n/Inner <<\n/K -1\n>>\n/Count 2\n>>\n");
    // An empty dictionary still spans two lines.
    EXPECT_EQ(objectText(s.newDictionary()), "<<\n>>\n");
}

TEST(PdfObjectText, ArraysBreakAfterEightyCharacters) {
    TPDFStructure s;
    EXPECT_EQ(objectText(s.newNumberArray({0, 0, 612, 792})), "[ 0 0 612 792 ]");
    TPDFArray* kids = s.newArray();
    // Forty references with ids 4, 6, ... 82 are enough to fill at least three lines.
    for (uint32_t i = 0; i < 40; ++i)
        kids->items.push_back(s.newRef(4 + 2 * i));
    const std::string text = objectText(kids);
    size_t lines = 0, start = 0;
    // Only lines ending in a newline are measured. Each must be longer than 80 characters and at
    // most 90, so breaks come only once a line has passed 80.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        ++lines;
        EXPECT_LE(nl - start, 90u) << text;
        EXPECT_GT(nl - start, 80u) << text;
    }
    EXPECT_GE(lines, 3u);
    EXPECT_EQ(text.substr(0, 12), "[ 4 0 R 6 0 ");
    EXPECT_EQ(text.back(), ']');
    // A dictionary element already ends its line: no space after it.
    TPDFArray* a = s.newArray();
    a->items.push_back(s.newDictionary());
    a->items.push_back(s.newNumeric(1));
    // The dictionary's text already ends in a newline, so 1 follows it directly.
    EXPECT_EQ(objectText(a), "[ <<\n>>\n1 ]");
}
