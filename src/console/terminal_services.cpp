#include "console/terminal_services.h"

#include <cstdlib>

#include "console/console.h"

namespace console {

namespace {

int pcIsDesktop() {
  return 1;
}
int pcIdentification(FixedText<6>&) {
  return kTerminalServiceFailed;
}
int pcMode(int) {
  return kTerminalServiceFailed;
}
int pcCardInfo(int, int&, int&) {
  return kTerminalServiceFailed;
}
int pcDownload(int, int) {
  return kTerminalServiceFailed;
}
int pcReceive(int, FixedText<40>&, int32_t&) {
  return kTerminalServiceFailed;
}
int pcSend(int, std::string_view, int, int) {
  return kTerminalServiceFailed;
}
int pcNone() {
  return kTerminalServiceFailed;
}
// A PC has no bootstrap to call: the program simply ends.
void pcRestart() {
  stopConsole();
  std::exit(1);
}

struct ServicesState {
  // Filled while the program's globals are set up, so the table is usable without an install call.
  TerminalServices installed = pcTerminalServices();
};
ServicesState gServices;

template <typename F>
void fallBack(F& member, F pc) {
  if (member == nullptr) member = pc;
}

}  // namespace

// A member added to TerminalServices needs a line here and a fallBack line in
// installTerminalServices; without them s{} leaves it null.
TerminalServices pcTerminalServices() {
  TerminalServices s{};
  s.isDesktop = pcIsDesktop;
  s.getBiosIdentification = pcIdentification;
  s.requestBiosUpdate = pcMode;
  s.cardPresent = pcMode;
  s.cardInfo = pcCardInfo;
  s.startLabelDownload = pcDownload;
  s.pollPcLink = pcMode;
  s.receivePcMessage = pcReceive;
  s.sendPcMessage = pcSend;
  s.setUpWand = pcMode;
  s.parallelEnable = pcNone;
  s.endProgram = pcNone;
  s.restartTerminal = pcRestart;
  return s;
}

const TerminalServices& terminalServices() {
  return gServices.installed;
}

void installTerminalServices(const TerminalServices& services) {
  const TerminalServices pc = pcTerminalServices();
  // Works on a copy, so the caller's table stays unchanged. Gaps are filled from the PC services,
  // not from the table installed before.
  TerminalServices s = services;
  fallBack(s.isDesktop, pc.isDesktop);
  fallBack(s.getBiosIdentification, pc.getBiosIdentification);
  fallBack(s.requestBiosUpdate, pc.requestBiosUpdate);
  fallBack(s.cardPresent, pc.cardPresent);
  fallBack(s.cardInfo, pc.cardInfo);
  fallBack(s.startLabelDownload, pc.startLabelDownload);
  fallBack(s.pollPcLink, pc.pollPcLink);
  fallBack(s.receivePcMessage, pc.receivePcMessage);
  fallBack(s.sendPcMessage, pc.sendPcMessage);
  fallBack(s.setUpWand, pc.setUpWand);
  fallBack(s.parallelEnable, pc.parallelEnable);
  fallBack(s.endProgram, pc.endProgram);
  fallBack(s.restartTerminal, pc.restartTerminal);
  gServices.installed = s;
}

void resetTerminalServices() {
  gServices.installed = pcTerminalServices();
}

}  // namespace console
