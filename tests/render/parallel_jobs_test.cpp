// Two whole print jobs in two threads of one process at once: each job has its own
// label, settings, job state, serial-number session, database state, output and
// sink, so its job file and the serial file it counts on end byte for byte as when
// the jobs run one after the other. Also built with ThreadSanitizer by .ci/tsan, which
// reports any state that the two jobs share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "console/file_utils.h"
#include "console/messages.h"
#include "console/settings.h"
#include "formula/date_format.h"
#include "label/header_reader.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/label_values.h"
#include "render/print_job.h"
#include "render/template_walk.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace {

void writeFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A label of the set: the name of its files on the card (a label set copied from DOS
// has them in capitals, which every open looks up), its printer family, its serial
// file's first value, its key into the table and how many labels a job prints.
struct LabelSpec {
  const char* name;
  const char* files;
  const char* driver;
  int printerType;
  const char* firstSerial;
  const char* item;
  int quantity;
};

const LabelSpec kAlpha{"alpha", "alpha", "PZ", 0, "A0098", "B200", 40};
const LabelSpec kBeta{"beta", "BETA", "PIPL", 0, "0995", "C300", 30};

// A label of 2 x 1 inches at 203 dpi: a serial number, the table's name of the item
// the label keys on, a formula of both, the date and a logo.
std::string header(const LabelSpec& l) {
  return std::string("[General]\r\nIdentification=32320\r\nVersion=2\r\nUnit=1\r\n\r\n") +
         "[Label]\r\nLabelWidth=2000\r\nLabelHeight=1000\r\nHorzNumber=1\r\nRepeat=1\r\n" +
         "QuantityDatasource=7\r\nQuantityDetail=" + std::to_string(l.quantity) + "\r\n\r\n" +
         "[Printer1]\r\nPrinterDriver=" + l.driver +
         "\r\nPrinterType=" + std::to_string(l.printerType) +
         "\r\nIncrementMethod=1\r\nPort=COM1\r\nDPI=203\r\nxyUnits=2\r\n\r\n" +
         "[Font1.1]\r\nCharSet=0\r\nFixedPitch=1\r\nWidth=20\r\n\r\n" +
         "[Variable1]\r\nType=1\r\nName=Serial\r\nSerialFile=" + l.name +
         ".srl\r\nIncrement=1\r\n\r\n[Text1]\r\nFont1=1\r\n\r\n" +
         "[Variable2]\r\nType=7\r\nName=Item\r\nValue=" + l.item +
         "\r\n\r\n[Text2]\r\nFont1=1\r\n\r\n" +
         "[Variable3]\r\nType=5\r\nName=Desc\r\nTable=items\r\nOutputField=NAME\r\n"
         "SearchValue1=Item\r\n\r\n[Text3]\r\nFont1=1\r\n\r\n" +
         "[Variable4]\r\nType=4\r\nName=Code\r\nValue=upper(Desc) \"-\" Serial\r\n\r\n" +
         "[Text4]\r\nFont1=1\r\n\r\n" +
         "[Variable5]\r\nType=2\r\nName=Made\r\nFormat=15\r\n\r\n[Text5]\r\nFont1=1\r\n\r\n" +
         "[Variable6]\r\nType=7\r\nName=Logo\r\nValue=LOGO\r\n\r\n" +
         "[Graphic6]\r\nxOrigin=100\r\nyOrigin=200\r\nWidth=400\r\nHeight=300\r\nRotation="
         "0\r\nStretch=1\r\n";
}

// The set-up part downloads the logo (graphic 7); each label recalls it and sends its
// values.
const char kTemplate[] =
    "\x01Label:1\x01\r\n<\x1C"
    "1:7:Logo:0\x1C\x15\r\n\x1C"
    "2:7:Logo:0\x1C[\x1FSerial:0:0:1\x1F|\x1F"
    "Desc:0:0:1\x1F|\x1F"
    "Code:0:0:1\x1F|\x1F"
    "Made:0:0:1\x1F]>\r\n";

// The table: the item code and its name.
const char kTable[] =
    "2\r\n008ITEM\r\n012NAME\r\n"
    " A100    anchor      \r\n"
    " B200    bolt        \r\n"
    " C300    clamp       \r\n";

// An 8 x 8 PCX of a cross.
std::string crossPcx() {
  std::string file(128, '\0');
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  file[8] = 7;
  file[10] = 7;
  file[65] = 1;
  file[66] = 1;
  const uint8_t rows[] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  for (const uint8_t row : rows) {
    file.push_back(static_cast<char>(0xC1));
    file.push_back(static_cast<char>(255 - row));
  }
  return file;
}

void writeLabelSet() {
  for (const LabelSpec* l : {&kAlpha, &kBeta}) {
    const std::string files = l->files;
    writeFile(files + ".hdr", header(*l));
    writeFile(files + ".tpt", std::string(kTemplate, sizeof kTemplate - 1));
    writeFile(files + ".srl", l->firstSerial);
    std::filesystem::remove(std::string(l->name) + ".job");
  }
  writeFile("ITEMS.DB", kTable);
  writeFile("logo.pcx", crossPcx());
}

// What a job left: its result, its job file, its serial file and its messages.
struct Outcome {
  int printed = 0;
  std::string jobFile;
  std::string serialFile;
  std::vector<std::string> messages;
};

void expectSame(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.printed, want.printed);
  EXPECT_EQ(got.jobFile, want.jobFile);
  EXPECT_EQ(got.serialFile, want.serialFile);
  EXPECT_EQ(got.messages, want.messages);
}

