// What a calling program learns from the exit status: the refusals at start (a job
// file that is one of the run's inputs, a job-file name that is too long) and the
// status of a run that ended in order (a failed job). No state of its own.
#pragma once

namespace app {

// Exit statuses besides 1 (a normal end).
inline constexpr int kExitJobFailed = 5;
inline constexpr int kExitRefusedAtStart = 6;
inline constexpr int kExitCommandFileStopped = 7;

// Called once the switches are read, before anything is printed: 0 to go on, or
// kExitRefusedAtStart after the refusal has been reported. Refused are a "/O" name
// longer than a job-file name may be, and, when the output goes to the job file, a
// job file that is an input of the run: quillbox.ini, bios.dat, bios.sys, the key
// script and screens file of QUILLBOX_KEYS and QUILLBOX_SCREENS, and with "/CMD" the
// command file and every file it makes the run read (batch::printRequestInputs).
// Files are compared as console::sameFile compares them.
int refuseAtStart(int argc, char** argv);

// The exit status of a command-file run that ended in order, from what
// batch::processCommandFile returned (1: it carried out all of its file):
// kExitJobFailed when a print job of the run failed; kExitCommandFileStopped when the
// command file stopped at an error of its own (a missing label, command file or data
// file, a bad field name, an invalid quantity, a failed database look-up: the message
// said which); otherwise 1. (An interactive run ends with 1: its user has seen and
// acknowledged every failure.)
int runExitStatus(int processed);

}  // namespace app
