/*
 * Checks what lines of `quillbox.ini` leave in the settings, partly through
 * `app::applySettingsLine` and partly by reading whole files with `app::readSettingsFile`. The
 * settings are one shared object reached through `console::settings()`, so the table tests reset
 * it before each case to keep one case from colouring the next. The file tests create a temporary
 * directory first and then use the bare file name, so they depend on that directory being the
 * current one. Printer names and the target override are checked through the lookups in
 * `transport`, which take the settings as an argument.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app_fixture.h"
#include "console/settings.h"
#include "transport/port_target.h"

namespace {

// Applies the lines of a case, separated by '|', as the settings file would.
void applyLines(std::string_view lines) {
  // Lines are applied from left to right, which lets a case show that a later line wins: "a|b"
  // applies "a", then "b". Without a bar, `substr(0, npos)` takes all that is left and the loop
  // ends. The bar itself can therefore not be part of a tested line.
  while (!lines.empty()) {
    const std::size_t bar = lines.find('|');
    app::applySettingsLine(lines.substr(0, bar));
    lines = bar == std::string_view::npos ? std::string_view() : lines.substr(bar + 1);
  }
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // Resetting on both sides protects these tests from state left by earlier ones, and later tests
  // from what is set here.
  void SetUp() override { apptest::resetAll(); }
  void TearDown() override { apptest::resetAll(); }
};

// Compares one port with values in the order of a COM line: baud rate, data bits, parity, stop
// bits, handshake, CommWatch. `want` may hold at most six values, since `got` has no more. The
// index counts from 0, so COM1 is 0. The message is built after `i++`, so its value numbers count
// from 1.
void expectPort(int index, std::initializer_list<int> want) {
  SCOPED_TRACE(index);
  const console::ComPortSettings& p = console::settings().ports[index];
  const int got[6] = {p.baudRate, p.dataBits, p.parity, p.stopBits, p.handshake, p.commWatch};
  int i = 0;
  for (const int w : want) EXPECT_EQ(got[i++], w) << "value " << i;
}

TEST_F(SettingsFileTest, ReadsEveryKeyFromACrLfFile) {
  apptest::TempDirectory dir("quillbox_settings_full");
  std::filesystem::copy_file(apptest::fixture("settings/full.ini"), "quillbox.ini");
  EXPECT_EQ(app::readSettingsFile(), 1);
  const console::AppSettings& s = console::settings();
  EXPECT_EQ(s.wandMode, 1);
  EXPECT_EQ(s.hibcDateFormat, 4);
  EXPECT_EQ(s.memoryModuleEnabled, 1);
  // The letter is read as a number, here the character code of B. The odd file below shows that a
  // written B gives 0.
  EXPECT_EQ(s.memoryModuleLetter, 66);
  expectPort(0, {9600, 8, 0, 1, 0, 0});
  expectPort(1, {19200, 7, 2, 1, 4, 1});
  expectPort(2, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(s.commWatchEnabled, 1);  // on the terminal
}

TEST_F(SettingsFileTest, CommWatchStaysOffInDesktopMode) {
  apptest::TempDirectory dir("quillbox_settings_desktop");
  std::filesystem::copy_file(apptest::fixture("settings/full.ini"), "quillbox.ini");
  // Has to be set before the file is read, because the reading decides about `commWatchEnabled`.
  // The port keeps its own CommWatch value of 1; only the overall switch stays 0.
  console::settings().desktopMode = 1;
  EXPECT_EQ(app::readSettingsFile(), 1);
  expectPort(1, {19200, 7, 2, 1, 4, 1});
  EXPECT_EQ(console::settings().commWatchEnabled, 0);
}

TEST_F(SettingsFileTest, OddLinesChangeOnlyWhatTheyHold) {
  apptest::TempDirectory dir("quillbox_settings_odd");
  std::filesystem::copy_file(apptest::fixture("settings/odd.ini"), "quillbox.ini");
  EXPECT_EQ(app::readSettingsFile(), 1);
  const console::AppSettings& s = console::settings();
  EXPECT_EQ(s.wandMode, 2);  // WANDMODE:2 starts with WAND, and the last line wins
  EXPECT_EQ(s.memoryModuleEnabled, 1);
  EXPECT_EQ(s.memoryModuleLetter, 0);  // "B" is no number
  EXPECT_EQ(s.hibcDateFormat, 0);      // no value on its line
  expectPort(0, {0, 0, 0, 0, 0, 0});
  expectPort(1, {0, 0, 0, 0, 0, 0});
  // A negative value is kept as written: parity arrives as -1 and is not replaced by 0.
  expectPort(2, {38400, 8, -1, 2, 0, 0});
  EXPECT_EQ(s.commWatchEnabled, 0);  // the COM4 line is no port
}

TEST_F(SettingsFileTest, MissingFileIsReportedAndLeavesEverythingZero) {
  apptest::TempDirectory dir("quillbox_settings_missing");
  // The report waits for a key, so the script must be queued before the reading. With two keys
  // queued, the one left over proves that exactly one was taken.
  console::queueKeyScript("xy");
  EXPECT_EQ(app::readSettingsFile(), 0);
  EXPECT_EQ(apptest::shownRow(1), "Error opening file (quillbox.ini)");
  EXPECT_EQ(console::keysWaiting(), 1);  // one key acknowledged the report
  EXPECT_EQ(console::settings().wandMode, 0);
}

// Each case checks both values, so a WAND line that touched the first port, or a COM line that
// touched the wand mode, would fail as well.
struct LineCase {
  const char* name;
  const char* line;
  int wand;
  int baud;
};

// A COM line counts only when it is complete: five values leave even the baud rate at 0. For WAND
// the number after the colon is used, so "WAND = on:1" gives 1 and "WAND:2 (scanner)" stops at the
// blank and gives 2.
const LineCase kLineCases[] = {
    {"key matched by its beginning", "WAND = on:1", 1, 0},
    {"letter case of the key counts", "wand:1", 0, 0},
    {"trailing text after digits", "WAND:2 (scanner)", 2, 0},
    {"value without digits", "WAND:x", 0, 0},
    {"negative value", "WAND:-1", -1, 0},
    {"COM line with six values", "COM1:2400:8:0:1:0:0", 0, 2400},
    {"COM line with five values", "COM1:2400:8:0:1:0", 0, 0},
    {"COM0 is no port", "COM0:2400:8:0:1:0:0", 0, 0},
    {"COM line without a number", "COMX:2400:8:0:1:0:0", 0, 0},
    {"baud rate above 16 bits", "COM1:115200:8:0:1:0:0", 0, 115200},
};

TEST_F(SettingsFileTest, LineTable) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    console::resetSettings();
    app::applySettingsLine(c.line);
    EXPECT_EQ(console::settings().wandMode, c.wand);
    EXPECT_EQ(console::settings().ports[0].baudRate, c.baud);
  }
}

// `index` is the place in `portTargets`: 0 to 2 for COM1 to COM3 and 3 for LPT1. An empty target
// or a time-out of 0 means that nothing is set and the default applies.
struct PortLineCase {
  const char* name;
  const char* lines;  // settings lines, separated by '|'
  int index;
  const char* target;
  int timeout;
};

const PortLineCase kPortLineCases[] = {
    {"blanks around =", "Port LPT1 = socket://10.0.0.5:9100", 3, "socket://10.0.0.5:9100", 0},
    {"no blanks", "Port COM2=queue:labels", 1, "queue:labels", 0},
    {"trailing blanks dropped", "Port COM1 =  /dev/usb/lp0  ", 0, "/dev/usb/lp0", 0},
    {"the last line of a port wins", "Port COM3 = /dev/ttyS7|Port COM3 = socket://[::1]", 2,
     "socket://[::1]", 0},
    {"other ports are left alone", "Port COM1 = /dev/a|Port COM2 = /dev/b", 0, "/dev/a", 0},
    {"an empty target gives the default back", "Port COM1 = /dev/a|Port COM1 =", 0, "", 0},
    {"no port of that name", "Port COM4 = /dev/a", 0, "", 0},
    {"no =", "Port COM1 /dev/a", 0, "", 0},
    {"time-out in seconds", "Port Timeout = 2", 0, "", 2},
    {"time-out without digits keeps the default", "Port Timeout = soon", 0, "", 0},
    {"a long host name is kept whole",
     "Port LPT1 = socket://label-printer-in-the-north-wing.warehouse.example.com:9100", 3,
     "socket://label-printer-in-the-north-wing.warehouse.example.com:9100", 0},
};

TEST_F(SettingsFileTest, PortLineTable) {
  for (const PortLineCase& c : kPortLineCases) {
    SCOPED_TRACE(c.name);
    console::resetSettings();
    applyLines(c.lines);
    EXPECT_EQ(console::settings().portTargets[c.index].view(), c.target);
    EXPECT_EQ(console::settings().portTimeout, c.timeout);
    // "Port COM1 = ..." and "COM1:..." name the same port but set different things, so a Port line
    // must leave the serial values alone.
    EXPECT_EQ(console::settings().ports[0].baudRate, 0);
  }
}

// A Port line longer than the 79 characters of the other lines is read whole from
// the file, and the COM line after it is still read.
TEST_F(SettingsFileTest, PortLinesComeFromTheFile) {
  apptest::TempDirectory dir("quillbox_settings_ports");
  // The target alone has 9 + 90 + 5 = 104 characters. If the reader cut the line or took its rest
  // for a new one, either the target or the COM line that follows would come out wrong.
  const std::string target = "socket://" + std::string(90, 'h') + ":9100";
  std::ofstream("quillbox.ini") << "Port LPT1 = " << target << "\r\nCOM1:2400:8:0:1:0:0\r\n";
  EXPECT_EQ(app::readSettingsFile(), 1);
  EXPECT_EQ(console::settings().portTargets[3].view(), target);
  EXPECT_EQ(console::settings().ports[0].baudRate, 2400);
}

// "Serial Store = ..." keeps the whole connection setting, '=' signs of a key=value
// string and all, beyond the 79 characters of the other lines.
TEST_F(SettingsFileTest, SerialStoreLineTable) {
  // 22 + 120 + 15 = 157 characters, about twice the length allowed to the other lines.
  const std::string longUri = "postgresql://quillbox@" + std::string(120, 'd') + ".example/labels";
  // The texts are `std::string` because the long case is put together at run time. Only the first
  // "=" of a line separates key from value, so "Serial Store=  host=db1 dbname=labels  " yields
  // "host=db1 dbname=labels", with the outer blanks gone and the inner one kept.
  const struct {
    const char* name;
    std::string lines;  // separated by '|'
    std::string store;
  } cases[] = {
      {"a URI", "Serial Store = postgresql://quillbox:pw@db1/labels",
       "postgresql://quillbox:pw@db1/labels"},
      {"key=value pairs, blanks around", "Serial Store=  host=db1 dbname=labels  ",
       "host=db1 dbname=labels"},
      {"a long URI is kept whole", "Serial Store = " + longUri, longUri},
      {"the last line wins; an empty one turns the store off",
       "Serial Store = host=db1|Serial Store =", ""},
      {"no =", "Serial Store postgresql://db1/labels", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::resetSettings();
    applyLines(c.lines);
    EXPECT_EQ(console::settings().serialStore.view(), c.store);
  }
}

// "Server Store = ..." keeps a key=value setting whole; "Server Lease = N" takes 1 to
// 86400 seconds, anything else leaves the server's default (0).
TEST_F(SettingsFileTest, ServerStoreAndLeaseLineTable) {
  // The leases lie at the edges of the range: 86400 is the largest one accepted, while 0 and 86401
  // are just outside and leave the field at 0.
  const struct {
    const char* name;
    std::string lines;  // separated by '|'
    std::string store;
    int32_t lease;
  } cases[] = {
      {"a URI and a lease", "Server Store = postgresql://q:pw@db1/jobs|Server Lease = 12",
       "postgresql://q:pw@db1/jobs", 12},
      {"key=value pairs, no blanks", "Server Store=host=db1 dbname=jobs|Server Lease=86400",
       "host=db1 dbname=jobs", 86400},
      {"a lease of 0, below or above the range", "Server Lease = 0|Server Lease = 86401", "", 0},
      {"not a number", "Server Lease = soon", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::resetSettings();
    applyLines(c.lines);
    EXPECT_EQ(console::settings().serverStore.view(), c.store);
    EXPECT_EQ(console::settings().serverLease, c.lease);
  }
}

// "Printer NAME = TARGET" lines: the printers that requests name. Each case is a
// list of lines, a name looked up and the target found ("-" for none).
struct PrinterLineCase {
  const char* name;
  const char* lines;
  const char* lookUp;
  const char* want;
};
// Letter case is ignored when a line is stored as well as when a name is looked up: "Printer A"
// replaces the target of "a" and does not add a second printer.
const PrinterLineCase kPrinterLineCases[] = {
    {"blanks around =", "Printer dock3 = socket://10.0.0.7:9100", "dock3",
     "socket://10.0.0.7:9100"},
    {"letter case of the name ignored", "Printer Dock3=queue:dock", "DOCK3", "queue:dock"},
    {"a later line gives a new target", "Printer a = /dev/x|Printer A = /dev/y", "a", "/dev/y"},
    {"an empty target removes it", "Printer a = /dev/x|Printer a =", "a", "-"},
    {"other names are not found", "Printer a = /dev/x", "b", "-"},
    {"no name", "Printer = /dev/x", "", "-"},
    {"no =", "Printer a /dev/x", "a", "-"},
};

TEST_F(SettingsFileTest, PrinterLineTable) {
  for (const PrinterLineCase& c : kPrinterLineCases) {
    SCOPED_TRACE(c.name);
    console::resetSettings();
    applyLines(c.lines);
    // The lookup's return value is not used here. A name that is not found must leave `target`
    // untouched, so the "-" put in beforehand remains and matches the table.
    std::string target = "-";
    transport::namedPrinterTarget(console::settings(), c.lookUp, target);
    EXPECT_EQ(target, c.want);
  }
}

// A printer whose line is gone when the file is read again is gone; the override of a
// request's printer replaces every port's target.
TEST_F(SettingsFileTest, PrintersFollowTheFileAndTheOverrideWins) {
  apptest::TempDirectory dir("quillbox_settings_printers");
  std::ofstream("quillbox.ini") << "Printer dock3 = socket://h:9100\r\nPrinter dock4 = /dev/x\r\n";
  ASSERT_EQ(app::readSettingsFile(), 1);
  // Opening the stream again empties the file, so dock3 is really gone from it. The temporary
  // stream closes at the end of the statement, which puts the text on disk before the next
  // reading. No reset is called in between: the reading itself has to forget the earlier printers.
  std::ofstream("quillbox.ini") << "Printer dock4 = /dev/y\r\n";
  ASSERT_EQ(app::readSettingsFile(), 1);
  std::string target;
  EXPECT_EQ(transport::namedPrinterTarget(console::settings(), "dock3", target), 0);
  ASSERT_EQ(transport::namedPrinterTarget(console::settings(), "dock4", target), 1);
  EXPECT_EQ(target, "/dev/y");
  // No Port line was read, so without the override neither port would have a target of its own.
  // The first and last port, COM1 and LPT1, stand for both kinds.
  console::settings().targetOverride = target;
  EXPECT_EQ(transport::portTargetText(console::settings(), 0), "/dev/y");
  EXPECT_EQ(transport::portTargetText(console::settings(), 3), "/dev/y");
}

}  // namespace
