// Readings of the CommWatch device against scripted devices on a pseudo-terminal (the
// program opens the slave side with the device file's termios settings), the second
// keyboard, the not-ready question, desktop mode, and the escape and terminator texts.
#include <chrono>
#include <string>
#include <vector>

#include "commwatch_harness.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/messages.h"

namespace {

using commwatch_test::CommWatchTest;
using commwatch_test::gSteppedClock;
using commwatch_test::PtyDevice;
using commwatch_test::shownRow;
using commwatch_test::useSteppedClock;
using sources::CommWatchValue;

// Leading blanks stand for the column in the expected rows: a text shown at column 20 has 20
// blanks before it.
std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// ---------------------------------------------------------------- plain devices

struct ReadCase {
  const char* name;
  const char* deviceFile;  // lines after "port=1"
  std::string sent;        // what the device sends, all at once
  // Also sets the end position when the device file gives none, counted from the start position.
  int maxLength;
  std::string want;
};

// Every case must succeed with result 1; what differs is which rule ends the reading and which
// characters are kept.
TEST_F(CommWatchTest, TerminatorTable) {
  // The letters run from A to Z and start again, so a lost or shifted character shows up in the
  // comparison. 250 characters stay below End Position=300, so silence has to end that reading,
  // and only 179 of them fit the value.
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s.push_back(static_cast<char>('A' + i % 26));
    return s;
  }();
  // Positions count from 1. With Start Position=2 and a maximum length of 3, characters 2 to 4 of
  // "ABCDEF" are kept: "BCD". For terminator 3 the count includes the dropped characters: TM
  // Value=4 takes "ABCD", and Start Position=3 leaves "CD". The literals with byte 255 are split
  // because "\xffB" would be read as one escape.
  const ReadCase cases[] = {
      {"2: CR LF ends the weight", "Terminator=2\n", "12.5 kg\r\n", 20, "12.5 kg"},
      {"2: a lone CR inside becomes a blank", "Terminator=2\n", "12\r3\r\n", 20, "12 3"},
      {"1: CR ends the barcode", "Terminator=1\n", "4006381333931\rXYZ", 20, "4006381333931"},
      {"1: a line end before the value is blanked", "Terminator=1\n", "\r\n12\r", 20, "  12"},
      {"start position 3 drops two characters", "Terminator=1\nStart Position=3\n", "AB123\r", 20,
       "123"},
      {"end position stops the reading", "Terminator=1\nEnd Position=4\n", "ABCDEFG\r", 20, "ABCD"},
      {"the maximum length sets the end position", "Terminator=1\n", "ABCDEF\r", 3, "ABC"},
      {"end position counts from the first character", "Terminator=1\nStart Position=2\n",
       "ABCDEF\r", 3, "BCD"},
      {"3: the count in TM Value", "Terminator=3\nTM Value=4\n", "ABCDEFG", 20, "ABCD"},
      {"3: counted from the first character received",
       "Terminator=3\nTM Value=4\nStart Position=3\n", "ABCDEFG", 20, "CD"},
      {"3: byte 255 is a character", "Terminator=3\nTM Value=3\nFlowCtrl=0\n",
       "A\xff"
       "B",
       20,
       "A\xff"
       "B"},
      {"4: CHR(13)CHR(10) behaves as CR LF", "Terminator=4\nTM Value=CHR(13)CHR(10)\n",
       "12.5 kg\r\n", 20, "12.5 kg"},
      {"4: a plain text", "Terminator=4\nTM Value=kg\n", "12.5 kg", 20, "12.5 "},
      {"4: a malformed text is never found", "Terminator=4\nTM Value=CHR(1234)\n", "12.5 kg\r\n", 5,
       "12.5 "},
      {"0: silence after the last character", "Terminator=0\nTM Value=0.2\n", "ABC", 20, "ABC"},
      {"more than the value holds is dropped",
       "Terminator=0\nTM Value=0.2\nEnd Position=300\nFlowCtrl=0\n", many, 179,
       many.substr(0, 179)},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must exist before openCommWatch, because its constructor sets QUILLBOX_COM1 to the slave's
    // path. Each case gets a new terminal, so unread bytes such as the "XYZ" after a CR cannot
    // reach the next case.
    PtyDevice device(1);
    writeFile("dev.cmw", std::string("port=1\n") + c.deviceFile);
    ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
    // Sent after the open and before the reading, so the text does not depend on the timing of a
    // second thread.
    device.send(c.sent);
    console::resetConsole();
    idleKeypad();
    CommWatchValue out;
    EXPECT_EQ(sources::readCommWatch(device_, out, c.maxLength, 2, 20, console::displaySink()), 1);
    EXPECT_EQ(out.str(), c.want);
    EXPECT_EQ(sources::closeCommWatch(device_), 1);
  }
}

