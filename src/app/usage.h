// The switches that only ask about the program: "--help" (also "-h" and "/?") and
// "--version". They are read before anything else and answered on standard output,
// without touching the display or any file. Stateless.
#pragma once

namespace app {

// When an argument asks for the usage or the version, prints it on standard output
// and returns the exit status 0; otherwise returns -1 and the program starts as
// usual. The argument after "/O" or "/CMD" is a file name and is never taken as such
// a switch.
int answerInformationSwitch(int argc, char** argv);

}  // namespace app
