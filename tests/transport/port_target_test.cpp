/*
 * Checks how a port's target text is split into kind, name and TCP port, and which source supplies
 * that text. The parsing test walks one table of accepted and rejected strings. The precedence
 * test works on the shared console settings and the process environment, so it clears both before
 * its first check and again at the end.
 */
#include "transport/port_target.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "console/settings.h"

namespace {

struct TargetCase {
  const char* text;
  int valid;
  int kind;
  const char* name;
  int port;
};

const TargetCase kTargetCases[] = {
    {"/dev/usb/lp0", 1, transport::TargetDevice, "/dev/usb/lp0", 9100},
    {"socket://10.0.0.5:9100", 1, transport::TargetSocket, "10.0.0.5", 9100},
    {"socket://10.0.0.5", 1, transport::TargetSocket, "10.0.0.5", 9100},
    {"SOCKET://printer.example.com:6101", 1, transport::TargetSocket, "printer.example.com", 6101},
    {"socket://[::1]:9101", 1, transport::TargetSocket, "::1", 9101},
    {"socket://[fe80::1]", 1, transport::TargetSocket, "fe80::1", 9100},
    {"socket://", 0, transport::TargetDevice, "", 9100},
    {"socket://host:", 0, transport::TargetDevice, "", 9100},
    {"socket://host:0", 0, transport::TargetDevice, "", 9100},
    {"socket://host:65536", 0, transport::TargetDevice, "", 9100},
    {"socket://host:91x", 0, transport::TargetDevice, "", 9100},
    {"socket://[::1", 0, transport::TargetDevice, "", 9100},
    {"socket://[::1]9100", 0, transport::TargetDevice, "", 9100},
    {"socket://host/path", 0, transport::TargetDevice, "", 9100},
    {"queue:labels", 1, transport::TargetQueue, "labels", 9100},
    {"queue:a;rm -rf", 0, transport::TargetDevice, "", 9100},
    {"queue:", 0, transport::TargetDevice, "", 9100},
    {"", 0, transport::TargetDevice, "", 9100},
};

TEST(PortTarget, Table) {
  for (const TargetCase& c : kTargetCases) {
    SCOPED_TRACE(c.text);
    transport::PortTarget t;
    EXPECT_EQ(transport::parsePortTarget(c.text, t), c.valid);
    // In rejected rows the kind, name and port are fillers that are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.name.view(), c.name);
    EXPECT_EQ(t.tcpPort, c.port);
  }
}

// The switch wins over the settings file's line, which wins over the default.
TEST(PortTarget, SwitchThenSettingsFileThenDefault) {
  // Variables inherited from the calling shell would override the defaults expected below.
  console::resetSettings();
  ::unsetenv("QUILLBOX_COM2");
  ::unsetenv("QUILLBOX_LPT1");
  EXPECT_EQ(transport::portTargetText(console::settings(), 1), "/dev/ttyS1");
  EXPECT_EQ(transport::portTargetText(console::settings(), 3), "/dev/lp0");
  console::settings().portTargets[1] = "socket://10.0.0.5";
  console::settings().portTargets[3] = "queue:labels";
  EXPECT_EQ(transport::portTargetText(console::settings(), 1), "socket://10.0.0.5");
  EXPECT_EQ(transport::portTargetText(console::settings(), 3), "queue:labels");
  ::setenv("QUILLBOX_COM2", "/dev/ttyUSB0", 1);
  // QUILLBOX_COM2 overrides index 1 only; index 3 keeps its settings value.
  EXPECT_EQ(transport::portTargetText(console::settings(), 1), "/dev/ttyUSB0");
  EXPECT_EQ(transport::portTargetText(console::settings(), 3), "queue:labels");
  ::unsetenv("QUILLBOX_COM2");
  // A failed EXPECT_EQ does not leave the test, so this cleanup still runs and later tests don't
  // inherit these targets.
  console::resetSettings();
}

}  // namespace