TEST_F(CommWatchTest, SilenceTerminatorWaitsTmValueAfterTheLastCharacter) {
  PtyDevice device(1);
  writeFile("dev.cmw", "port=1\nTerminator=0\nTM Value=1.5\n");
  ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
  idleKeypad();
  // The program's clock stands still while the device sends: the pause between the
  // characters is exactly 150 ms, and TM Value counts only from the last one.
  useSteppedClock(0);
  // With step 0 this reading does not move the clock, so start is exactly 1000.
  const uint32_t start = console::clockMilliseconds();
  device.play([](PtyDevice& d) {
    d.send("1");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // "1" is taken alone
    // Moved by hand while the reading holds only "1". As 150 is less than 1500, the silence may
    // not end the reading here.
    gSteppedClock.now += 150;  // the pause is shorter than TM Value
    d.send("2");
    // Set only after "2" has been sent; a clock running earlier could use up TM Value before the
    // second character came.
    gSteppedClock.step = 1;  // the clock runs on after the last character
  });
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 10, 0, 20, console::displaySink()), 1);
  device.finish();
  EXPECT_EQ(out.str(), "12");
  // 150 for the pause plus 1500 for TM Value. A wait counted from the first character could end at
  // 1500 and would fail here.
  EXPECT_GE(console::millisecondsSince(start), 1650u);
}

TEST_F(CommWatchTest, ScaleSendsTheWeightOnRequest) {
  PtyDevice scale(1);
  copyFixture("scale.cmw");
  ASSERT_EQ(sources::openCommWatch(device_, "scale", console::displaySink()), 1);
  std::string request;
  scale.play([&request](PtyDevice& d) {
    request = d.receive(2, 3000);
    // The weight is sent only for the exact request, so a wrong polling string also leaves the
    // reading without a value.
    if (request == "W\r") d.send("12.5 kg\r\n");
  });
  // Has to come before the reading: the prompt is gone from the display afterwards and can only be
  // found in the captured screens.
  captureScreens();
  console::queueKeyScript("<Enter>");  // the key that asks for the weight
  idleKeypad();
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 10, 2, 20, console::displaySink()), 1);
  // Joins the device's thread, which writes request; the string may be looked at only after this.
  scale.finish();
  EXPECT_EQ(request, "W\r");
  EXPECT_EQ(out.str(), "12.5 kg");
  EXPECT_EQ(shownRow(2), blanks(20) + "12.5 kg");  // the prompt text is gone
  EXPECT_NE(screens().find(blanks(20) + "<Press any Key>"), std::string::npos);
}

TEST_F(CommWatchTest, ScannerSendsABarcodeAndCr) {
  PtyDevice scanner(1);
  copyFixture("scanner.cmw");
  ASSERT_EQ(sources::openCommWatch(device_, "scanner", console::displaySink()), 1);
  // Shows that opening has taken the settings from the device file into the state.
  EXPECT_EQ(device_.settings.baudRate, 19200);
  idleKeypad();
  scanner.play([](PtyDevice& d) {
    // Gives the reading time to start with an empty line, so it has to wait for the barcode.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.send("4006381333931\r");
  });
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 13, 1, 20, console::displaySink()), 1);
  scanner.finish();
  EXPECT_EQ(out.str(), "4006381333931");
  EXPECT_EQ(scanner.receive(1, 50), "");  // nothing is asked of a scanner
}

TEST_F(CommWatchTest, PollingStringEscapesAreSentAsBytes) {
  PtyDevice device(1);
  writeFile("dev.cmw",
            "port=1\nFlowCtrl=0\nPolling=1\nPolling String=CHR(27)pCHR(13)\nTerminator=1\n");
  ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
  std::string request;
  device.play([&request](PtyDevice& d) {
    // Three bytes are expected: CHR(27) becomes one byte, then the p, then CHR(13) as one byte.
    // The answer goes out whatever was heard; the request is checked after the join.
    request = d.receive(3, 3000);
    d.send("7\r");
  });
  // An ordinary letter starts the polling just as Enter does in the scale test.
  console::queueKeyScript("x");
  idleKeypad();
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 5, 1, 20, console::displaySink()), 1);
  device.finish();
  EXPECT_EQ(request, "\x1bp\r");
  EXPECT_EQ(out.str(), "7");
}

