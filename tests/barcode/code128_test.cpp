#include "barcode/code128.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/markers.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "label/label_model.h"

namespace {

// Reads encoded data back the way a Code 128 symbol is built: the start and
// switch markers select the code set, subset C takes digits in pairs, and every
// character must exist in the set it is coded in. Returns the symbol values from
// the start character on, and the text they carry (FNC1 as byte 129); ok is false
// when the data could not be printed as it stands.
struct Decoded {
  bool ok = true;
  std::vector<int> symbols;
  std::string text;
  int checkValue() const {
    long sum = symbols.empty() ? 0 : symbols[0];
    for (std::size_t i = 1; i < symbols.size(); ++i) sum += static_cast<long>(i) * symbols[i];
    return static_cast<int>(sum % 103);
  }
};

Decoded decode(std::string_view data) {
  Decoded d;
  if (data.empty()) return d;
  int set = 0;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  const unsigned char start = byteAt(0);
  if (start < barcode::markerStartA || start > barcode::markerStartC) {
    d.ok = false;
    return d;
  }
  set = start - barcode::markerStartA + 1;
  d.symbols.push_back(barcode::code128MarkerValue(start));
  for (std::size_t i = 1; i < data.size(); ++i) {
    const unsigned char c = byteAt(i);
    if (c >= barcode::markerSwitchA) {
      const int to = c - barcode::markerSwitchA + 1;
      if (to == set) d.ok = false;  // no switch to the set already in use
      set = to;
      d.symbols.push_back(barcode::code128MarkerValue(c));
    } else if (c == barcode::markerFnc1) {
      d.symbols.push_back(102);
      d.text.push_back(static_cast<char>(c));
    } else if (set == 3) {
      if (i + 1 >= data.size() || c < '0' || c > '9' || byteAt(i + 1) < '0' ||
          byteAt(i + 1) > '9') {
        d.ok = false;
        return d;
      }
      d.symbols.push_back((c - '0') * 10 + (byteAt(i + 1) - '0'));
      d.text.append(data.substr(i, 2));
      ++i;
    } else if (set == 1 && c < 96) {
      d.symbols.push_back(c < 32 ? c + 64 : c - 32);
      d.text.push_back(static_cast<char>(c));
    } else if (set == 2 && c >= 32 && c < 128) {
      d.symbols.push_back(c - 32);
      d.text.push_back(static_cast<char>(c));
    } else {
      d.ok = false;
      return d;
    }
  }
  return d;
}

std::string encode(std::string_view input) {
  barcode::BarcodeText out("junk");
  barcode::encodeCode128Subsets(input, out);
  return out.str();
}

struct SymbolCase {
  const char* what;
  std::string input;
  std::vector<int> symbols;  // start, data and switch symbol values
  int check;                 // (start + sum of position x value) modulo 103
};
const SymbolCase kSymbolCases[] = {
    {"12AB: C, then B", "12AB", {105, 12, 100, 33, 34}, 37},
    {"AB12345: B, C for four digits, B for the odd one",
     "AB12345",
     {104, 33, 34, 99, 12, 34, 100, 21},
     25},
    {"lower case in B", "ab", {104, 65, 66}, 95},
    {"control first: A, B from the scan that meets a lower-case letter",
     "\tAb",
     {103, 73, 100, 33, 66},
     18},
    {"A while control characters come before lower case",
     "\x01"
     "AB\x02"
     "cd",
     {103, 65, 33, 34, 66, 100, 67, 68},
     21},
    {"FNC1 first starts C",
     "\x81"
     "0012345",
     {105, 102, 0, 12, 34, 100, 21},
     78},
    {"FNC1 inside B",
     "AB\x81"
     "12",
     {104, 33, 34, 102, 17, 18},
     51},
    {"even digits all C", "1234567890", {105, 12, 34, 56, 78, 90}, 85},
    {"odd digits: last in B", "1234567", {105, 12, 34, 56, 100, 23}, 44},
    {"four digits inside B", "A1234B", {104, 33, 99, 12, 34, 100, 34}, 78},
    {"three digits stay in B", "A123B", {104, 33, 17, 18, 19, 34}, 59},
    {"one digit", "1", {104, 17}, 18},
    {"two digits", "12", {105, 12}, 14},
    {"lower case then digits", "ab1234", {104, 65, 66, 99, 12, 34}, 95},
    {"FNC1 between pairs stays in C",
     "12\x81"
     "34",
     {105, 12, 102, 34},
     11},
    {"odd digit before a control character: C, then A", "123\x01", {105, 12, 101, 19, 65}, 18},
    {"control character, then four digits: A, then C",
     "\x01"
     "1234",
     {103, 65, 99, 12, 34},
     23},
};

TEST(EncodeCode128Subsets, SymbolSequences) {
  for (const auto& c : kSymbolCases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(encode(c.input));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.text, c.input);
    EXPECT_EQ(d.symbols, c.symbols);
    EXPECT_EQ(d.checkValue(), c.check);
  }
}

