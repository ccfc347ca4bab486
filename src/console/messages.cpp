/*
 * Builds numbered message texts and delivers them through a sink. showMessage first checks this
 * thread's silence count, then has formatMessage look up the text by number and fill in the
 * values, and passes the result to the sink's report. DisplaySink draws on the console, and where
 * it waits for a key over a saved screen it restores that screen afterwards. CollectedSink appends
 * texts to its messages vector instead and answers questions at once without a yes.
 */
#include "console/messages.h"

#include <cstdio>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"

namespace console {

namespace {

struct MessageText {
  int number;
  const char* format;
};

// The conversions in a format fix the order and type of the values a caller must pass: 1095 takes
// the line number first, then the field name.
constexpr MessageText kMessages[] = {
    // A data file that LABELDATA names and that does not exist.
    {1018, "Error: data file %s not found"},
    {1089, "Unidentified label"},
    {1090, "Unable to open label file %s"},
    {1091, "Line %d:  Invalid quantity"},
    {1093, "Line %d:  Missing '='"},
    {1094, "Line %d:  Unexpected '='"},
    {1095, "Line %d:  Invalid field name:  '%s'"},
    {1099, "Line %d:  Syntax Error"},
    {1100, "Line %d:  Field starting position is missing"},
    {1101, "Line %d:  Field ending position is missing"},
    {2001, "Missing Section [Font%d.%d]"},
    {2002, "Missing Section [Printer%d]"},
    {2003, "%s needs %d characters."},
    {2004, "%s needs at least %d character(s)."},
    {6001, "Variable graphics not suported on this printer."},
};

// Stays below the 400-byte buffer in formatWith, so a plain %s value of this length still fits
// with its terminating zero.
constexpr std::size_t kMessageLimit = 299;

// The next value as a number (a text counts as 0).
long numberArg(const MessageArg* arg) {
  if (arg == nullptr) return 0;
  if (const long* n = std::get_if<long>(arg)) return *n;
  return 0;
}

// The next value as a text (a number is written in decimal).
std::string textArg(const MessageArg* arg) {
  if (arg == nullptr) return std::string();
  if (const std::string_view* s = std::get_if<std::string_view>(arg)) return std::string(*s);
  // std::get cannot throw here: the variant has two alternatives, and the text was handled above.
  return std::to_string(std::get<long>(*arg));
}

// Formats with %d, %i, %u, %x, %c, %s (flags, width and precision taken as the
// standard library takes them) and %%; a missing value counts as 0 or empty.
std::string formatWith(const char* format, std::initializer_list<MessageArg> args) {
  std::string out;
  const MessageArg* next = args.begin();
  // Hands out the values in order, then nullptr once they run out, which numberArg and textArg
  // turn into 0 and an empty text.
  auto take = [&]() -> const MessageArg* { return next != args.end() ? next++ : nullptr; };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    const char* conversionStart = p++;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    while (*p == 'l' || *p == 'h') ++p;
    // The format ended inside a conversion. The unfinished part is dropped, and leaving here keeps
    // the loop's ++p from stepping past the terminator.
    if (*p == '\0') break;
    // Holds the conversion without its letter, so each case can append the one that matches the
    // type it passes.
    std::string conversion(conversionStart, static_cast<std::size_t>(p - conversionStart));
    char buffer[400];
    switch (*p) {
      case '%':
        out.push_back('%');
        // Continues the outer for loop, skipping the append of buffer, which holds nothing for
        // this character. No value is taken.
        continue;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        // Drop any length letters: the value is passed as long.
        while (!conversion.empty() && (conversion.back() == 'l' || conversion.back() == 'h')) {
          conversion.pop_back();
        }
        // With 42 for "%5d", conversion grows from "%5" to "%5ld" and the buffer receives 42
        // padded to five characters.
        conversion += "l";
        conversion.push_back(*p);
        std::snprintf(buffer, sizeof buffer, conversion.c_str(), numberArg(take()));
        break;
      }
      case 'c': {
        conversion.push_back('c');
        // Only the low byte counts: 321 prints as character 65, 'A'.
        std::snprintf(buffer, sizeof buffer, conversion.c_str(),
                      static_cast<int>(static_cast<unsigned char>(numberArg(take()))));
        break;
      }
      case 's': {
        conversion.push_back('s');
        // The copy supplies the terminating zero that %s needs and a string_view may lack.
        const std::string value = textArg(take()).substr(0, kMessageLimit);
        std::snprintf(buffer, sizeof buffer, conversion.c_str(), value.c_str());
        break;
      }
      default:
        // An unknown conversion is copied as it stands, letter included, and uses up no value.
        out.append(conversionStart, static_cast<std::size_t>(p - conversionStart + 1));
        continue;
    }
    out += buffer;
    // Further conversions could only add text that the cut below removes.
    if (out.size() > kMessageLimit) break;
  }
  if (out.size() > kMessageLimit) out.resize(kMessageLimit);
  return out;
}

}  // namespace

std::string formatMessage(int number, std::initializer_list<MessageArg> args) {
  std::string text;
  // The text bypasses formatWith, so a percent sign in it is printed and not read as a conversion.
  if (number == 7001) {
    // A command file's own message: shown as it was given.
    text = args.size() > 0 ? textArg(args.begin()) : std::string();
    if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  } else {
    // Stays in use for a number that the table lacks: 1234 gives "1234: Error".
    const char* format = "Error";
    for (const MessageText& m : kMessages) {
      if (m.number == number) format = m.format;
    }
    text = formatWith(format, args);
  }
  std::string message = std::to_string(number) + ": " + text;
  // The prefix counts towards the limit too: "7001: " before 299 characters makes 305, so the last
  // six are cut.
  if (message.size() > kMessageLimit) message.resize(kMessageLimit);
  return message;
}