// Every way a reading is cancelled: out empty, lastKey Escape, the prompt text cleared.
void expectCancelled(int result, const CommWatchValue& out, int row) {
  // The callers run the reading inside the argument list. out is taken by reference, so it is seen
  // here as the reading left it, whatever the order in which the arguments are evaluated.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out.str(), "");
  // The Escape code is looked up in the current key table, which the fixture sets for terminal
  // mode.
  EXPECT_EQ(console::lastKey, console::keys().keyEscape);
  EXPECT_EQ(shownRow(row), "");
}

TEST_F(CommWatchTest, EscapeWhileWaitingCancels) {
  PtyDevice device(1);
  writeFile("dev.cmw", "port=1\nTerminator=1\n");
  ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
  // The empty looks let the reading begin to wait before Escape arrives.
  idleKeypad(50);
  console::queueKeyScript("<Esc>");
  idleKeypad();
  // A value from before shows that cancelling empties out and does not just leave it alone.
  CommWatchValue out = "old";
  expectCancelled(sources::readCommWatch(device_, out, 10, 3, 20, console::displaySink()), out, 3);
}

TEST_F(CommWatchTest, OtherKeysWhileWaitingAreDropped) {
  PtyDevice device(1);
  writeFile("dev.cmw", "port=1\nTerminator=1\n");
  ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
  idleKeypad(20);
  // Enter is among the dropped keys: while the reading waits it neither ends it nor adds to the
  // value.
  console::queueKeyScript("q<Enter>");
  idleKeypad();
  device.play([](PtyDevice& d) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.send("OK\r");
  });
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 10, 3, 20, console::displaySink()), 1);
  EXPECT_EQ(out.str(), "OK");
}

TEST_F(CommWatchTest, EscapeAtThePollingKeyCancelsBeforeAsking) {
  PtyDevice scale(1);
  copyFixture("scale.cmw");
  ASSERT_EQ(sources::openCommWatch(device_, "scale", console::displaySink()), 1);
  // No idle looks are needed here, as the first key already ends the reading at the polling
  // prompt.
  console::queueKeyScript("<Esc>");
  CommWatchValue out;
  expectCancelled(sources::readCommWatch(device_, out, 10, 3, 20, console::displaySink()), out, 3);
  // Nothing may have been sent: the request goes out only after a key other than Escape.
  EXPECT_EQ(scale.receive(1, 100), "");
}

TEST_F(CommWatchTest, MalformedPollingStringCancels) {
  PtyDevice device(1);
  // Four digits are a fault in the escape, although the W before it is plain text.
  writeFile("dev.cmw", "port=1\nPolling=1\nPolling String=WCHR(1234)\nTerminator=1\n");
  ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
  console::queueKeyScript("<Enter>");
  idleKeypad();
  CommWatchValue out;
  expectCancelled(sources::readCommWatch(device_, out, 10, 3, 20, console::displaySink()), out, 3);
  // Not even the W is sent, so the whole string must expand without a fault before any byte of it
  // goes out.
  EXPECT_EQ(device.receive(1, 100), "");
}

TEST_F(CommWatchTest, SilentDeviceIsGivenUpWithAMessage) {
  // Shorter than the 1500 the fixture sets, so fewer looks and clock readings are needed before
  // the device is given up.
  device_.silenceLimitMs = 300;
  PtyDevice device(1);
  writeFile("dev.cmw", "port=1\nTerminator=1\n");
  ASSERT_EQ(sources::openCommWatch(device_, "dev", console::displaySink()), 1);
  device.send("12");  // and then nothing: no CR ever comes
  captureScreens();
  // There must be enough empty looks to last until the limit. If they ran out earlier, the waiting
  // reading would drop the "k" as an ordinary key and the message would have none left.
  idleKeypad(5000);
  console::queueKeyScript("k");  // dismisses the message
  CommWatchValue out;
  useSteppedClock(1);  // the silence is measured in the program's own milliseconds
  const uint32_t start = console::clockMilliseconds();
  expectCancelled(sources::readCommWatch(device_, out, 10, 3, 20, console::displaySink()), out, 3);
  // The two characters do not end the reading and are not handed out; the silence after them has
  // to last the full limit.
  EXPECT_GE(console::millisecondsSince(start), 300u);
  const std::string shown = screens();
  // The message is looked for in the captured screens, since the key that dismisses it also takes
  // it off the display.
  EXPECT_NE(shown.find(blanks(4) + "CommWatch Device Not Responding."), std::string::npos) << shown;
  EXPECT_NE(shown.find(blanks(7) + "Press any key to continue"), std::string::npos);
  EXPECT_EQ(shownRow(4), "");  // the screen is back
}

