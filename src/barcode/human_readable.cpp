/*
 * Turns barcode data into text a person can read or type. The interpretation line starts from the
 * value with its marker bytes stripped, gets its check character computed, is laid out by
 * symbology, and last takes the HIBC changes, which work on that laid-out text. Each public
 * function builds its result in a local string and assigns it to the caller's buffer at the end.
 */
#include "barcode/human_readable.h"

#include <string>

#include "barcode/check_digits.h"
#include "label/printer_family.h"

namespace barcode {
namespace {

// Lays out text by a pattern in which each '#' takes the next character of the
// text and '$' the check character; other pattern characters are copied. The
// layout ends at the first '#' for which the text has no character left, so a
// short value gives a shorter line rather than stray bytes.
std::string layOut(std::string_view pattern, std::string_view t, std::string_view check) {
  std::string r;
  std::size_t next = 0;
  for (char p : pattern) {
    if (p == '#') {
      if (next >= t.size()) break;
      r.push_back(t[next++]);
    } else if (p == '$') {
      r.append(check);
    } else {
      r.push_back(p);
    }
  }
  return r;
}

std::string starred(std::string_view t) {
  return "*" + std::string(t) + "*";
}

// Positions count from 1 at the last character; a text shorter than fromEnd is left alone.
void blankToUnderscore(std::string& t, std::size_t fromEnd) {
  if (t.size() >= fromEnd && t[t.size() - fromEnd] == ' ') t[t.size() - fromEnd] = '_';
}

}  // namespace

void stripMarkerBytes(std::string_view input, BarcodeText& out) {
  // Collected apart from out because input may view out's own text, which must stay intact while
  // it is read.
  std::string r;
  for (char c : input) {
    // Where char is signed, marker bytes are negative and would pass this test without the cast.
    if (static_cast<unsigned char>(c) < 128) r.push_back(c);
  }
  out = r;
}

int humanReadableText(const label::LabelDefinition& def, BarcodeText& out,
                      const label::LabelField& field) {
  BarcodeText stripped;
  stripMarkerBytes(field.Value.view(), stripped);
  const std::string_view t = stripped.view();
  CheckText checkText;
  const std::string_view c = computeCheckCharacter(def, field, checkText).view();
  const bool hasHibc = def.hasHibc != 0;
  const bool hibc = hasHibc && field.HIBCType != 0;

  std::string r;
  switch (field.BarcodeType) {
    case 1:
      // HIBC types 1 and 2 get their stars further down, so starring them here would double them.
      r = text::upperCase((field.HIBCType == 0 && hasHibc) ? starred(t) : std::string(t));
      break;
    case 2:
      r = text::upperCase(starred(std::string(t) + std::string(c)));
      break;
    case 4:
      r = text::upperCase(t);
      break;
    case 7:
    case 17:
    case 18:
      r = layOut("#### ###$", t, c);
      break;
    case 8:
    case 19:
    case 20:
      r = layOut("# ###### #####$ ", t, c);
      break;
    case 9:
      // Pads to an even number of digits: "123" becomes "0123".
      r = (t.size() % 2 == 1 ? "0" : "") + std::string(t);
      break;
    case 10:
      // The check character adds one digit, so here an even length takes the zero: "1234" with
      // check 5 gives "012345".
      r = (t.size() % 2 == 0 ? "0" : "") + std::string(t) + std::string(c);
      break;
    case 12:
      r = layOut("# ## ##### ##### $", t, c);
      break;
    case 13:
    case 21:
    case 22:
      r = layOut("# ##### ##### $", t, c);
      break;
    case 14:
    case 15:
    case 16:
      r = t.substr(0, 6);
      break;
    case 23:
      // The pattern uses ten characters; the rest and the check character follow only when all ten
      // were there.
      r = layOut("(##) # ####### ", t, c);
      if (t.size() >= 10)
        r += std::string(t.size() > 10 ? t.substr(10) : "") + " " + std::string(c);
      break;
    default:
      r = t;
      break;
  }

  if (hibc) {
    if (field.HIBCType == 1 || field.HIBCType == 2) {
      // A blank check or link character would vanish under the bars; show it.
      if (field.HIBCType == 2) blankToUnderscore(r, 2);
      // Done before the stars go on, as a closing star would shift positions counted from the end:
      // "AB " ends as "*AB_*".
      blankToUnderscore(r, 1);
      r = text::upperCase(starred(r));
    } else if (field.HIBCType == 3 || field.HIBCType == 4) {
      if (field.HIBCType == 4) blankToUnderscore(r, 1);
      // Brackets the first two characters and keeps the rest: "0112345" becomes "(01)12345".
      if (field.BarcodeType == 25) r = layOut("(##)", r, "") + (r.size() > 2 ? r.substr(2) : "");
    }
  }
  out = r;
  return 1;
}

int barcodeCharacterSet(const label::LabelDefinition& def, int barcodeType, BarcodeText& out) {
  std::string r;
  switch (barcodeType) {
    case 0:
      r = "0123456789 -.$+:/ABCD";
      break;
    case 1:
    case 2:
    case 3:
      r = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
      break;
    case 4:
    case 5:
    case 6:
    case 23:
    case 24:
    case 25:
    case 26:
    case 32:
      for (int ch = 32; ch <= 126; ++ch) r.push_back(static_cast<char>(ch));
      if (label::isFamilyPE(def)) {
        r.push_back('\x06');
      } else {
        // These are Code128Marker values, the same bytes that stripMarkerBytes drops from printed
        // text.
        for (int m : {133, 131, 130, 128, 255, 254, 132, 129, 250, 251, 252}) {
          r.push_back(static_cast<char>(m));
        }
      }
      break;
    default:
      if ((barcodeType >= 7 && barcodeType <= 22) || barcodeType == 27 || barcodeType == 28) {
        r = "0123456789";
        break;
      }
      return 0;
  }
  out = r;
  return 1;
}

}  // namespace barcode
