#include "app/settings_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "transport/port_target.h"

namespace app {

namespace {

// Characters of a line that count; the rest of a longer line is dropped. A "Port"
// line may be longer, so that a long device path or host name fits.
constexpr std::size_t kLineLimit = 79;
constexpr std::size_t kPortLineLimit = 300;

// The line of the file being applied (0 for a line applied on its own).
int32_t gLineNumber = 0;

// A decimal value as the C library's atoi reads it: leading white space, an optional
// sign, digits up to the first other character; no digits give 0. Held to the range
// of 32 bits.
long decimalValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\v' || s[i] == '\f' ||
                          s[i] == '\r' || s[i] == '\n')) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (value < 214748364L) value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

// The values of a line: the texts between its colons, from the first colon on.
std::vector<long> lineValues(std::string_view line) {
  std::vector<long> values;
  std::size_t colon = line.find(':');
  while (colon != std::string_view::npos) {
    const std::size_t next = line.find(':', colon + 1);
    const std::size_t end = next == std::string_view::npos ? line.size() : next;
    values.push_back(decimalValue(line.substr(colon + 1, end - colon - 1)));
    colon = next;
  }
  return values;
}

// The low 16 bits as a signed value, as a 16-bit setting stores it.
int16_t low16(long v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

bool startsWith(std::string_view line, std::string_view key) {
  return line.substr(0, key.size()) == key;
}

// Reads one line of the file, without its line end; false at the end of the file.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kPortLineLimit) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "Port COM1 = socket://10.0.0.5:9100", "Port LPT1=queue:labels", "Port Timeout = 3":
// the name and the value around the '=', blanks around both optional. An empty
// target gives the port its default device back; a line without '=', or of
// another name, changes nothing.
void applyPortLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trimBlanks(line.substr(4, equals - 4));
  const std::string_view value = trimBlanks(line.substr(equals + 1));
  console::AppSettings& s = console::settings();
  if (text::equalsIgnoreCase(name, "Timeout")) {
    const long seconds = decimalValue(value);
    s.portTimeout = static_cast<int16_t>(seconds > 0 && seconds <= 3600 ? seconds : 0);
    return;
  }
  if (text::equalsIgnoreCase(name, "Retry Time")) {
    const long seconds = decimalValue(value);
    s.portRetryTime = static_cast<int32_t>(seconds >= 0 && seconds <= 86400 ? seconds : -1);
    return;
  }
  const int index = transport::portIndexOfName(name);
  if (index >= 0) s.portTargets[index] = value;
}

// "Printer dock3 = socket://10.0.0.7": a printer that a request may name. The name
// is the text before the '=' (blanks around it dropped); a later line of the same
// name gives it a new target, and an empty target removes it.
void applyPrinterLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trimBlanks(line.substr(7, equals - 7));
  const std::string_view target = trimBlanks(line.substr(equals + 1));
  if (name.empty()) return;
  std::vector<console::NamedPrinter>& printers = console::settings().namedPrinters;
  for (auto it = printers.begin(); it != printers.end(); ++it) {
    if (text::equalsIgnoreCase(it->name.view(), name)) {
      if (target.empty()) {
        printers.erase(it);
      } else {
        it->target = target;
      }
      return;
    }
  }
  if (target.empty()) return;
  console::NamedPrinter printer;
  printer.name = name;
  printer.target = target;
  printers.push_back(printer);
}

// "Server Spool = /var/spool/quillbox", "Server Max Request = 1048576",
// "Server Max Queue = 500", "Server Token File = tokens", "Server Keep Jobs = 200",
// "Server Store = postgresql://...", "Server Lease = 30": the print server's settings.
// A number that is not above 0 leaves the server's default.
void applyServerLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trimBlanks(line.substr(6, equals - 6));
  const std::string_view value = trimBlanks(line.substr(equals + 1));
  console::AppSettings& s = console::settings();
  if (text::equalsIgnoreCase(name, "Spool")) {
    s.serverSpool = value;
  } else if (text::equalsIgnoreCase(name, "Token File")) {
    s.serverTokenFile = value;
  } else if (text::equalsIgnoreCase(name, "Max Request")) {
    const long n = decimalValue(value);
    s.serverMaxRequest = n > 0 ? n : 0;
  } else if (text::equalsIgnoreCase(name, "Max Queue")) {
    const long n = decimalValue(value);
    s.serverMaxQueue = n > 0 && n <= 10000000 ? static_cast<int32_t>(n) : 0;
  } else if (text::equalsIgnoreCase(name, "Keep Jobs")) {
    const long n = decimalValue(value);
    s.serverKeepJobs = n > 0 && n <= 10000000 ? static_cast<int32_t>(n) : 0;
  } else if (text::equalsIgnoreCase(name, "Store")) {
    s.serverStore = value;
  } else if (text::equalsIgnoreCase(name, "Lease")) {
    const long n = decimalValue(value);
    s.serverLease = n > 0 && n <= 86400 ? static_cast<int32_t>(n) : 0;
  }
}

}  // namespace