// ---------------------------------------------------------------- device 1

TEST_F(CommWatchTest, DeviceOneHandshake) {
  PtyDevice device(1);
  copyFixture("handshake.cmw");
  ASSERT_EQ(sources::openCommWatch(device_, "handshake", console::displaySink()), 1);
  std::string heard;
  // Script and program move in step: each receive waits for one byte before the next answer is
  // sent. A byte that does not come within 3 seconds leaves heard shorter and fails the
  // comparison.
  device.play([&heard](PtyDevice& d) {
    heard += d.receive(1, 3000);  // ENQ
    d.send("?");                  // not ACK: asked again
    heard += d.receive(1, 3000);  // ENQ
    d.send("\x06");
    heard += d.receive(1, 3000);  // DC2
    d.send("\x15");               // NAK: DC2 again
    heard += d.receive(1, 3000);  // DC2
    // After the STX the plus sign is character 1 and "12.50" are characters 2 to 6, so the sign is
    // dropped from the value.
    d.send("\x02+12.50\r");
  });
  captureScreens();
  console::queueKeyScript("<Enter>");
  idleKeypad();
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 10, 2, 20, console::displaySink()), 1);
  device.finish();
  // ENQ twice, because "?" was no ACK, then DC2 twice, because of the NAK.
  EXPECT_EQ(heard, "\x05\x05\x12\x12");
  // Device 1 keeps characters 2 to 6 after the STX.
  EXPECT_EQ(out.str(), "12.50");
  EXPECT_NE(screens().find(blanks(20) + "<Press any Key>"), std::string::npos);
}

TEST_F(CommWatchTest, DeviceOneThatNeverAnswersIsGivenUp) {
  device_.silenceLimitMs = 300;
  PtyDevice device(1);
  copyFixture("handshake.cmw");
  ASSERT_EQ(sources::openCommWatch(device_, "handshake", console::displaySink()), 1);
  console::queueKeyScript("<Enter>");
  // These looks cover the 300 ms of silence; the "k" behind them then dismisses the message.
  idleKeypad(5000);
  console::queueKeyScript("k");
  CommWatchValue out;
  expectCancelled(sources::readCommWatch(device_, out, 10, 2, 20, console::displaySink()), out, 2);
  // Two bytes are asked for and one comes: ENQ is repeated after a wrong answer but not after
  // silence.
  EXPECT_EQ(device.receive(2, 100), "\x05");
}

TEST_F(CommWatchTest, EscapeDuringTheHandshakeCancels) {
  PtyDevice device(1);
  copyFixture("handshake.cmw");
  ASSERT_EQ(sources::openCommWatch(device_, "handshake", console::displaySink()), 1);
  console::queueKeyScript("<Enter>");
  // Enter starts the handshake; the empty looks then pass while the ENQ stays unanswered, so
  // Escape meets the wait for the ACK.
  idleKeypad(30);
  console::queueKeyScript("<Esc>");
  CommWatchValue out;
  expectCancelled(sources::readCommWatch(device_, out, 10, 2, 20, console::displaySink()), out, 2);
}

// ---------------------------------------------------------------- device 5

// The switch: carrier detect on from onAtMs to offAtMs after the reading starts.
struct Switch {
  uint32_t start = 0;
  uint32_t onAtMs = 0;
  uint32_t offAtMs = 0;
};
// Kept outside the test because switchLine is given only a port number and has no other way to
// reach the times.
Switch gSwitch;
// Takes the place of the port's carrier detect line. The line is on at onAtMs itself and off again
// at offAtMs, measured on the program's clock.
int switchLine(int /*com*/) {
  const uint32_t t = console::millisecondsSince(gSwitch.start);
  return t >= gSwitch.onAtMs && t < gSwitch.offAtMs ? 1 : 0;
}

