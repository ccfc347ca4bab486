// Numbered messages: "%d: " and the message's text, printed as a teletype line at
// the cursor, then a wait for any key; and the sinks that a job's messages go to.
// A layer below the one that started a job reports to the sink it was handed; the
// sink decides how the message reaches a person, or whether it is kept for a log.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace console {

// A line of a message that is shown on a screen of its own.
struct PlacedText {
  int row = 0;
  int column = 0;
  std::string_view text;
};

// A line of a question, written centred on its row.
struct CentredText {
  int row = 0;
  std::string_view text;
};

// Answers of MessageSink::askYesNo.
inline constexpr int kAnswerNo = 0;
inline constexpr int kAnswerYes = 1;
// No key can answer the question (a run without keys, or its keys used up, or a sink
// that nobody is watching): the caller goes on as if the answer were no.
inline constexpr int kNobodyAnswers = -1;

// Where the messages of a job go.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // A message at the cursor: text exactly as the teletype writes it (a numbered
  // message begins with "\n"), followed by a wait for any key where someone is there
  // to press it.
  virtual void report(std::string_view text) = 0;
  // A message written at row and column of the display, then the same wait.
  virtual void reportAt(int row, int column, std::string_view text) = 0;
  // A message of several lines on a blank screen of its own (the screen under it comes
  // back after the wait).
  virtual void reportOnBlankScreen(std::initializer_list<PlacedText> lines) = 0;
  // A message at the cursor, exactly as the teletype writes it, without a wait.
  virtual void note(std::string_view text) = 0;
  // What the job is doing, centred on a row of the display ("Updating Serial
  // File(s)..."): no message, nothing to keep for a log.
  virtual void status(int row, std::string_view text) = 0;
  // Clears the display for the job's next screen.
  virtual void clearScreen() = 0;
  // A question over the screen as it is (saved, and back after the answer): problem
  // and question centred on rows 4 and 5, then keys until Y or N (either case) is
  // typed. 1 = Y; 0 = N, or nobody left to answer (keys used up, no person there).
  virtual int askOverScreen(std::string_view problem, std::string_view question) = 0;
  // A report of two lines over the screen as it is, centred on rows 4 and 5, then the
  // wait for any key; the screen comes back after it.
  virtual void reportCentred(std::string_view first, std::string_view second) = 0;
  // A question of yes or no on a screen of its own: callerText (when not "") goes to the
  // calling program first (console::tellCaller), the rows from clearFrom to the last
  // are blanked, each line is written centred on its row, and a Y or an N key (either
  // case) answers. The screen under it comes back after the answer. kAnswerYes,
  // kAnswerNo or kNobodyAnswers.
  virtual int askYesNo(std::string_view callerText, int clearFrom,
                       std::span<const CentredText> lines) = 0;
  // Whether the job's progress line is drawn: only where someone sees the display.
  virtual bool showsProgress() const { return false; }
};

// Shows each message at once through the console and waits for the key: the display
// of interactive use, and in batch mode the teletype text of the headless and key
// script backends (the backend decides where the text goes and what the wait does).
class DisplaySink final : public MessageSink {
 public:
  void report(std::string_view text) override;
  void reportAt(int row, int column, std::string_view text) override;
  void reportOnBlankScreen(std::initializer_list<PlacedText> lines) override;
  void note(std::string_view text) override;
  void status(int row, std::string_view text) override;
  void clearScreen() override;
  int askOverScreen(std::string_view problem, std::string_view question) override;
  void reportCentred(std::string_view first, std::string_view second) override;
  int askYesNo(std::string_view callerText, int clearFrom,
               std::span<const CentredText> lines) override;
  bool showsProgress() const override { return true; }
};

// Keeps the messages of a job in order, as the teletype would have written them (the
// lines of a screen joined by "\n"), and waits for nobody: for a caller that is not a
// person at the keypad. A question is kept as the text the calling program would
// have been told (its lines when there is none), and nobody answers it.
class CollectedSink final : public MessageSink {
 public:
  void report(std::string_view text) override;
  void reportAt(int row, int column, std::string_view text) override;
  void reportOnBlankScreen(std::initializer_list<PlacedText> lines) override;
  void note(std::string_view text) override;  // kept as a message
  // Screens are nobody's: status and clearScreen leave the display alone.
  void status(int row, std::string_view text) override;
  void clearScreen() override;
  // Kept as one message of both lines; the answer is N: nobody is there to give one.
  int askOverScreen(std::string_view problem, std::string_view question) override;
  void reportCentred(std::string_view first, std::string_view second) override;  // kept
  int askYesNo(std::string_view callerText, int clearFrom,
               std::span<const CentredText> lines) override;
  std::vector<std::string> messages;
};

// The program's own display sink (stateless).
MessageSink& displaySink();

// A value filled into a message text: %d and %c take a number, %s a text.
using MessageArg = std::variant<long, std::string_view>;

// The whole message, "2003: Code needs 6 characters." (at most 299 characters).
std::string formatMessage(int number, std::initializer_list<MessageArg> args = {});
// Reports "\n" and the formatted message to the sink. Reports nothing while a
// MessageSilence of this thread is in effect.
void showMessage(MessageSink& sink, int number, std::initializer_list<MessageArg> args = {});
// The same on the display sink: prints "\n" and the formatted message at the cursor
// and waits for any key.
void showMessage(int number, std::initializer_list<MessageArg> args = {});

// Holds numbered messages back for as long as it lives, when constructed with true:
// a trial evaluation whose messages the real one shows again, so that the user sees
// and acknowledges each of them once. Silences nest; each holds back the messages of
// its own thread, where its job runs.
class MessageSilence {
 public:
  explicit MessageSilence(bool on);
  ~MessageSilence();
  MessageSilence(const MessageSilence&) = delete;
  MessageSilence& operator=(const MessageSilence&) = delete;

 private:
  bool on_;
};

}  // namespace console
