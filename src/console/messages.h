// Numbered messages: "%d: " and the message's text, printed as a teletype line at
// the cursor, then a wait for any key.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace console {

// A value filled into a message text: %d and %c take a number, %s a text.
using MessageArg = std::variant<long, std::string_view>;

// The whole message, "2003: Code needs 6 characters." (at most 299 characters).
std::string formatMessage(int number, std::initializer_list<MessageArg> args = {});
// Prints "\n" and the formatted message at the cursor and waits for any key.
// Shows nothing while a MessageSilence is in effect.
void showMessage(int number, std::initializer_list<MessageArg> args = {});

// Holds numbered messages back for as long as it lives, when constructed with true:
// a trial evaluation whose messages the real one shows again, so that the user sees
// and acknowledges each of them once. Silences nest.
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