namespace {

// Silences open now in this thread (a job runs in one thread, and its trial
// evaluations hold back its own messages only); messages show again when the last
// one ends.
thread_local int silencesOpen = 0;

}  // namespace

MessageSilence::MessageSilence(bool on) : on_(on) {
  // A count rather than a flag, so the end of an inner silence leaves the outer one in force.
  if (on_) ++silencesOpen;
}

MessageSilence::~MessageSilence() {
  // on_ makes this undo exactly what the constructor did; the object must end in the thread that
  // created it, because the count is per thread.
  if (on_) --silencesOpen;
}

void DisplaySink::report(std::string_view text) {
  teletype(text);
  waitAnyKey();
}

void DisplaySink::reportAt(int row, int column, std::string_view text) {
  writeAt(row, column, text);
  waitAnyKey();
}

void DisplaySink::reportOnBlankScreen(std::initializer_list<PlacedText> lines) {
  saveScreen(1);
  for (const PlacedText& line : lines) writeAt(line.row, line.column, line.text);
  waitAnyKey();
  restoreScreen();
}

int DisplaySink::askYesNo(std::string_view callerText, int clearFrom,
                          std::span<const CentredText> lines) {
  saveScreen(0);
  if (!callerText.empty()) tellCaller(callerText);
  const std::string blank(kColumns, ' ');
  for (int row = clearFrom; row < kRows; ++row) writeAt(row, 0, blank);
  for (const CentredText& line : lines) writeCentred(line.row, line.text);
  // Keys other than Y and N leave answered false, so the loop waits again unless the check at its
  // end gives up.
  int answer = kNobodyAnswers;
  for (bool answered = false; !answered;) {
    int16_t code = 0;
    int16_t character = 0;
    waitKey(code, character);
    if (character == 'Y' || character == 'y') answer = kAnswerYes, answered = true;
    if (character == 'N' || character == 'n') answer = kAnswerNo, answered = true;
    // A wait that ended without a key, or whose Escape came from keys that are used
    // up (no keyboard left), cannot be answered: give up rather than ask for ever.
    if ((code == 0 && character == 0) || keysUsedUp()) answer = kNobodyAnswers, answered = true;
  }
  restoreScreen();
  return answer;
}

// The result is -1, which is true as a condition, so callers must compare with kAnswerYes.
int CollectedSink::askYesNo(std::string_view callerText, int, std::span<const CentredText> lines) {
  if (!callerText.empty()) {
    messages.emplace_back(callerText);
    return kNobodyAnswers;
  }
  std::string joined;
  for (const CentredText& line : lines) {
    if (!joined.empty()) joined.push_back('\n');
    joined.append(line.text);
  }
  messages.push_back(std::move(joined));
  return kNobodyAnswers;
}

void DisplaySink::note(std::string_view text) {
  teletype(text);
}

void DisplaySink::status(int row, std::string_view text) {
  writeCentred(row, text);
}

void DisplaySink::clearScreen() {
  // The qualified name reaches the console function; a bare clearScreen() would call this method
  // again without end.
  console::clearScreen();
}

int DisplaySink::askOverScreen(std::string_view problem, std::string_view question) {
  saveScreen(0);
  writeCentred(4, problem);
  writeCentred(5, question);
  // Starts as No, so the N key and used-up keys need only leave the loop.
  int answer = 0;
  for (;;) {
    int16_t code = 0, character = 0;
    waitKey(code, character);
    if (character == 'Y' || character == 'y') {
      answer = 1;
      break;
    }
    if (character == 'N' || character == 'n') break;
    // An Escape from keys that are used up (no keyboard left) cannot answer: No.
    if (keysUsedUp()) break;
  }
  restoreScreen();
  return answer;
}

void DisplaySink::reportCentred(std::string_view first, std::string_view second) {
  saveScreen(0);
  writeCentred(4, first);
  writeCentred(5, second);
  waitAnyKey();
  restoreScreen();
}

int CollectedSink::askOverScreen(std::string_view problem, std::string_view question) {
  messages.push_back(std::string(problem) + "\n" + std::string(question));
  return 0;
}

void CollectedSink::reportCentred(std::string_view first, std::string_view second) {
  messages.push_back(std::string(first) + "\n" + std::string(second));
}

void CollectedSink::note(std::string_view text) {
  messages.emplace_back(text);
}

void CollectedSink::status(int, std::string_view) {}

void CollectedSink::clearScreen() {}

void CollectedSink::reportOnBlankScreen(std::initializer_list<PlacedText> lines) {
  std::string joined;
  for (const PlacedText& line : lines) {
    if (!joined.empty()) joined.push_back('\n');
    joined.append(line.text);
  }
  messages.push_back(std::move(joined));
}

void CollectedSink::report(std::string_view text) {
  messages.emplace_back(text);
}

void CollectedSink::reportAt(int, int, std::string_view text) {
  messages.emplace_back(text);
}

MessageSink& displaySink() {
  // Created on the first call and shared by all later ones.
  static DisplaySink sink;
  return sink;
}

void showMessage(MessageSink& sink, int number, std::initializer_list<MessageArg> args) {
  // The sinks do not look at the count, so calls made directly on a sink are not held back.
  if (silencesOpen > 0) return;
  sink.report("\n" + formatMessage(number, args));
}

void showMessage(int number, std::initializer_list<MessageArg> args) {
  showMessage(displaySink(), number, args);
}

}  // namespace console
