// The terminal-only services (BIOS identification, memory cards, PC link, label
// download, BIOS update, wand, end of application, restart) behind one replaceable
// interface. On a PC every service reports 220 and isDesktop is non-zero; tests
// install a fake terminal to run the terminal-mode paths. Owns the installed table.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"

namespace console {

inline constexpr int kTerminalServiceFailed = 220;

struct TerminalServices {
  // 0 on the terminal, non-zero on a PC.
  int (*isDesktop)();
  // 0 = filled: model code, variant flag, four version digits.
  int (*getBiosIdentification)(FixedText<6>& identification);
  int (*requestBiosUpdate)(int mode);
  // 0 = the card is present.
  int (*cardPresent)(int card);
  int (*cardInfo)(int card, int& type, int& sizeKilobytes);
  int (*startLabelDownload)(int function, int card);
  // 0 idle, 1 a message waits, 2 download requested, 3 a reply may be sent.
  int (*pollPcLink)(int link);
  // 0 = received; the length is in the low 16 bits.
  int (*receivePcMessage)(int link, FixedText<40>& message, int32_t& length);
  int (*sendPcMessage)(int link, std::string_view text, int length, int flags);
  int (*setUpWand)(int mode);
  int (*parallelEnable)();
  int (*endProgram)();
  // The BIOS bootstrap; should not return (the program ends if it does).
  void (*restartTerminal)();
};

// The services of an ordinary PC: 220 everywhere, isDesktop 1; the restart ends the
// program with exit status 1 after the terminal is put back.
TerminalServices pcTerminalServices();
// The installed services (the PC ones until something else is installed).
const TerminalServices& terminalServices();
// Installs a table; a null member falls back to the PC service.
void installTerminalServices(const TerminalServices& services);
// Back to the PC services.
void resetTerminalServices();

}  // namespace console
