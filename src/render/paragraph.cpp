#include "render/paragraph.h"

#include <algorithm>
#include <string>
#include <vector>

#include "label/label_model.h"

namespace render {

namespace {

// Widths of the line being built, in the font's dots and converted to model units
// as the layout compares them. Keeps the running sums so that every comparison
// costs the same whatever the line's length.
struct LineMeter {
  const label::LabelDefinition& def;
  label::FontMetrics font;
  bool present = false;
  std::vector<long> prefixDots{0};  // dots of the first k characters (proportional)

  long dots(std::size_t count) const {
    if (!present) return 0;
    if (font.proportional) return prefixDots[count];
    const long n = static_cast<long>(count);
    return n * font.charWidths[0] + (n + 1) * font.charWidths[1];
  }
  long model(std::size_t count) const {
    const long d = std::clamp(dots(count), -32768L, 32767L);
    return label::dotsToModel(def, static_cast<int16_t>(d));
  }
  void push(unsigned char c) {
    const long w = (present && c >= 32) ? font.charWidths[c - 32] : 0;
    prefixDots.push_back(prefixDots.back() + w);
  }
  void truncate(std::size_t count) { prefixDots.resize(count + 1); }
};

void trimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

bool isLineBreak(unsigned char c) {
  return c == '\r' || c == '\n';
}

std::string unwrappedLine(std::string_view text, LineMeter& meter, int wanted, long width) {
  int number = 0;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos <= n) {
    // One line of the text, up to its line break.
    std::string line;
    meter.truncate(0);
    bool skipping = false;
    while (pos < n && !isLineBreak(static_cast<unsigned char>(text[pos]))) {
      unsigned char c = static_cast<unsigned char>(text[pos++]);
      if (skipping) continue;
      if (meter.model(line.size()) > width || line.size() >= kLineCapacity) {
        if (!line.empty()) line.back() = '*';
        skipping = true;
        continue;
      }
      if (c < 32) c = ' ';
      line.push_back(static_cast<char>(c));
      meter.push(c);
    }
    ++number;
    if (number == wanted) return line;
    if (pos >= n) break;
    // A carriage return with the next line feed is one line break.
    if (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ++pos;
    ++pos;
  }
  return std::string();
}

std::string wrappedLine(std::string_view text, LineMeter& meter, int wanted, long width) {
  int number = 0;
  std::string line;
  std::vector<std::size_t> source;  // text position of each character of the line
  std::string result;
  bool done = false;
  auto endLine = [&] {
    ++number;
    if (number == wanted) {
      result = line;
      done = true;
    }
    line.clear();
    source.clear();
    meter.truncate(0);
  };
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n && !done) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (isLineBreak(c)) {
      // A line break at the start of a line (after "~" too) or after a blank is
      // dropped; any other counts as a blank.
      if (line.empty() || line.back() == ' ') {
        ++pos;
        continue;
      }
      c = ' ';
    } else if (c == '~') {
      ++pos;
      endLine();
      continue;
    } else if (c < 32) {
      c = ' ';
    }
    // An empty line takes its first character whatever its width, so that the
    // layout always moves on.
    if (line.empty() || (meter.model(line.size()) <= width && line.size() < kLineCapacity)) {
      line.push_back(static_cast<char>(c));
      source.push_back(pos);
      meter.push(c);
      ++pos;
      continue;
    }
    // The character does not fit: go back to the last blank before which the line
    // fits (the line ends before it) or the last comma with which it fits (the
    // line ends after it).
    std::size_t len = line.size();
    std::size_t reading = pos;
    unsigned char candidate = c;
    bool first = true;
    bool found = false;
    for (;;) {
      if (candidate == ' ' && meter.model(len) <= width) {
        found = true;
        break;
      }
      if (candidate == ',' && !first && meter.model(len + 1) <= width) {
        ++len;
        found = true;
        break;
      }
      if (len == 0) break;
      --len;
      reading = source[len];
      candidate = static_cast<unsigned char>(line[len]);
      first = false;
    }
    if (found) {
      line.resize(len);
      meter.truncate(len);
      pos = reading + 1;
    } else {
      // One word wider than the line: break it inside, after the longest part that
      // fits (at least one character, so that the layout always moves on).
      std::size_t keep = line.size();
      while (keep > 1 && meter.model(keep) > width) --keep;
      if (keep < line.size()) pos = source[keep];
      line.resize(keep);
      meter.truncate(keep);
    }
    endLine();
  }
  if (!done && !line.empty()) endLine();
  return result;
}

}  // namespace

WorkValue paragraphLine(const label::LabelDefinition& def, console::MessageSink& messages,
                        std::string_view text, int font, int line, int lineWidth, int wordWrap) {
  if (lineWidth == 0) return WorkValue(text);
  LineMeter meter{def, {}, false, {0}};
  meter.present = label::getFont(def, font, meter.font, messages) != 0;
  std::string out = wordWrap ? wrappedLine(text, meter, line, lineWidth)
                             : unwrappedLine(text, meter, line, lineWidth);
  if (out.size() > kLineCapacity) out.resize(kLineCapacity);
  trimTrailingBlanks(out);
  return WorkValue(out);
}

}  // namespace render
