#include "formula/check_digits.h"

#include <gtest/gtest.h>

#include "formula_test_support.h"

namespace {

using formulatest::CallCase;
using formulatest::expectCalls;
using formulatest::FormulaTest;

// GS1 check digits (weights 3, 1 from the left over an odd number of digits):
// published UPC-A, EAN-8, ITF-14 and SSCC numbers.
const CallCase kGs1Cases[] = {
    {"mod10(\"03600029145\")", "2"},        // UPC-A 036000291452
    {"mod10(\"01234567890\")", "5"},        // UPC-A 012345678905
    {"mod10(\"9638507\")", "4"},            // EAN-8 96385074
    {"mod10(\"1540014128876\")", "3"},      // ITF-14 15400141288763
    {"mod10(\"10614141123456789\")", "7"},  // SSCC 106141411234567897
    {"addmod10(\"03600029145\")", "036000291452"},
    {"addmod10(\"9638507\")", "96385074"},
};

TEST_F(FormulaTest, Gs1CheckDigits) {
  expectCalls(kGs1Cases);
}

// Luhn: the standard example and published card, IMEI test numbers, by all three
// functions that compute it.
const CallCase kLuhnCases[] = {
    {"mod10_212(\"7992739871\")", "3"},
    {"modulo10IBM(\"7992739871\")", "3"},
    {"addmod10_212(\"7992739871\")", "79927398713"},
    {"mod10_212(\"411111111111111\")", "1"},  // 4111 1111 1111 1111
    {"modulo10IBM(\"411111111111111\")", "1"},
    {"mod10_212(\"555555555555444\")", "4"},  // 5555 5555 5555 4444
    {"modulo10IBM(\"555555555555444\")", "4"},
    {"mod10_212(\"37828224631000\")", "5"},  // 3782 822463 10005
    {"modulo10IBM(\"37828224631000\")", "5"},
    {"mod10_212(\"401288888888188\")", "1"},  // 4012 8888 8888 1881
    {"modulo10IBM(\"401288888888188\")", "1"},
    {"mod10_212(\"601111111111111\")", "7"},  // 6011 1111 1111 1117
    {"modulo10IBM(\"601111111111111\")", "7"},
    {"mod10_212(\"49015420323751\")", "8"},  // IMEI 490154203237518
    {"modulo10IBM(\"49015420323751\")", "8"},
    {"modulo10IBM(\"0000\")", "0"},
    {"modulo10IBM(\"0\")", "0"},
};

TEST_F(FormulaTest, LuhnCheckDigits) {
  expectCalls(kLuhnCases);
}

// Code 39 modulo 43 and Code 93 check characters as an independent barcode
// encoder prints them under its symbols.
const CallCase kBarcodeCheckCases[] = {
    {"mod43(\"CODE39\")", "W"},
    {"mod43(\"code39\")", "W"},
    {"mod43(\"WIKIPEDIA\")", "$"},
    {"mod43(\"HELLO WORLD\")", "."},
    {"mod43(\"12345\")", "F"},
    {"mod43(\"A1B2-C3 $/+%\")", "H"},
    {"mod43(\"+A99912345/$$52001510X3\")", "3"},
    {"addmod43(\"CODE39\")", "CODE39W"},
    {"modulo47(\"TEST93\")", "+6"},
    {"modulo47(\"CODE 93\")", "E0"},
    {"modulo47(\"WIKIPEDIA\")", "6$"},
    {"modulo47(\"123456789\")", "O\xe6"},  // the fourth shift character
    {"modulo47(\"A-B.C $/+%\")", "NN"},
};

TEST_F(FormulaTest, Code39AndCode93CheckCharacters) {
  expectCalls(kBarcodeCheckCases);
}

// Code 128 (Start B): the check symbols of an independent encoder's symbols.
const CallCase kCode128Cases[] = {
    {"check128(\"PJJ123C\")", "W"},
    {"check128(\"A\")", "B"},
    {"check128(\"Hello World\")", "K"},
    {"check128(\"Wikipedia\")", "x"},
    {"check128(\"RI 476 394 652 CH\")", "o"},
    {"check128(\"quillbox\")", ";"},
    {"check128(\"Code 128\")", "`"},
    {"check128(\"~tilde}\")", "<"},
    {"check128(\"\x81"
     "01\")",
     "s"},                        // FNC1 counts 102
    {"check128(\"~\")", "\x85"},  // checksum 95
    {"check128(\"a\x01\")", ""},
    {"check128(\"a\x7f\")", ""},
    {"check128(\"a\xc8\")", ""},
};

TEST_F(FormulaTest, Code128CheckCharacter) {
  expectCalls(kCode128Cases);
}

// Plessey CRC characters as read back from an independent encoder's bars.
const CallCase kPlesseyCases[] = {
    {"plessey(\"01234ABCD\")", "DC"},
    {"plessey(\"1\")", "73"},
    {"plessey(\"0\")", "00"},
    {"plessey(\"12345678\")", "D9"},
    {"plessey(\"FFFFFFFF\")", "FA"},
    {"plessey(\"A1B2C3\")", "80"},
    {"plessey(\"123456789012345678901234\")", "34"},
    {"plessey(\"1234567890123456789012345\")", ""},  // more bits than the remainders cover
    {"plessey(\"0123G\")", ""},
    {"plessey(\"abc\")", ""},
};

TEST_F(FormulaTest, PlesseyCheckCharacters) {
  expectCalls(kPlesseyCases);
}

TEST_F(FormulaTest, PlesseyCheckOfDataWithItsCheckIsZero) {
  // Appending the CRC makes the bit text divisible by the polynomial.
  for (const char* data : {"1", "01234ABCD", "FFFFFFFF", "9876543210ABCDEF"}) {
    SCOPED_TRACE(data);
    const std::string crc = formulatest::evaluate(std::string("plessey(\"") + data + "\")").value;
    EXPECT_EQ(formulatest::evaluate(std::string("plessey(\"") + data + crc + "\")").value, "00");
  }
}

const CallCase kOtherCheckCases[] = {
    // Code 11: C and K as an independent encoder prints them.
    {"modulo11(\"123-45\")", "5"},
    {"bimodulo11(\"123-45\")", "52"},
    {"bimodulo11(\"0123452\")", "80"},
    {"bimodulo11(\"12345678901\")", "4-"},
    {"bimodulo11(\"9-9-9\")", "9-"},
    {"bimodulo11(\"1\")", "13"},
    {"modulo11(\"12345678901\")", "4"},
    {"modulo11(\"50\")", "-"},  // remainder 10
    // Weights 2 to 7: a multiple of 11 gives 1, a remainder of 1 gives 0.
    {"modulo11IBM(\"123456\")", "1"},
    {"modulo11IBM(\"0\")", "1"},
    {"modulo11IBM(\"6\")", "0"},
    {"modulo11IBM(\"5\")", "1"},
    {"modulo11IBM(\"1\")", "9"},
    {"canadaCustomsCD(\"12345678\")", "8"},
    {"canadaCustomsCD(\"9876543210\")", "7"},
    {"modulo24(\"1234567890123\")", "D"},
    {"modulo24(\"123456789012C\")", "N"},
    {"modulo24(\"123456789012\")", ""},
    {"modulo24(\"123456789012I\")", ""},
    {"modulo32(12345)", "0D1T"},
    {"modulo32(31)", "0Z"},
    {"modulo32(0)", ""},
    {"modulo32(-5)", ""},
    {"modulo32(12345678901)", ""},
    {"modulo32(1073741824)", "0100000"},  // 1 and six zeros, cut to 7
    // GS1 price check digits: the worked examples GS1 publishes.
    {"pricecd(\"2875\")", "9"},
    {"pricecd5(\"14685\")", "6"},
    {"pricecd(\"12\")", "6"},           // 0012
    {"pricecd(\"$28.75\")", "9"},       // other characters are passed over
    {"pricecd5(\"1234567\")", "8"},     // 12345
    {"pricecd(\"ABCDEF1234\")", "9"},   // the tenth character is still read: 1234
    {"pricecd(\"ABCDEFG1234\")", "6"},  // the eleventh is not: 0123
    // UPC-E numbers with their published check digits.
    {"checkUPCE(\"123456\")", "5"},  // 01234565
    {"checkUPCE(\"425261\")", "4"},  // 04252614
    {"checkUPCE(\"123453\")", "1"},  // 01234531
    {"checkUPCE(\"12345\")", ""},
    {"checkUPCE(\"1234567\")", ""},
    {"checkUPCE(\"12345X\")", ""},
    // The parcel tracking number 1Z 999 AA1 01 2345 6784.
    {"upsmod10(\"1Z999AA1012345678\")", "4"},
    {"upsmod10(\"1z 999 AA1 01 2345 678\")", "4"},
};

TEST_F(FormulaTest, OtherCheckDigits) {
  expectCalls(kOtherCheckCases);
}

}  // namespace