struct SwitchCase {
  const char* name;
  int terminator;
  uint32_t onAtMs, offAtMs;
  int minimumMs;  // the reading cannot end sooner
};

// TM Value is 200 ms in both cases. With terminator 0 the line comes on at 100 and must stay on:
// 100 + 200 = 300. With terminator 1 it goes off at 150 and must stay off: 150 + 200 = 350. The
// offAtMs of 100000 keeps the line on for the whole first case.
TEST_F(CommWatchTest, DeviceFiveWatchesTheCarrierDetectLine) {
  const SwitchCase cases[] = {
      {"0: on for TM Value", 0, 100, 100000, 300},
      {"1: off for TM Value", 1, 0, 150, 350},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyDevice device(1);
    writeFile("switch.cmw",
              "device=5\nport=1\nTerminator=" + std::to_string(c.terminator) + "\nTM Value=0.2\n");
    ASSERT_EQ(sources::openCommWatch(device_, "switch", console::displaySink()), 1);
    device_.carrierDetect = switchLine;
    // Taken just before the reading, so the switch times count from its start and not from the
    // opening of the port.
    gSwitch = Switch{console::clockMilliseconds(), c.onAtMs, c.offAtMs};
    console::resetConsole();
    idleKeypad();
    CommWatchValue out = "old";
    EXPECT_EQ(sources::readCommWatch(device_, out, 10, 1, 20, console::displaySink()), 1);
    EXPECT_GE(console::millisecondsSince(gSwitch.start), static_cast<uint32_t>(c.minimumMs));
    // The switch delivers no text: the reading succeeds with an empty value, and the old one is
    // gone.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(shownRow(1), "");
    sources::closeCommWatch(device_);
  }
}

TEST_F(CommWatchTest, DeviceFiveEndsOnlyWithEscapeForOtherTerminators) {
  PtyDevice device(1);
  // The line is on throughout and the wait is 0, so terminator 0 would be met at once. With
  // terminator 2 the reading goes on until Escape.
  writeFile("switch.cmw", "device=5\nport=1\nTerminator=2\nTM Value=0\n");
  ASSERT_EQ(sources::openCommWatch(device_, "switch", console::displaySink()), 1);
  device_.carrierDetect = switchLine;
  gSwitch = Switch{console::clockMilliseconds(), 0, 100000};
  idleKeypad(200);
  console::queueKeyScript("<Esc>");
  CommWatchValue out;
  expectCancelled(sources::readCommWatch(device_, out, 10, 1, 20, console::displaySink()), out, 1);
}

// ---------------------------------------------------------------- the port

