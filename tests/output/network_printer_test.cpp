// The printer output on a network printer, in the program's own process: the
// retry prompt is answered through the keyboard wait's device-key hook, which lets
// the test break the connection at the moment the prompt appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/network_printer.h"
#include "output/printer_output.h"

namespace {

using testprinter::NetworkPrinter;

NetworkPrinter* gPrinter = nullptr;
int gPrompts = 0;

int hookEnabled() {
  return 1;
}

// Every prompt is answered "Y"; the first one breaks the connection before it is.
int hookKey(int16_t& code, int16_t& character) {
  if (++gPrompts == 1 && gPrinter != nullptr) gPrinter->breakNow();
  code = 0;
  character = gPrompts <= 5 ? 'Y' : 'N';
  return 1;
}

class NetworkPrinterOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    console::resetSettings();
    label::resetLabel();
    console::settings().desktopMode = 1;
    console::settings().pcPortSwitch = 1;
    console::settings().portTimeout = 1;
    label::current().portIndex = 0;
    console::waitHooks().commWatchEnabled = hookEnabled;
    console::waitHooks().commWatchKey = hookKey;
    for (int i = 0; i < 64; ++i) console::queueKey(-1, 0);
    gPrompts = 0;
  }
  void TearDown() override {
    output::resetOutput(out);
    console::waitHooks() = console::WaitHooks{};
    ::unsetenv("QUILLBOX_COM1");
    gPrinter = nullptr;
  }
  // The printer connection the test's jobs write to.
  output::OutputState out;
};

// A job far larger than the socket buffers, in blocks as the job walk sends them.
std::string jobBytes() {
  std::string job;
  uint32_t x = 12345;
  while (job.size() < 400000) {
    x = x * 1103515245u + 12345u;
    job.push_back(static_cast<char>(x >> 24));
  }
  return job;
}

// The printer stops taking data; at the prompt it breaks the connection having
// acknowledged more than it read. Retry connects again, and the job goes on from the
// first byte it had not acknowledged: the two connections carry the job exactly once.
TEST_F(NetworkPrinterOutput, ABrokenConnectionGoesOnFromTheFirstByteNotAcknowledged) {
  NetworkPrinter printer(NetworkPrinter::BreaksWhenAsked);
  ASSERT_TRUE(printer.ready());
  gPrinter = &printer;
  ::setenv("QUILLBOX_COM1", ("socket://127.0.0.1:" + printer.port()).c_str(), 1);
  const std::string job = jobBytes();
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex,
                                      static_cast<int32_t>(job.size())),
            1);
  int result = 1;
  for (std::size_t at = 0; at < job.size() && result; at += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, job.size() - at);
    result =
        output::printerPutBlock(out, reinterpret_cast<const uint8_t*>(job.data() + at), n,
                                static_cast<int32_t>(at + n), static_cast<int32_t>(job.size()));
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(output::closePrinterOutput(out, 1), 1);
  const std::vector<std::string> got = printer.connections();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_GE(got[0].size(), 20000u);
  EXPECT_TRUE(got[0] + got[1] == job) << got[0].size() << " + " << got[1].size();
  EXPECT_EQ(gPrompts, 2);  // the stopped printer, then the broken connection
}

// A job's many small writes reach a network printer gathered: the link is handed a
// few blocks of at most kLinkBatch bytes, each as soon as it is full, the rest when
// the pass ends (flushPrinterOutput) and at the job's end; the copy of what was sent
// sees every byte once, in order, at the moment the link takes it.
TEST_F(NetworkPrinterOutput, SmallWritesReachThePrinterGatheredAndWholeAtEachPassEnd) {
  NetworkPrinter printer(NetworkPrinter::TakesAll);
  ASSERT_TRUE(printer.ready());
  ::setenv("QUILLBOX_COM1", ("socket://127.0.0.1:" + printer.port()).c_str(), 1);
  std::string copy;
  std::size_t handOvers = 0;
  std::size_t largest = 0;
  out.delivered = [&](const uint8_t* data, std::size_t length) {
    copy.append(reinterpret_cast<const char*>(data), length);
    ++handOvers;
    largest = std::max(largest, length);
  };
  ASSERT_EQ(output::openPrinterOutput(out, console::settings(), label::current().portIndex, 1000),
            1);
  std::string sent;
  const auto put = [&](int pieces) {
    for (int i = 0; i < pieces; ++i) {
      const std::string piece = "F" + std::to_string(sent.size() % 997) + ";";
      ASSERT_EQ(output::printerPutString(out, piece, 1, 1000), 1);
      sent += piece;
    }
  };
  put(5000);
  ASSERT_GT(sent.size(), output::kLinkBatch);
  EXPECT_EQ(output::flushPrinterOutput(out), 1);
  EXPECT_EQ(copy, sent);  // the pass's bytes were all handed over at its end
  put(40);
  EXPECT_EQ(output::closePrinterOutput(out, 1), 1);
  out.delivered = nullptr;
  EXPECT_EQ(copy, sent);
  EXPECT_EQ(printer.everything(), sent);
  EXPECT_LE(largest, output::kLinkBatch);
  EXPECT_LE(handOvers, sent.size() / output::kLinkBatch + 3);
}

}  // namespace