TEST(EncodeCode128Subsets, MarkerBytes) {
  EXPECT_EQ(encode("12AB"),
            "\xfc"
            "12\xfe"
            "AB");
  EXPECT_EQ(encode("AB12345"),
            "\xfb"
            "AB\xff"
            "1234\xfe"
            "5");
  EXPECT_EQ(encode("ab"),
            "\xfb"
            "ab");
  EXPECT_EQ(encode(""), "");
  // Bytes from 128 on exist in A and B alike: the characters after them decide.
  EXPECT_EQ(encode("\xe9\x01"), "\xfa\xe9\x01");
  EXPECT_EQ(encode("\xe9"
                   "a"),
            "\xfb\xe9"
            "a");
}

TEST(EncodeCode128Subsets, InPlace) {
  barcode::BarcodeText value("12AB");
  barcode::encodeCode128Subsets(value.view(), value);
  EXPECT_EQ(value.view(),
            "\xfc"
            "12\xfe"
            "AB");
}

// Every mix of digits, letters, control characters and FNC1 comes out as data a
// printer can code as it stands, and carries the input unchanged.
TEST(EncodeCode128Subsets, AnyInputDecodes) {
  const std::string alphabet = std::string("0123456789AZaz \t\x1d~") + "\x81";
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = (seed >> 16) % 20;
    for (std::size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Digits are drawn more often, so that runs of them are common.
      const std::size_t k = (seed >> 16) % (alphabet.size() + 10);
      input.push_back(k < alphabet.size() ? alphabet[k] : static_cast<char>('0' + (k % 10)));
    }
    SCOPED_TRACE(input);
    const Decoded d = decode(encode(input));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.text, input);
  }
}

// Short data is coded as it is at the start of longer data, whose choice is made
// character by character: digits, capitals and punctuation, in runs of every length.
TEST(EncodeCode128Subsets, ShortDataAsAtTheStartOfLongerData) {
  const std::string alphabet = "0123456789AZ -./";
  uint32_t seed = 777;
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = 1 + (seed >> 16) % 40;
    for (std::size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t k = (seed >> 16) % (alphabet.size() + 20);
      input.push_back(k < alphabet.size() ? alphabet[k] : static_cast<char>('0' + (k % 10)));
    }
    SCOPED_TRACE(input);
    const std::string dots(50 - input.size(), '.');
    const std::string alone = encode(input);
    const std::string longer = encode(input + dots);
    ASSERT_TRUE(decode(longer).ok);
    ASSERT_EQ(longer.substr(0, alone.size()), alone);
    const std::string rest = longer.substr(alone.size());
    ASSERT_TRUE(rest == dots || rest == "\xfe" + dots) << rest;
  }
}