void applySettingsLine(std::string_view line) {
  if (startsWith(line, "Port")) {
    applyPortLine(line);
    return;
  }
  if (startsWith(line, "Serial Store")) {
    // "Serial Store = postgresql://...": a connection setting may be long, like a
    // port's target. Without '=' the line changes nothing.
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      console::settings().serialStore = trimBlanks(line.substr(equals + 1));
    }
    return;
  }
  if (startsWith(line, "Printer")) {
    applyPrinterLine(line.substr(0, kPortLineLimit));
    return;
  }
  if (startsWith(line, "Server")) {
    applyServerLine(line.substr(0, kPortLineLimit));
    return;
  }
  line = line.substr(0, kLineLimit);
  console::AppSettings& s = console::settings();
  const std::vector<long> v = lineValues(line);
  if (startsWith(line, "WAND")) {
    if (v.size() >= 1) s.wandMode = low16(v[0]);
  } else if (startsWith(line, "HIBC Date Format")) {
    if (v.size() >= 1) s.hibcDateFormat = low16(v[0]);
  } else if (startsWith(line, "Mem Cartrige")) {
    if (v.size() >= 2) {
      s.memoryModuleEnabled = low16(v[0]);
      s.memoryModuleLetter = static_cast<uint8_t>(v[1] & 0xFF);
    }
  } else if (startsWith(line, "Max Labels")) {
    // "Max Labels = N" (a colon does as well).
    const std::size_t mark = line.find_first_of("=:");
    if (mark == std::string_view::npos) return;
    const long n = decimalValue(line.substr(mark + 1));
    s.maxLabels = n > 0 ? static_cast<int32_t>(n) : 0;
    s.maxLabelsGiven = 1;
    s.maxLabelsLine = gLineNumber;
  } else if (startsWith(line, "Watch Files")) {
    // "Watch Files = *.cmd *.txt" (a colon does as well).
    const std::size_t mark = line.find_first_of("=:");
    if (mark == std::string_view::npos) return;
    s.watchFiles = trimBlanks(line.substr(mark + 1));
  } else if (startsWith(line, "Confine Paths")) {
    const std::size_t mark = line.find_first_of("=:");
    if (mark != std::string_view::npos) s.confinePaths = decimalValue(line.substr(mark + 1)) != 0;
  } else if (startsWith(line, "Max Command File")) {
    const std::size_t mark = line.find_first_of("=:");
    if (mark == std::string_view::npos) return;
    const long n = decimalValue(line.substr(mark + 1));
    s.maxCommandFile = n > 0 ? static_cast<int64_t>(n) : 0;
  } else if (startsWith(line, "COM")) {
    const int port = line.size() >= 4 ? line[3] - '1' : -1;
    if (port < 0 || port > 2 || v.size() < 6) return;
    console::ComPortSettings& p = s.ports[port];
    p.baudRate = static_cast<int32_t>(v[0]);
    p.dataBits = low16(v[1]);
    p.parity = low16(v[2]);
    p.stopBits = low16(v[3]);
    p.handshake = low16(v[4]);
    p.commWatch = low16(v[5]);
    if (p.commWatch != 0 && !s.desktopMode) s.commWatchEnabled = 1;
  }
}

// A settings file is text: a byte of control code other than tab, line ends, form
// feed and the DOS end-of-file mark means the file is something else (a binary
// left under that name), and nothing of it is taken.
static bool isTextFile(std::FILE* file) {
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) {
    if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 26) {
      return false;
    }
  }
  const bool ok = std::ferror(file) == 0;
  std::rewind(file);
  return ok;
}

int readSettingsFile() {
  // A folder or a binary file of that name is no settings file: reported as a
  // missing one is, and the settings stay as they are.
  struct stat info {};
  const std::string host = console::hostFileName("quillbox.ini");
  const bool plain = ::stat(host.c_str(), &info) != 0 || S_ISREG(info.st_mode);
  std::FILE* file = plain ? console::openFileReporting("quillbox.ini", "r") : nullptr;
  if (plain && file == nullptr) return 0;  // the open has reported it
  if (file == nullptr || !isTextFile(file)) {
    if (file != nullptr) std::fclose(file);
    console::teletype("\nError opening file (quillbox.ini)\n");
    console::waitAnyKey();
    return 0;
  }
  std::string line;
  gLineNumber = 0;
  // The named printers are those of the file as it is now: a printer whose line was
  // removed is gone after the file is read again.
  console::settings().namedPrinters.clear();
  while (readLine(file, line)) {
    ++gLineNumber;
    applySettingsLine(line);
  }
  gLineNumber = 0;
  console::closeFileReporting(file);
  return 1;
}

}  // namespace app
