#include "runtime/line_item_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/failing_allocator.h"
#include "support/held_bytes.h"
#include "support/printable_bytes.h"
#include "support/run_time_errors.h"

namespace duskave {
namespace {

using testing::errorOf;
using testing::printable;
using EndMark = LineItemReader::EndMark;

// Bytes read through a 512-byte buffer, as a channel reads a file: the source hands them in
// pieces of at most `piece` bytes (0: as many as the reader asks for).
struct Reading {
  explicit Reading(std::string_view bytes, std::size_t piece = 0,
                   EndMark endMark = EndMark::kEndsInput)
      : source(bytes, piece), reader(source, buffer.data(), buffer.size(), endMark) {}

  std::string line() {
    std::string text;
    reader.readLine(text);
    return text;
  }

  testing::HeldBytes source;
  std::array<char, 512> buffer;
  LineItemReader reader;
};

// Every table is read with the bytes handed over whole and in small pieces, so that every line
// end, item separator and end mark also falls on the edge of a fill.
constexpr std::size_t kPieces[] = {0, 1, 2, 3, 7};

std::string pieceName(std::size_t piece) {
  return piece == 0 ? "whole" : "pieces of " + std::to_string(piece);
}

const std::string k300(300, 'x');
const std::string k600(600, 'y');

// ---------------------------------------------------------------------------------------------
// Lines

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // then readLine fails with kInputPastEndOfFile
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineRulesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRulesTest, GivesTheLinesThenFailsWith62) {
  const LineCase& c = GetParam();
  for (const std::size_t piece : kPieces) {
    SCOPED_TRACE(pieceName(piece));
    Reading in(c.bytes, piece);
    for (const std::string& expected : c.lines) {
      ASSERT_FALSE(in.reader.atEnd()) << "before " << printable(expected);
      EXPECT_EQ(printable(in.line()), printable(expected));
    }
    EXPECT_TRUE(in.reader.atEnd());
    EXPECT_EQ(errorOf([&] { in.line(); }), kInputPastEndOfFile);
    EXPECT_TRUE(in.reader.atEnd());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LineRulesTest,
    ::testing::Values(
        LineCase{"Empty", "", {}}, LineCase{"OnlyEndMark", "\x1A", {}},
        LineCase{"NoLineEnd", "A", {"A"}}, LineCase{"CrLfCrLf", "A\r\n\r\n", {"A", ""}},
        LineCase{"LoneLfKept", "A\nB\r\n", {"A\nB"}},
        LineCase{"CrAfterLfKept", "A\n\rB\r\n", {"A\n\rB"}},
        LineCase{"LoneCrEnds", "A\rB", {"A", "B"}}, LineCase{"CrCrLf", "A\r\r\n", {"A", ""}},
        LineCase{"EndMark",
                 std::string("AB\x1A"
                             "CD\r\n"),
                 {"AB"}},
        LineCase{"NulDropped", std::string("A\0B\r\n", 5), {"AB"}},
        LineCase{"NulOnly", std::string("\0\r\n", 3), {""}},
        LineCase{"LfOnlyFileIsOneLine", "one\ntwo\nthree\n", {"one\ntwo\nthree\n"}},
        LineCase{"SeveralLfThenCr", "A\n\n\rB", {"A\n\n\rB"}},
        LineCase{"SecondCrAfterLfCrEnds", "A\n\r\rB", {"A\n\r", "B"}},
        LineCase{"LfCrLf", "A\n\r\nB\r\n", {"A\n\r\nB"}},
        LineCase{"LastLineWithoutEnd", "A\r\nB", {"A", "B"}},
        LineCase{"SpacesKept", "  a, \"b\"  \r\n", {"  a, \"b\"  "}},
        LineCase{"EndMarkAfterCr",
                 "A\r\x1A"
                 "B",
                 {"A"}},
        LineCase{"EndMarkAfterLf",
                 "A\n\x1A"
                 "B",
                 {"A\n"}},
        // Lines are taken eight plain bytes at a time: control and high bytes that are no
        // line end stay, and a NUL, an LF or the end mark is found wherever it stands.
        LineCase{"TabsControlAndHighBytesKept",
                 "\tabcdefg\x1F\xB0\xFFhijklmno\x01pq\r\n",
                 {"\tabcdefg\x1F\xB0\xFFhijklmno\x01pq"}},
        LineCase{"NulsAcrossWords",
                 std::string("abcdefg\0\0ijklmn\0pqrstuvwxyz\r\n", 29),
                 {"abcdefgijklmnpqrstuvwxyz"}},
        LineCase{"LfAndEndMarkAfterWordsOfText",
                 "abcdefghijklmnopq\nrstuvwxyz0123456\x1A"
                 "rest\r\n",
                 {"abcdefghijklmnopq\nrstuvwxyz0123456"}},
        LineCase{"Line300", k300 + "\r\n" + "z", {k300, "z"}},
        LineCase{"LineAcrossBuffers", k600 + "\r\nz\r\n", {k600, "z"}},
        // The plain start of the line fills the buffer; what needs handling of its own comes
        // with the next read.
        LineCase{
            "NulAndLfInALineAcrossBuffers", k600 + std::string("\0a\nb\x1A", 6), {k600 + "a\nb"}},
        // The CR is the buffer's last byte and its LF comes with the next read.
        LineCase{
            "CrLfAcrossBuffers", std::string(511, 'a') + "\r\nb", {std::string(511, 'a'), "b"}},
        // The byte after the CR comes with the next read and is pushed back there.
        LineCase{
            "PushBackAcrossBuffers", std::string(511, 'a') + "\rb", {std::string(511, 'a'), "b"}}),
    [](const ::testing::TestParamInfo<LineCase>& test) { return std::string(test.param.name); });

TEST(LineItemReaderTest, AtEndHoldsOnceTheLastLineIsReadWhetherOrNotItEnds) {
  Reading ended("A\r\n\r\n");
  EXPECT_EQ(ended.line(), "A");
  EXPECT_FALSE(ended.reader.atEnd());
  EXPECT_EQ(ended.line(), "");
  EXPECT_TRUE(ended.reader.atEnd());

  Reading open("A");
  EXPECT_EQ(open.line(), "A");
  EXPECT_TRUE(open.reader.atEnd());
}

TEST(LineItemReaderTest, NothingAfterTheEndMarkIsReadAndTheSourceIsAskedNoMore) {
  const std::string bytes = std::string(
                                "AB\x1A"
                                "CD\r\n") +
                            std::string(2000, 'q');
  Reading in(bytes);
  EXPECT_EQ(in.line(), "AB");
  EXPECT_TRUE(in.reader.atEnd());
  EXPECT_EQ(errorOf([&] { in.line(); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { in.reader.readTextItem(); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { in.reader.readNumberItem(); }), kInputPastEndOfFile);
  EXPECT_EQ(in.source.fills, 1);
}

TEST(LineItemReaderTest, LinesOfEveryLengthAcrossTheFillsComeWholeIntoOneKeptText) {
  // Lines of 0 to 120 characters, ended by CR LF or a lone CR, some holding a 0x00 that is
  // dropped: they begin and end at every place of the 512-byte fills. One text takes them in
  // turn; the second round reads each again into a text that held a longer line.
  std::string bytes;
  std::vector<std::string> expected;
  for (int length = 0; length <= 120; ++length) {
    std::string line;
    for (int i = 0; i < length; ++i) line += static_cast<char>('!' + (length + i) % 90);
    std::string stored = line;
    if (length % 7 == 3) stored.insert(stored.begin() + length / 2, '\0');
    bytes += stored + (length % 3 == 0 ? "\r" : "\r\n");
    expected.push_back(line);
  }
  bytes += bytes;
  for (const std::size_t piece : {0, 5}) {
    SCOPED_TRACE(pieceName(piece));
    Reading in(bytes, piece);
    std::string kept(200, '?');
    for (int round = 0; round < 2; ++round) {
      for (const std::string& line : expected) {
        in.reader.readLine(kept);
        ASSERT_EQ(kept, line) << "round " << round;
      }
    }
    EXPECT_TRUE(in.reader.atEnd());
  }
}

TEST(LineItemReaderTest, ALineOf32766IsReadAndOneMoreFailsWith5) {
  const std::string bytes = std::string(32766, 'a') + "\r\n" + std::string(32767, 'b') + "\r\n";
  Reading in(bytes);
  EXPECT_EQ(in.line().size(), 32766u);
  EXPECT_EQ(errorOf([&] { in.line(); }), kIllegalFunctionCall);
}

TEST(LineItemReaderTest, AnItemLongerThan32766FailsWith5) {
  const std::string bytes(40000, 'a');
  Reading in(bytes);
  EXPECT_EQ(errorOf([&] { in.reader.readTextItem(); }), kIllegalFunctionCall);
}

TEST(LineItemReaderTest, NoStoreForTheTextWhileALineIsCollectedFailsWith14) {
  const std::string bytes = k600 + "\r\nz";
  Reading in(bytes);
  testing::failAllocationOfAtLeast(200);  // the growing text, at the first full piece
  EXPECT_EQ(errorOf([&] { in.line(); }), kOutOfStringSpace);
  testing::failAllocationOfAtLeast(0);
  // The reading goes on where the failed read stopped, inside the long line.
  const std::string rest = in.line();
  EXPECT_LT(rest.size(), k600.size());
  EXPECT_EQ(rest, std::string(rest.size(), 'y'));
  EXPECT_EQ(in.line(), "z");
}

// On a character device the end mark is a byte like any other, in lines and in items alike.
TEST(LineItemReaderTest, OnADeviceTheEndMarkIsData) {
  const std::string bytes = std::string(
      "A\x1A"
      "B\r\nx\x1Ay,\x1A"
      "7\r\n\x1A",
      14);
  for (const std::size_t piece : {0, 1}) {
    SCOPED_TRACE(pieceName(piece));
    Reading in(bytes, piece, EndMark::kIsData);
    EXPECT_EQ(printable(in.line()), printable("A\x1A"
                                              "B"));
    EXPECT_EQ(printable(in.reader.readTextItem()), printable("x\x1Ay"));
    EXPECT_EQ(printable(in.reader.readTextItem()), printable("\x1A"
                                                             "7"));
    EXPECT_FALSE(in.reader.atEnd());
    EXPECT_EQ(printable(in.line()), printable("\x1A"));
    EXPECT_TRUE(in.reader.atEnd());
  }
}

// ---------------------------------------------------------------------------------------------
// Items

struct Item {
  bool text;
  std::string value;  // a text item's text
  float number = 0;   // a number item's value
};
Item text(std::string value) { return Item{true, std::move(value), 0}; }
Item number(float value) { return Item{false, "", value}; }

struct ItemCase {
  const char* name;
  std::string bytes;
  std::vector<Item> items;
  bool endsPastEnd = true;  // a further text item fails with kInputPastEndOfFile
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class ItemRulesTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemRulesTest, GivesTheItems) {
  const ItemCase& c = GetParam();
  for (const std::size_t piece : kPieces) {
    SCOPED_TRACE(pieceName(piece));
    Reading in(c.bytes, piece);
    int index = 0;
    for (const Item& item : c.items) {
      if (item.text) {
        EXPECT_EQ(printable(in.reader.readTextItem()), printable(item.value)) << "item " << index;
      } else {
        EXPECT_EQ(in.reader.readNumberItem(), item.number) << "item " << index;
      }
      ++index;
    }
    if (c.endsPastEnd) {
      EXPECT_EQ(errorOf([&] { in.reader.readTextItem(); }), kInputPastEndOfFile);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ItemRulesTest,
    ::testing::Values(
        ItemCase{"JoeBlankLine80", "Joe\r\n\r\n80\r\n", {text("Joe"), text(""), number(80)}},
        ItemCase{
            "SurroundingSpacesDropped", "  Joe Smith  ,next", {text("Joe Smith"), text("next")}},
        ItemCase{"QuotedKeepsSpacesAndCommas", "\"  a, b  \",x", {text("  a, b  "), text("x")}},
        ItemCase{"QuotedThenMoreText", "\"abc\"def,ghi", {text("abc"), text("def"), text("ghi")}},
        ItemCase{"FourSpacesCommaSmithJohn",
                 "    ,\"Smith, John\"  ,rest",
                 {text(""), text("Smith, John"), text("rest")}},
        ItemCase{"NumbersSeparatedBySpace", "80 90", {number(80), number(90)}},
        ItemCase{"NumbersSeparatedByCommasAndLines",
                 "1,2\r\n3\r4",
                 {number(1), number(2), number(3), number(4)}},
        ItemCase{"NumberThenTextOnItsLine",
                 "14 more text\r\nX",
                 {number(14), text("more text"), text("X")}},
        ItemCase{"NumberSpacesThenComma", "5   ,6", {number(5), number(6)}},
        ItemCase{"LfDroppedInTextItem", "a\nb,c", {text("ab"), text("c")}},
        ItemCase{"LfCollectedInNumberItem", "1\n2,3", {number(12), number(3)}},
        ItemCase{"CrAfterLfDroppedInItem", "a\n\rb,c", {text("ab"), text("c")}},
        ItemCase{"CrAfterLfDroppedInNumber", "1\n\r2,3", {number(12), number(3)}},
        ItemCase{"TabsLeadingSkippedTrailingKept", "\tabc\t ,x", {text("abc\t"), text("x")}},
        ItemCase{"NulDropped", std::string("a\0b,c", 5), {text("ab"), text("c")}},
        ItemCase{"UnterminatedQuote", "\"unterminated", {text("unterminated")}},
        ItemCase{"QuotedHoldsLineEnds", "\"a\r\nb\"\r\nc", {text("a\r\nb"), text("c")}},
        ItemCase{"QuotedNulDropped", std::string("\"a\0b\"", 5), {text("ab")}},
        ItemCase{"EmptyLineIsEmptyItem", "a\r\n\r\nb", {text("a"), text(""), text("b")}},
        ItemCase{"LoneCrEndsItem", "a\rb", {text("a"), text("b")}},
        ItemCase{"QuoteAfterTabIsQuoted", "\t\"q r\"x,y", {text("q r"), text("y")}},
        ItemCase{"QuoteInsideUnquotedKept", "ab\"c,d", {text("ab\"c"), text("d")}},
        ItemCase{"SpacesOnlyIsNothing", "   ", {}},
        ItemCase{"EndMarkCuts",
                 std::string("a,b\x1A"
                             ",c"),
                 {text("a"), text("b")}},
        ItemCase{"EndMarkAfterFourItemsHarmless",
                 std::string("A\r\nB\r\nC\r\n14\r\n\x1A"),
                 {text("A"), text("B"), text("C"), number(14)}},
        ItemCase{"Config",
                 "The Example Board\r\nC:\\DESC\\\r\nC:\\LISTS\\DIR1.LST\r\n14\r\n",
                 {text("The Example Board"), text("C:\\DESC\\"), text("C:\\LISTS\\DIR1.LST"),
                  number(14)}},
        ItemCase{"ConfigOneLine",
                 "The Example Board,C:\\DESC\\,C:\\LISTS\\DIR1.LST,14\r\n",
                 {text("The Example Board"), text("C:\\DESC\\"), text("C:\\LISTS\\DIR1.LST"),
                  number(14)}},
        ItemCase{"ConfigBlankLineShifts",
                 "Board\r\n\r\nC:\\DESC\\\r\nC:\\LISTS\\DIR1.LST\r\n14\r\n",
                 {text("Board"), text(""), text("C:\\DESC\\"), number(0)},
                 false},
        ItemCase{
            "ConfigLfOnly", "Board\nC:\\DESC\\\nL.LST\n14\n", {text("BoardC:\\DESC\\L.LST14")}},
        ItemCase{"NumberItems",
                 "abc,12abc,1E3,1D3,-.5,&H10,&HFFFF,,14.5",
                 {number(0), number(12), number(1000), number(1000), number(-0.5f), number(16),
                  number(-1), number(0), number(14.5f)}},
        ItemCase{"Item300", k300 + "," + k600, {text(k300), text(k600)}},
        ItemCase{"QuotedItem600", "\"" + k600 + " \" ,x", {text(k600 + " "), text("x")}},
        ItemCase{"NumberItemBeginsWithQuote", "\"12\",3", {number(0), number(3)}}),
    [](const ::testing::TestParamInfo<ItemCase>& test) { return std::string(test.param.name); });

TEST(LineItemReaderTest, NumberItemFailuresRaise6And13AndTheReadingGoesOn) {
  Reading in("1E39,40000%,7");
  EXPECT_EQ(errorOf([&] { in.reader.readNumberItem(); }), kOverflow);
  EXPECT_EQ(errorOf([&] { in.reader.readNumberItem(); }), kTypeMismatch);
  EXPECT_EQ(in.reader.readNumberItem(), 7.0f);
}

// Lines and items read in turn from one input: each read begins where the one before stopped.
TEST(LineItemReaderTest, LinesAndItemsShareOnePosition) {
  for (const std::size_t piece : kPieces) {
    SCOPED_TRACE(pieceName(piece));
    Reading in("a, b\r\n12 rest of line\r\n\"q\"  \r\nlast");
    EXPECT_EQ(in.reader.readTextItem(), "a");
    EXPECT_EQ(in.line(), " b");
    EXPECT_EQ(in.reader.readNumberItem(), 12.0f);
    EXPECT_EQ(in.line(), "rest of line");
    EXPECT_EQ(in.reader.readTextItem(), "q");
    EXPECT_EQ(in.line(), "last");
    EXPECT_TRUE(in.reader.atEnd());
  }
}

// What the reader counts for the run's notes: the lines that held an LF (once each, by the
// lines readLine gave), and the line each item begins on (by the line ends that items took; a
// CR in quotes or right after LFs ends no line).
TEST(LineItemReaderTest, CountsTheLinesThatHoldAnLfAndWhereEachItemBegins) {
  for (const std::size_t piece : kPieces) {
    SCOPED_TRACE(pieceName(piece));
    Reading lines("a\r\nb\nc\n\nd\r\ne\r\nf\ng\r\n");
    for (int i = 0; i < 4; ++i) lines.line();
    EXPECT_EQ(lines.reader.counts().linesRead, 4u);
    EXPECT_EQ(lines.reader.counts().lineFeeds.lines, 2u);
    EXPECT_EQ(lines.reader.counts().lineFeeds.first, 2u);

    Reading items("one\r\n\r\n\"two\r\nlines\",three\r\nfour\nfive\r\n6\r\n");
    std::vector<std::uint32_t> begins;
    for (int i = 0; i < 5; ++i) {
      begins.push_back(items.reader.counts().itemLine);
      items.reader.readTextItem();
    }
    begins.push_back(items.reader.counts().itemLine);
    EXPECT_EQ(items.reader.readNumberItem(), 6.0f);
    // "three" follows the quoted item on its line: the CR LF in the quotes ends no line.
    EXPECT_EQ(begins, (std::vector<std::uint32_t>{1, 2, 3, 3, 4, 5}));
    EXPECT_EQ(items.reader.counts().lineFeeds.lines, 2u);  // in the quotes, and after "four"
    EXPECT_EQ(items.reader.counts().lineFeeds.first, 3u);
  }
}

TEST(LineItemReaderTest, AReaderOfNothingIsAtItsEnd) {
  LineItemReader nothing;
  EXPECT_TRUE(nothing.atEnd());
  std::string line;
  EXPECT_EQ(errorOf([&] { nothing.readLine(line); }), kInputPastEndOfFile);
}

}  // namespace
}  // namespace duskave