TEST_F(CommWatchTest, NotReadyQuestionUntilNo) {
  ::setenv("QUILLBOX_COM2", (directory_ / "no-such-port").c_str(), 1);
  // The variable set above names a path that does not exist, so each attempt to open COM2 fails
  // and leads to the question.
  copyFixture("port2.cmw");
  captureScreens();
  // Both letter cases count as answers: the capital Y tries again and the small n gives up.
  console::queueKeyScript("xYn");
  EXPECT_EQ(sources::openCommWatch(device_, "port2", console::displaySink()), 0);
  ::unsetenv("QUILLBOX_COM2");
  EXPECT_EQ(device_.commWatchOpen, 0);
  const std::string shown = screens();
  const std::string question = blanks(6) + "CommWatch Device Not Ready.";
  EXPECT_NE(shown.find(question), std::string::npos) << shown;
  EXPECT_NE(shown.find(blanks(12) + "  Retry ? (Y/N)"), std::string::npos);
  // Asked once, 'x' ignored, asked again after Y.
  std::size_t asked = 0;
  // Each search starts one character after the last match, so every captured copy of the question
  // is counted once.
  for (std::size_t at = shown.find(question); at != std::string::npos;
       at = shown.find(question, at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, 3u);  // one screen before each of the three keys
  // The rows the question used are blank again after the last answer.
  EXPECT_EQ(shownRow(4), "");
  EXPECT_EQ(shownRow(5), "");
}

// Without keys to answer (a used-up key script, a run without a terminal) the
// question counts as answered No instead of being asked until the program ends.
TEST_F(CommWatchTest, NotReadyQuestionWithoutKeysIsNo) {
  ::setenv("QUILLBOX_COM2", (directory_ / "no-such-port").c_str(), 1);
  copyFixture("port2.cmw");
  EXPECT_EQ(sources::openCommWatch(device_, "port2", console::displaySink()), 0);
  ::unsetenv("QUILLBOX_COM2");
  EXPECT_EQ(device_.commWatchOpen, 0);
}

// A caller with nobody at the keypad gets the question as a message, and the answer
// No: the device is given up at once, the display left alone.
TEST_F(CommWatchTest, NotReadyQuestionGoesToTheSinkItIsHanded) {
  ::setenv("QUILLBOX_COM2", (directory_ / "no-such-port").c_str(), 1);
  copyFixture("port2.cmw");
  // Must stay unread: a Y taken from the keypad would lead to a second attempt and a second
  // message.
  console::queueKeyScript("Y");
  console::CollectedSink sink;
  EXPECT_EQ(sources::openCommWatch(device_, "port2", sink), 0);
  ::unsetenv("QUILLBOX_COM2");
  // Both lines of the question arrive as one message, and exactly once.
  EXPECT_EQ(sink.messages,
            std::vector<std::string>{"CommWatch Device Not Ready.\n  Retry ? (Y/N)"});
  EXPECT_EQ(shownRow(4), "");
  // No screen was left saved, as would happen if the question had been opened on the display and
  // not closed.
  EXPECT_EQ(console::savedScreens(), 0);
}

TEST_F(CommWatchTest, SecondKeyboard) {
  console::AppSettings& s = console::settings();
  // The last 1 marks COM1 for CommWatch. The empty device name in the open below then takes this
  // port instead of a device file.
  s.ports[0] = console::ComPortSettings{9600, 8, 0, 1, 0, 1};
  s.commWatchEnabled = 1;
  PtyDevice device(1);
  sources::initCommWatch(device_, console::settings());
  ASSERT_EQ(sources::openCommWatch(device_, "", console::displaySink()), 1);
  EXPECT_EQ(device_.commWatchOpen, 1);
  device.send("a\r\x1b\x08\xff");
  // Without this wait the looks for a key could run ahead of the bytes and use up the idle script.
  device.awaitDelivery();
  idleKeypad(100);
  const console::KeyCodes& k = console::keys();
  // Pairs of key code and character: a plain byte has code 0, while CR and ESC have a code and
  // character 0. Byte 8 carries both. Byte 255 must arrive as 255 and not as -1, which a signed
  // char would make of it.
  const int16_t want[][2] = {
      {0, 'a'}, {k.keyEnter, 0}, {k.keyEscape, 0}, {k.keyDelete, 8}, {0, 255}};
  for (const auto& w : want) {
    // -1 occurs in no expected pair, so a value that waitKey leaves unset is noticed.
    int16_t code = -1, character = -1;
    console::waitKey(code, character);
    EXPECT_EQ(code, w[0]);
    EXPECT_EQ(character, w[1]);
  }
  // Closing ends the keystrokes, also with bytes waiting.
  EXPECT_EQ(sources::closeCommWatch(device_), 1);
  device.send("z");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int16_t code = 0, character = 0;
  // 0 means no key: the "z" has had time to arrive, but a closed device is not read.
  EXPECT_EQ(sources::commWatchKey(device_, code, character), 0);
}

TEST_F(CommWatchTest, SwitchRaisesRequestToSendWhileOpen) {
  // A pseudo-terminal has no modem lines, so only the open and close are seen here.
  PtyDevice device(1);
  writeFile("switch.cmw", "device=5\nport=1\n");
  EXPECT_EQ(sources::openCommWatch(device_, "switch", console::displaySink()), 1);
  EXPECT_EQ(device_.commWatchOpen, 1);
  EXPECT_EQ(sources::closeCommWatch(device_), 1);
  EXPECT_EQ(device_.commWatchOpen, 0);
}

TEST_F(CommWatchTest, DesktopModeReadsXs) {
  // In this mode the missing port does no harm: opening reports success without a question, and
  // commWatchOpen stays 0.
  console::settings().desktopMode = 1;
  ::setenv("QUILLBOX_COM1", (directory_ / "no-such-port").c_str(), 1);
  writeFile("scale.cmw", "port=1\nTerminator=2\n");
  EXPECT_EQ(sources::openCommWatch(device_, "scale", console::displaySink()), 1);
  EXPECT_EQ(device_.commWatchOpen, 0);
  CommWatchValue out;
  EXPECT_EQ(sources::readCommWatch(device_, out, 5, 1, 20, console::displaySink()), 1);
  // One X for each character of the maximum length: 5 here, 3 for the handshake device below.
  EXPECT_EQ(out.str(), "XXXXX");
  EXPECT_EQ(shownRow(1), blanks(20) + "XXXXX");
  writeFile("hs.cmw", "device=1\n");
  EXPECT_EQ(sources::openCommWatch(device_, "hs", console::displaySink()), 1);
  EXPECT_EQ(sources::readCommWatch(device_, out, 3, 2, 20, console::displaySink()), 1);
  EXPECT_EQ(out.str(), "XXX");
  // Closing also reports success when no port was ever opened.
  EXPECT_EQ(sources::closeCommWatch(device_), 1);
  ::unsetenv("QUILLBOX_COM1");
}

// ---------------------------------------------------------------- texts

struct EscapeCase {
  const char* name;
  const char* input;
  int result;
  // A std::string and not a pointer, because one result contains a zero byte.
  std::string want;
};

TEST(ExpandChrEscapes, Table) {
  // An escape takes one to three digits with a value up to 255: "CHR(065)" is 65, the letter A,
  // "CHR(256)" fails by its value and "CHR(1234)" by its length. The zero byte case gives the
  // length 2 explicitly, since a string built from the bare literal would end at the zero.
  const EscapeCase cases[] = {
      {"plain text", "W", 1, "W"},
      {"empty", "", 1, ""},
      {"one digit", "CHR(5)", 1, "\x05"},
      {"three digits", "CHR(255)", 1, "\xff"},
      {"letter case ignored", "chr(13)Chr(10)", 1, "\r\n"},
      {"around text", "ACHR(27)PCHR(13)", 1, "A\x1bP\r"},
      {"leading zeros", "CHR(065)", 1, "A"},
      {"zero byte", "CHR(0)x", 1, std::string("\0x", 2)},
      {"four digits", "CHR(1234)", 0, ""},
      {"256 is too large", "CHR(256)", 0, ""},
      {"no digit", "CHR()", 0, ""},
      {"letter for digit", "CHR(A)", 0, ""},
      {"second character wrong", "CHR(1A)", 0, ""},
      {"unclosed at the end", "CHR(12", 0, ""},
      {"CHR without parenthesis is text", "CHR 5", 1, "CHR 5"},
      {"expanded part before a fault", "ABCHR(x)", 0, "AB"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Shows that out is replaced even when the expansion fails: it then holds only what came
    // before the faulty escape.
    std::string out = "junk";
    EXPECT_EQ(sources::expandChrEscapes(out, c.input), c.result);
    EXPECT_EQ(out, c.want);
  }
}

struct FindCase {
  const char* name;
  std::string text;
  int count;
  const char* terminator;
  // Counted in the text as it was received. 0 stands both for "not found" and for a terminator at
  // the very start, which does not end a value.
  std::size_t position;
  std::string after;
};

TEST(FindTerminator, Table) {
  // Leading controls become blanks one for one, so "\n \x01" turns into three blanks. Controls
  // right before the terminator are cut off: "12\x01\x02\r" reports position 4 but leaves "12". A
  // real blank there stays, as in "12 ".
  const FindCase cases[] = {
      {"not there", "12.5", 4, "\r", 0, "12.5"},
      {"at the end", "12.5\r", 5, "\r", 4, "12.5"},
      {"only at the start", "\r", 1, "\r", 0, " "},
      {"leading controls and blanks become blanks",
       "\n \x01"
       "7\r",
       5, "\r", 4, "   7"},
      {"inner control becomes a blank",
       "1\x01"
       "2\r\n",
       5, "\r\n", 3, "1 2"},
      {"controls before the terminator are dropped", "12\x01\x02\r", 5, "\r", 4, "12"},
      {"bytes from 128 count as controls",
       "A\xc8"
       "B\xff\r",
       5, "\r", 4, "A B"},
      {"trailing blank kept", "12 kg", 5, "kg", 3, "12 "},
      {"a leading terminator is blanked", "\rAB", 3, "\r", 0, " AB"},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // findTerminator changes the text in place, also when it finds nothing, so it works on a copy
    // of the case.
    std::string t = c.text;
    EXPECT_EQ(sources::findTerminator(t, c.count, c.terminator), c.position);
    EXPECT_EQ(t, c.after);
  }
}

}  // namespace
