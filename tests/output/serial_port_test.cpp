// The printer on a serial port, played by a pseudo-terminal: bytes go out through
// termios, a printer that stops taking data brings up the retry prompt within
// seconds, and after "Y" the job goes on from the first byte not delivered.
#include <gtest/gtest.h>
#include <poll.h>

#include <numeric>

#include "console/console.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/printer_harness.h"
#include "output/printer_output.h"
#include "transport/ports.h"

namespace {

class SerialPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    console::resetSettings();
    label::resetLabel();
    console::settings().desktopMode = 1;
    console::settings().pcPortSwitch = 1;
    console::settings().ports[0] = console::ComPortSettings{9600, 8, 0, 1, 0, 0};
    label::current().portIndex = 0;
  }
  void TearDown() override {
    output::resetOutput(out);
    harness::clearPromptAnswers();
    ::unsetenv("QUILLBOX_COM1");
  }
  // The printer connection the test's jobs write to.
  output::OutputState out;
};

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xff);
  return bytes;
}

TEST_F(SerialPrinter, BytesArriveInOrderThroughTheTerminalDevice) {
  harness::PtyPrinter printer(1);
  const std::vector<uint8_t> block = pattern(3000);
  printer.start(block.size() + 4);
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex,
                                      static_cast<int32_t>(block.size() + 4)),
            1);
  // Output processing is off: a line feed stays a line feed, a zero byte goes out.
  EXPECT_EQ(output::printerPutString(out, "\n\r", 2, 3004), 1);
  const uint8_t zero[2] = {0, 44};
  EXPECT_EQ(output::printerPutBlock(out, zero, 2, 4, 3004), 1);
  EXPECT_EQ(output::printerPutBlock(out, block.data(), block.size(), 3004, 3004), 1);
  output::closePrinterOutput(out, 1);
  std::vector<uint8_t> want = {'\n', '\r', 0, 44};
  want.insert(want.end(), block.begin(), block.end());
  EXPECT_EQ(printer.finish(), want);
}

TEST_F(SerialPrinter, TwoOutputsOnTheSamePortKeepTheirOwnDevices) {
  // Both print on COM1, each to a device of its own (a named printer of its settings).
  harness::PtyPrinter first(1);
  harness::PtyPrinter second(2);
  console::AppSettings firstSettings = console::settings();
  firstSettings.targetOverride = first.slavePath;
  console::AppSettings secondSettings = console::settings();
  secondSettings.targetOverride = second.slavePath;
  output::OutputState other;
  first.start(4);
  second.start(3);
  ASSERT_EQ(output::openPrinterOutput(out, firstSettings, 0, 4), 1);
  ASSERT_EQ(output::openPrinterOutput(other, secondSettings, 0, 4), 1);
  EXPECT_EQ(output::printerPutString(other, "2nd", 3, 4), 1);
  EXPECT_EQ(output::printerPutString(out, "1st", 3, 4), 1);
  EXPECT_EQ(output::closePrinterOutput(other, 1), 1);
  EXPECT_EQ(output::printerPutString(out, "!", 4, 4), 1);
  EXPECT_EQ(output::closePrinterOutput(out, 1), 1);
  const std::vector<uint8_t> firstWant = {'1', 's', 't', '!'};
  const std::vector<uint8_t> secondWant = {'2', 'n', 'd'};
  EXPECT_EQ(first.finish(), firstWant);
  EXPECT_EQ(second.finish(), secondWant);
  output::resetOutput(other);
}

TEST_F(SerialPrinter, APrinterThatStopsIsAskedAboutAndEveryByteArrivesOnce) {
  harness::PtyPrinter printer(1);
  // Far more than the terminal device buffers, so that the writes stall.
  const std::vector<uint8_t> block = pattern(400000);
  printer.start(block.size() + 1, 1000);
  harness::PromptAnswers answers;
  answers.answers = "YYYYYYYY";
  answers.resumeOnYes = &printer.resume;
  harness::answerPrompts(answers);
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 400001),
            1);
  answers.attemptCounter = [this] { return out.failedAttempts; };
  EXPECT_EQ(output::printerPutByte(out, '<', 1, 400001), 1);
  EXPECT_EQ(output::printerPutBlock(out, block.data(), block.size(), 400001, 400001), 1);
  output::closePrinterOutput(out, 1);
  const std::vector<uint8_t> got = printer.finish();
  ASSERT_GE(answers.asked, 1u);
  EXPECT_EQ(answers.row4[0], std::string(11, ' ') + "Printer Not Ready." + std::string(11, ' '));
  EXPECT_TRUE(printer.pausedSeen);
  // "Printer Not Ready." comes within seconds of a printer that stops taking data:
  // after a thousand failed attempts, each waiting at most the port's time-out.
  EXPECT_EQ(answers.attempts[0], output::kPrinterAttempts);
  std::vector<uint8_t> want = {'<'};
  want.insert(want.end(), block.begin(), block.end());
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(SerialPrinter, GivingUpAtThePromptFailsTheWrite) {
  harness::PtyPrinter printer(1);
  const std::vector<uint8_t> block = pattern(400000);
  printer.start(1000, 1000);
  harness::PromptAnswers answers;
  answers.answers = "N";
  answers.attemptCounter = [this] { return out.failedAttempts; };
  harness::answerPrompts(answers);
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 400000),
            1);
  EXPECT_EQ(output::printerPutBlock(out, block.data(), block.size(), 1, 400000), 0);
  EXPECT_EQ(answers.attempts, std::vector<int>{1000});
  output::closePrinterOutput(out, 0);
  EXPECT_EQ(console::screenRow(4).substr(14, 13), "100% complete");
}

TEST_F(SerialPrinter, ReceivedBytesArePeekedAndRead) {
  harness::PtyPrinter device(1);
  transport::PortsState ports;
  transport::SerialPortSettings port{};
  port.baudCode = 7;
  port.wordLength = 3;
  transport::SerialBufferSettings buffer{};
  ASSERT_EQ(transport::serialOpen(ports, console::settings(), 0, port, buffer), 0);
  EXPECT_EQ(transport::serialPeekByte(ports, 1), -1);
  const uint8_t sent[3] = {'A', 255, 0};
  ASSERT_EQ(::write(device.master, sent, 3), 3);
  pollfd arrived{device.slave, POLLIN, 0};  // the bytes have reached the program's side
  ASSERT_EQ(::poll(&arrived, 1, 10000), 1);
  EXPECT_EQ(transport::serialPeekByte(ports, 1), 'A');
  EXPECT_EQ(transport::serialPeekByte(ports, 1), 'A');
  EXPECT_EQ(transport::serialReadByte(ports, 1), 'A');
  EXPECT_EQ(transport::serialPeekByte(ports, 1), 255);
  EXPECT_EQ(transport::serialReadByte(ports, 1), 255);
  EXPECT_EQ(transport::serialReadByte(ports, 1), 0);
  EXPECT_EQ(transport::serialPeekByte(ports, 1), -1);
  transport::serialClose(ports, 1);
  EXPECT_EQ(transport::serialPeekByte(ports, 1), -1);
  EXPECT_EQ(transport::serialReadByte(ports, 1), -1);
}

}  // namespace
