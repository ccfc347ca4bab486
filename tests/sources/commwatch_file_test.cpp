// The device file reader and the settings taken from the settings file's CommWatch port.
#include <string>

#include "commwatch_harness.h"
#include "sources/commwatch_file.h"

namespace {

using commwatch_test::CommWatchTest;
using sources::CommWatchSettings;

// The members a case checks; -9 marks "not checked".
struct Want {
  // These defaults match what a fresh CommWatchSettings holds, so a case names only what its file
  // changes. port counts from 0: "port=3" in a file is expected as 2.
  int device = 0, port = 0;
  long baudRate = 9600;
  int byteSize = 8, parity = 0, stopBits = 0, flowCtrl = 7;
  int startPosition = 1, endPosition = 0, terminator = 0;
  // One setting seen twice: the text as read from the file, and its value as seconds turned into
  // milliseconds, so 0.5 goes with 500.
  const char* tmValue = "0.5";
  long tmMilliseconds = 500;
  int polling = 0;
  const char* pollingString = "";
};

struct FileCase {
  const char* name;
  const char* content;
  Want want;
};

// change runs before with returns, so a lambda may capture locals by reference. Want keeps bare
// pointers, though, so a text it is given must outlive the table.
Want with(std::function<void(Want&)> change) {
  Want w;
  change(w);
  return w;
}

// EXPECT rather than ASSERT lets one run show every member that differs. The texts are compared by
// content, since str() is set against the pointer.
void expectSettings(const CommWatchSettings& s, const Want& w) {
  EXPECT_EQ(s.device, w.device);
  EXPECT_EQ(s.port, w.port);
  EXPECT_EQ(s.baudRate, w.baudRate);
  EXPECT_EQ(s.byteSize, w.byteSize);
  EXPECT_EQ(s.parity, w.parity);
  EXPECT_EQ(s.stopBits, w.stopBits);
  EXPECT_EQ(s.flowCtrl, w.flowCtrl);
  EXPECT_EQ(s.startPosition, w.startPosition);
  EXPECT_EQ(s.endPosition, w.endPosition);
  EXPECT_EQ(s.terminator, w.terminator);
  EXPECT_EQ(s.tmValue.str(), w.tmValue);
  EXPECT_EQ(s.tmMilliseconds, w.tmMilliseconds);
  EXPECT_EQ(s.polling, w.polling);
  EXPECT_EQ(s.pollingString.str(), w.pollingString);
}

TEST_F(CommWatchTest, DeviceFileTable) {
  // 15 characters of key and 64 of value fill a line.
  const std::string longPolling = "Polling String=" + std::string(70, 'p');
  // The line is 15 + 70 = 85 characters long, so its last 6 are expected to be lost: 79 - 15
  // leaves 64.
  const std::string sixtyFour(64, 'p');
  const FileCase cases[] = {
      // COM2 at 9600 baud, 8 data bits, no parity, one stop bit, DSR + CTS + XON/XOFF.
      {"only port=2", "port=2\n", with([](Want& w) { w.port = 1; })},
      {"port 0 is COM1", "port=0\n", Want{}},
      {"port 1 is COM1", "port=1\n", Want{}},
      {"negative port is COM1", "port=-4\n", Want{}},
      {"every number key",
       "device=5\nport=3\nBaudRate=19200\nByteSize=7\nParity=2\nStopBits=2\nFlowCtrl=2\n"
       "Start Position=3\nEnd Position=12\nTerminator=4\nPolling=1\n",
       with([](Want& w) {
         w.device = 5;
         w.port = 2;
         w.baudRate = 19200;
         w.byteSize = 7;
         w.parity = 2;
         w.stopBits = 2;
         w.flowCtrl = 2;
         w.startPosition = 3;
         w.endPosition = 12;
         w.terminator = 4;
         w.polling = 1;
       })},
      {"numbers: blanks, sign, stop at the first non-digit",
       "BaudRate=  +4800 baud\nStart Position=-2\nEnd Position=7x\nByteSize=\n", with([](Want& w) {
         // The blanks and the plus sign are passed over and reading stops at the blank before
         // "baud".
         w.baudRate = 4800;
         w.startPosition = -2;
         w.endPosition = 7;
         // An empty number gives 0; it does not keep the default 8.
         w.byteSize = 0;
       })},
      {"letter case counts in keys", "Port=2\nbaudrate=300\nPOLLING=1\n", Want{}},
      {"Polling String is not Polling", "Polling String=CHR(5)\n",
       with([](Want& w) { w.pollingString = "CHR(5)"; })},
      {"Polling after Polling String", "Polling String=P\nPolling=1\n", with([](Want& w) {
         // Both members must be set: the shorter key "Polling" may not catch the "Polling String"
         // line, nor the longer one hide it.
         w.pollingString = "P";
         w.polling = 1;
       })},
      {"value after the first =", "Polling String=A=B\n",
       with([](Want& w) { w.pollingString = "A=B"; })},
      {"a key line without = changes nothing", "port 3\nTerminator\n", Want{}},
      {"TM Value in seconds", "TM Value=2\n", with([](Want& w) {
         w.tmValue = "2";
         w.tmMilliseconds = 2000;
       })},
      {"TM Value rounds to the millisecond", "TM Value=1.2345\n", with([](Want& w) {
         w.tmValue = "1.2345";
         // 1.2345 s is 1234.5 ms, which rounds up; cutting off the fraction would give 1234.
         w.tmMilliseconds = 1235;
       })},
      {"TM Value below half a millisecond", "TM Value=0.0004\n", with([](Want& w) {
         w.tmValue = "0.0004";
         w.tmMilliseconds = 0;
       })},
      {"empty TM Value keeps 500 with terminator 0", "TM Value=\n",
       with([](Want& w) { w.tmValue = ""; })},
      {"empty TM Value after a terminator gives 0", "Terminator=1\nTM Value=\n", with([](Want& w) {
         w.terminator = 1;
         w.tmValue = "";
         w.tmMilliseconds = 0;
       })},
      {"terminator as read so far", "TM Value=\nTerminator=1\n", with([](Want& w) {
         // tmMilliseconds stays at 500 because terminator was still 0 when the empty TM Value was
         // read. The case above has the lines the other way round and gets 0.
         w.terminator = 1;
         w.tmValue = "";
       })},
      {"TM Value that is no number", "Terminator=4\nTM Value=CHR(13)CHR(10)\n", with([](Want& w) {
         w.terminator = 4;
         // The text is kept whole although it gives no number, because terminator 4 looks for this
         // text in what the device sends.
         w.tmValue = "CHR(13)CHR(10)";
         w.tmMilliseconds = 0;
       })},
      {"TM Value ends before a control byte or one above 127",
       "TM Value=12\x01"
       "3\nPolling String=ab\xc8z\n",
       with([](Want& w) {
         // The 3 after the control byte is lost, so 12 seconds remain. The literal is split in two
         // because "\x013" would be read as a single escape.
         w.tmValue = "12";
         w.tmMilliseconds = 12000;
         w.pollingString = "ab";
       })},
      {"TM Value cut at 19 characters", "TM Value=00000000000000000003\n", with([](Want& w) {
         // The 3 is the twentieth character and falls away, so the number comes from zeros alone.
         w.tmValue = "0000000000000000000";
         w.tmMilliseconds = 0;
       })},
      {"the last line wins", "port=2\nport=3\n", with([](Want& w) { w.port = 2; })},
      {"a line holds 79 characters", longPolling.c_str(),
       with([&](Want& w) { w.pollingString = sixtyFour.c_str(); })},
      {"no line end at the end", "Terminator=3", with([](Want& w) { w.terminator = 3; })},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("dev.cmw", c.content);
    // Fresh settings for each case: members that a file does not name keep their old values, so a
    // shared object would carry them from case to case.
    CommWatchSettings s;
    ASSERT_EQ(sources::readDeviceFile("dev", s, console::displaySink()), 1);
    expectSettings(s, c.want);
  }
}

TEST_F(CommWatchTest, DosLineEndsAndUpperCaseNames) {
  copyFixture("scanner.cmw");
  CommWatchSettings s;
  ASSERT_EQ(sources::readDeviceFile("SCANNER", s, console::displaySink()),
            1);  // opened as scanner.cmw
  // The empty TM Value with terminator 1 gives 0 milliseconds, as in the table above.
  expectSettings(s, with([](Want& w) {
                   w.baudRate = 19200;
                   w.terminator = 1;
                   w.tmValue = "";
                   w.tmMilliseconds = 0;
                 }));
}

TEST_F(CommWatchTest, MissingDeviceFileIsReportedAndLeavesTheDefaults) {
  CommWatchSettings s;
  // A value other than the default shows that a failed open does not reset what the caller had
  // set.
  s.port = 2;
  EXPECT_EQ(sources::readDeviceFile("Nowhere", s, console::displaySink()), 0);
  EXPECT_EQ(s.port, 2);
  const std::string shown = console::screenDump();
  EXPECT_NE(shown.find("Error opening file (nowhere.cmw)"), std::string::npos) << shown;
}

struct PortCase {
  const char* name;
  // In order: baud rate, data bits, parity, stop bits, flow control and the mark that gives the
  // port to CommWatch. The index is the port counted from 0.
  console::ComPortSettings com[3];
  int found;
  Want want;
};

TEST_F(CommWatchTest, SettingsFilePortTable) {
  const PortCase cases[] = {
      {"COM2 marked", {{}, {19200, 7, 2, 2, 4, 1}, {}}, 1, with([](Want& w) {
         // The second entry is marked, so port is 1. Two stop bits stay 2, while one stop bit is
         // stored as 0.
         w.port = 1;
         w.baudRate = 19200;
         w.byteSize = 7;
         w.parity = 2;
         w.stopBits = 2;
         w.flowCtrl = 4;
       })},
      {"COM1 wins over COM3",
       {{1200, 8, 1, 1, 0, 1}, {}, {4800, 7, 0, 2, 1, 1}},
       1,
       with([](Want& w) {
         // The first marked port is taken and COM3 is not looked at. Data bits 8 and one stop bit
         // equal the defaults, so they are not listed.
         w.baudRate = 1200;
         w.parity = 1;
         w.flowCtrl = 0;
       })},
      {"odd parity code and one stop bit", {{}, {}, {9600, 8, 5, 1, 7, 3}}, 1, with([](Want& w) {
         // Only the port differs from the defaults: parity 5 becomes 0 and stop bits 1 becomes 0.
         // The mark 3 counts like 1, so any mark in this table other than 0 selects its port.
         w.port = 2;
       })},
      {"no port marked", {{}, {}, {}}, 0, Want{}},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.name);
    console::AppSettings app;
    for (int i = 0; i < 3; ++i) app.ports[i] = c.com[i];
    CommWatchSettings s;
    // With no port marked the result is 0 and the settings keep their defaults.
    EXPECT_EQ(sources::takeCommWatchPort(app, s), c.found);
    expectSettings(s, c.want);
  }
}

}  // namespace