// One whole job of the label, as batch runs it (database look-up, dates and times,
// the walk, the end of the run's holds), with everything it works on its own.
Outcome runJob(const LabelSpec& l) {
  const std::string name = l.name;
  console::AppSettings settings;
  settings.desktopMode = 1;
  settings.jobFileName = name + ".job";
  console::CollectedSink sink;
  label::LabelDefinition def;
  Outcome outcome;
  if (!label::loadLabelHeader(def, name + ".hdr", sink)) {
    outcome.messages = sink.messages;
    return outcome;
  }
  render::JobState state;
  output::OutputState output;
  sources::SerialSession serials(settings);
  sources::DatabaseState database;
  render::PrintJob job{def, settings, state, sink, output, serials, database, def.quantityText};
  if (render::resolveLabelDatabaseFields(job)) {
    render::noteFindings(job.label,
                         formula::formatAllDatesAndTimes(job.label, job.counters(), job.messages));
    outcome.printed = render::printJob(job, name + ".hdr", 0);
  }
  output::finishJobFile(output);
  sources::endSerialReservations(serials, sink);
  outcome.jobFile = readFile(name + ".job");
  outcome.serialFile = readFile(std::string(l.files) + ".srl");
  outcome.messages = sink.messages;
  return outcome;
}

class ParallelJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-jobs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
    writeLabelSet();
    // Names confined to the label set, as the print service and the print server
    // run their jobs.
    console::fileOpenState().confined = 1;
    ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
  }
  void TearDown() override {
    ::unsetenv("QUILLBOX_CLOCK");
    console::resetFileOpenState();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

TEST_F(ParallelJobs, TwoJobsInTwoThreadsWriteWhatTheyWriteOneAfterTheOther) {
  // The two at once first, while nothing of the label set has been looked up yet.
  Outcome alpha;
  Outcome beta;
  std::latch start(2);
  std::thread first([&] {
    start.arrive_and_wait();
    alpha = runJob(kAlpha);
  });
  std::thread second([&] {
    start.arrive_and_wait();
    beta = runJob(kBeta);
  });
  first.join();
  second.join();

  writeLabelSet();
  const Outcome alphaAlone = runJob(kAlpha);
  const Outcome betaAlone = runJob(kBeta);
  // Each job printed its labels from its own serial file, table row and template.
  EXPECT_EQ(alphaAlone.printed, 1);
  EXPECT_EQ(betaAlone.printed, 1);
  EXPECT_TRUE(alphaAlone.messages.empty());
  EXPECT_TRUE(betaAlone.messages.empty());
  EXPECT_EQ(alphaAlone.serialFile, "A0138");
  EXPECT_EQ(betaAlone.serialFile, "1025");
  EXPECT_NE(alphaAlone.jobFile.find("[A0098|bolt|BOLT-A0098|05 Mar 2024]"), std::string::npos);
  EXPECT_NE(alphaAlone.jobFile.find("[A0137|bolt|BOLT-A0137|05 Mar 2024]"), std::string::npos);
  EXPECT_EQ(alphaAlone.jobFile.find("[A0138|"), std::string::npos);
  EXPECT_NE(betaAlone.jobFile.find("[0995|clamp|CLAMP-0995|05 Mar 2024]"), std::string::npos);
  EXPECT_NE(betaAlone.jobFile.find("[1024|clamp|CLAMP-1024|05 Mar 2024]"), std::string::npos);

  expectSame(alpha, alphaAlone);
  expectSame(beta, betaAlone);
}

}  // namespace
