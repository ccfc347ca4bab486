/*
 * Answers a question about the program itself from fixed text, before a run begins.
 * answerInformationSwitch walks the arguments from left to right and the first one that asks
 * decides: "--version --help" prints the version only. Its text goes out through put, and its
 * result tells the caller whether to end with status 0 or carry on starting.
 */
#include "app/usage.h"

#include <cstdio>
#include <string_view>

#include "console/settings.h"
#include "console/text.h"

// The build's own version, fixed when the build is configured (git describe, or the
// project's version where there is no git history).
#ifndef QUILLBOX_BUILD_VERSION
#define QUILLBOX_BUILD_VERSION "unknown"
#endif

namespace app {

namespace {

// Adjacent literals that the compiler joins into one string, so each line needs its own "\n" and a
// quote inside the text a backslash. Statuses 5, 6 and 7 in the list are the constants of
// app/run_checks.h; a change there has to be made here by hand.
constexpr std::string_view kUsage =
    "Usage: quillbox [/O jobfile] [/PCPORT] [/CMD commandfile]\n"
    "       quillbox [/O jobfile] [/PCPORT] /WATCH folder\n"
    "       quillbox [/O jobfile] [/PCPORT] /SERVE [ADDRESS:]PORT [/WATCH folder]\n"
    "       quillbox --preview jobfile [-o dir] [--dpi 203|300|600]\n"
    "       quillbox --help | -h | /?\n"
    "       quillbox --version\n"
    "\n"
    "Prints labels from the label files (.hdr, .tpt, .srl, ...) of the current\n"
    "directory, interactively or, with /CMD, from a command file or an XML print\n"
    "request (<labels><label _FORMAT=...><variable name=...>).\n"
    "\n"
    "Switches (matched whole, letter case ignored, in any order):\n"
    "  /O jobfile        printer output to jobfile instead of quillbox.job;\n"
    "                    /O - writes it to standard output\n"
    "  /PCPORT           print to the label's port (COM1..COM3, LPT1), no job file\n"
    "  /CMD commandfile  batch mode: process the command file or XML request, then\n"
    "                    end\n"
    "  /WATCH folder     print service: every command file or XML request (*.cmd,\n"
    "                    *.xml) that arrives in folder, as /CMD would, until\n"
    "                    SIGTERM or SIGINT; every name a file gives must lie inside\n"
    "                    the label set\n"
    "  /SERVE [ADDRESS:]PORT  print server: print requests over HTTP (POST /jobs,\n"
    "                    GET /jobs/ID, ...) on ADDRESS (127.0.0.1) and PORT, until\n"
    "                    SIGTERM or SIGINT; with /WATCH folder, the folder's files\n"
    "                    print as jobs of the server; with \"Server Store =\n"
    "                    postgresql://...\" in quillbox.ini several servers share\n"
    "                    one job store\n"
    "  /PREVIEW dir      after the run, draw the ZPL labels it printed into dir\n"
    "  --preview jobfile draw every label of a ZPL job file as a PNG picture\n"
    "                    (-o dir: where to; --dpi: the printer's resolution)\n"
    "  --help, -h, /?    this text\n"
    "  --version         the program's version and the build's\n"
    "\n"
    "Environment switches:\n"
    "  QUILLBOX_KEYS=FILE         keys come from FILE (\"<Enter>\", \"<Down>\", ...)\n"
    "  QUILLBOX_SCREENS=FILE      the display is appended to FILE before every key read\n"
    "  QUILLBOX_CLOCK=YYYY-MM-DDTHH:MM:SS  the calendar clock stands at that time\n"
    "  QUILLBOX_TERMINAL=DIR      run as the hand-held terminal, simulated by DIR\n"
    "  QUILLBOX_COM1..QUILLBOX_COM3, QUILLBOX_LPT1  the ports' printer targets: a\n"
    "                    device path, socket://HOST[:PORT] or queue:NAME\n"
    "  QUILLBOX_PREVIEW_FONT=FILE the preview's font instead of DejaVu Sans Condensed\n"
    "\n"
    "Exit status:\n"
    "  0   --help, --version; /WATCH or /SERVE stopped by SIGTERM or SIGINT\n"
    "  1   a normal end: Exit, Escape in the main menu, a command file carried out\n"
    "  2   --preview: a malformed job or no ZPL job; no preview in this build\n"
    "  3   the keys ran out\n"
    "  4   stopped by SIGTERM, SIGINT or SIGHUP during a run\n"
    "  5   a job of the command file failed (printer, job file, serial number)\n"
    "  6   refused at start (a bad switch, an input as job file, /WATCH, /SERVE)\n"
    "  7   the command file stopped at an error of its own (the message says which)\n"
    "  8   the display could not be saved\n"
    "  25  the simulated terminal restarts\n"
    "\n"
    "The whole story: man quillbox, and README.md in the source's top folder\n"
    "(installed as share/doc/quillbox/README.md).\n";

// Writes by length, because a string_view need not end in a null byte. The flush hands each piece
// on before put returns, so nothing waits in the stdout buffer.
void put(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int answerInformationSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // A null entry is passed over, since building a string_view from a null pointer is undefined.
    if (argv[i] == nullptr) continue;
    const std::string_view arg(argv[i]);
    if (text::equalsIgnoreCase(arg, "/O") || text::equalsIgnoreCase(arg, "/CMD")) {
      // Together with the loop's own step this jumps over the next argument, so "/O --help" names
      // a job file called "--help" and prints no usage. When "/O" comes last, i passes argc and
      // the loop ends.
      ++i;  // a file name follows
    } else if (arg == "--help" || arg == "-h" || arg == "/?") {
      put(kUsage);
      return 0;
    } else if (arg == "--version") {
      put("Quillbox ");
      put(console::kProgramVersion);
      // The macro has to expand to a quoted string, as it is joined to the literals on both sides;
      // a bare word would not compile.
      put(" (build " QUILLBOX_BUILD_VERSION ")\n");
      return 0;
    }
  }
  // Not 0, which is a real exit status here: the caller could not tell "answered" from "nothing
  // asked".
  return -1;
}

}  // namespace app