TEST(EncodeCode128Subsets, CutAt99KeepsWholeCharacters) {
  const struct {
    const char* what;
    std::string input;
    std::size_t wantSize;
  } cases[] = {
      {"120 digits: start and 98 digits", std::string(120, '1'), 99},
      {"99 digits: the odd last one does not fit with its switch", std::string(99, '2'), 99},
      {"an odd digit left by the cut is dropped", "AB" + std::string(120, '3'), 98},
      {"a switch left alone is dropped", std::string(96, 'X') + "1234", 97},
      {"a character does not go without its switch", std::string(97, 'X') + "1234", 98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = encode(c.input);
    EXPECT_EQ(out.size(), c.wantSize);
    const Decoded d = decode(out);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(c.input.compare(0, d.text.size(), d.text), 0);  // a prefix of the input
  }
}

// A data byte with the value of a start or switch marker is dropped at a cut like
// a marker left alone, except where the cut falls inside the first pair after a
// switch to C (the switch is dropped then).
TEST(EncodeCode128Subsets, CutNextToAMarkerValuedByte) {
  const std::string head = std::string(95, 'X') + "\xfa";
  EXPECT_EQ(encode(head + "1234"), "\xfb" + head);
  EXPECT_EQ(encode("X" + head + "1234"), "\xfb" + std::string(96, 'X'));
}

TEST(PrefixFNC1, Table) {
  barcode::BarcodeText out;
  barcode::prefixFNC1("0012", out);
  EXPECT_EQ(out.view(),
            "\x81"
            "0012");
  barcode::prefixFNC1("", out);
  EXPECT_EQ(out.view(), "\x81");
  barcode::BarcodeText same("AB");
  barcode::prefixFNC1(same.view(), same);
  EXPECT_EQ(same.view(),
            "\x81"
            "AB");
  barcode::prefixFNC1(std::string(150, '7'), out);
  EXPECT_EQ(out.size(), 99u);
}

class SubstituteMarkers : public ::testing::Test {
 protected:
  void SetUp() override {
    label::resetLabel();
    label::LabelDefinition& def = label::current();
    def.printers.resize(2);
    def.printerCount = 2;
    def.printers[0].printerNumber = 2;  // not consulted
    def.printers[0].C128Fnc1 = "BAD";
    label::PrinterSettings& p = def.printers[1];
    p.printerNumber = 1;
    p.C128Fnc1 = ">8";
    p.C128StartA = ">9";
    p.C128StartB = ">:";
    p.C128StartC = ">;";
    p.C128SwitchA = ">7";
    p.C128SwitchB = ">6";
    p.C128SwitchC = ">5";
  }
  void TearDown() override { label::resetLabel(); }
  static std::string substitute(std::string_view input) {
    barcode::BarcodeText out("junk");
    barcode::substituteCode128Markers(label::current(), input, out, console::displaySink());
    return out.str();
  }
};

TEST_F(SubstituteMarkers, Table) {
  const struct {
    const char* what;
    std::string input;
    std::string want;
  } cases[] = {
      {"start C, FNC1, switch B",
       "\xfc\x81"
       "0012\xfe"
       "5",
       ">;>80012>65"},
      {"start A, switch C",
       "\xfa\x01\xff"
       "12",
       ">9\x01>512"},
      {"start B, switch A",
       "\xfb"
       "a\xfd\x01",
       ">:a>7\x01"},
      {"other markers stay", "\x80\x82\x83\x84\x85", "\x80\x82\x83\x84\x85"},
      {"other high bytes stay", "\xe9", "\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(substitute(c.input), c.want);
  }
}

TEST_F(SubstituteMarkers, EmptySequenceKeepsTheByte) {
  label::current().printers[1].C128SwitchB = "";
  EXPECT_EQ(substitute("\xfc"
                       "12\xfe"
                       "A"),
            ">;12\xfe"
            "A");
}

TEST_F(SubstituteMarkers, StopsBeforeASequenceThatDoesNotFit) {
  label::current().printers[1].C128Fnc1 = "ABCD";
  const std::string out = substitute(std::string(30, '\x81'));
  EXPECT_EQ(out.size(), 96u);
  EXPECT_EQ(out.substr(92), "ABCD");
  EXPECT_EQ(substitute(std::string(150, 'x')).size(), 99u);
}

TEST_F(SubstituteMarkers, InPlace) {
  barcode::BarcodeText value(
      "\xfc"
      "12");
  barcode::substituteCode128Markers(label::current(), value.view(), value, console::displaySink());
  EXPECT_EQ(value.view(), ">;12");
}

// The subsets and the printer's strings in one step give what the two steps give,
// for data of every kind and length, strings of two and four bytes and empty ones
// (four-byte strings take short data past 99 bytes).
TEST_F(SubstituteMarkers, EncodeForPrinterAsTheTwoSteps) {
  // Digits, capitals and punctuation first.
  const std::string alphabet = std::string("0123456789AZ -./az\t\x1d~") + "\x81\xe9\xfa\xfe\xff";
  const auto twoSteps = [](std::string_view input) {
    barcode::BarcodeText out;
    barcode::encodeCode128Subsets(input, out);
    barcode::substituteCode128Markers(label::current(), out.view(), out, console::displaySink());
    return out.str();
  };
  const auto oneStep = [](std::string_view input) {
    barcode::BarcodeText out("junk");
    barcode::encodeCode128ForPrinter(label::current(), input, out, console::displaySink());
    return out.str();
  };
  barcode::BarcodeText value("A1234");
  barcode::encodeCode128ForPrinter(label::current(), value.view(), value, console::displaySink());
  EXPECT_EQ(value.view(), ">:A>51234");
  label::PrinterSettings& p = label::current().printers[1];
  for (int strings = 0; strings < 3; ++strings) {
    if (strings == 1) p.C128SwitchB = "";
    if (strings == 2) {
      p.C128StartB = "ABCD";
      p.C128StartC = "EFGH";
      p.C128SwitchB = "IJKL";
      p.C128SwitchC = "MNOP";
    }
    uint32_t seed = 4242;
    for (int round = 0; round < 3000; ++round) {
      std::string input;
      seed = seed * 1103515245u + 12345u;
      const std::size_t length = (seed >> 16) % 60;
      // Half the values of digits, capitals and punctuation only, the others of any kind.
      const std::size_t kinds = round % 2 == 0 ? 16 : alphabet.size();
      for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t k = (seed >> 16) % (kinds + 10);
        input.push_back(k < kinds ? alphabet[k] : static_cast<char>('0' + (k % 10)));
      }
      SCOPED_TRACE(input);
      ASSERT_EQ(oneStep(input), twoSteps(input));
    }
  }
}

// Without a printer 1 section the markers cannot be replaced: each one is
// reported (and acknowledged with a key) and kept as it is.
TEST(SubstituteMarkersWithoutPrinter1, ReportsEachMarker) {
  label::resetLabel();
  label::current().printers.resize(1);
  label::current().printers[0].printerNumber = 2;
  label::current().printerCount = 1;
  console::resetConsole();
  console::resetKeyboard();
  console::queueKeyScript("abc");
  barcode::BarcodeText out;
  const std::string input =
      "\xfc"
      "12\xfe"
      "A";
  barcode::substituteCode128Markers(label::current(), input, out, console::displaySink());
  EXPECT_EQ(out.str(), input);
  EXPECT_EQ(console::keysWaiting(), 1);
  EXPECT_EQ(console::screenRow(1).substr(0, 33), "2002: Missing Section [Printer1] ");
  EXPECT_EQ(console::screenRow(2).substr(0, 33), "2002: Missing Section [Printer1] ");
  EXPECT_EQ(console::screenRow(3).substr(0, 4), "    ");
  console::resetConsole();
  label::resetLabel();
}

}  // namespace
