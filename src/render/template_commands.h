// The commands embedded in a printer template: each is carried out for the labels
// of the current pass and sends what it stands for to the printer output. The
// position and graphic commands set the job's `coordinateOffset`; the graphic
// command sets the label's `hasGraphics`. A command reads the label, settings,
// counters and quantity of the job it is handed, and reports to the job's sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace render {

struct PrintJob;

// What a command leaves the job with.
enum CommandResult : int {
  CommandStopJob = -1,  // the job ends at once, its result unchanged (a missing field)
  CommandFailed = 0,    // the job fails (a refused send, an empty setting, a failed graphic)
  CommandDone = 1,      // the pass goes on
};

// The pass the command runs in: labels sent before it, and the progress counters
// that its sends pass to the printer output.
struct CommandContext {
  PrintJob* job = nullptr;  // the job the command runs in; every command needs one
  int32_t printed = 0;
  int32_t done = 0;
  int32_t total = 0;
};

// The ":"-separated parts of a command text, found once: where each of the first
// kKept parts lies in the text and its leading decimal number (white space before it
// and a sign allowed, held within 32 bits; 0 when there is none). count is the number
// of parts, kept or not.
struct CommandParts {
  static constexpr std::size_t kKept = 16;
  std::size_t count = 0;
  uint32_t from[kKept] = {};
  uint32_t length[kKept] = {};
  long number[kKept] = {};
};
CommandParts splitCommandParts(std::string_view text);

// Carries out the command whose text was closed by closingByte (the delimiter that
// selects the command). A closing byte that is no delimiter does nothing.
int runTemplateCommand(uint8_t closingByte, std::string_view text, const CommandContext& context);
// The same with the text's parts found before (splitCommandParts of text).
int runTemplateCommand(uint8_t closingByte, std::string_view text, const CommandParts& parts,
                       const CommandContext& context);

// The commands that take their text whole (the others are run by runTemplateCommand).
// "HEADTEMP" (letter case ignored) sends `Temperature`, anything else `Speed`.
int speedCommand(std::string_view text, const CommandContext& context);
// A text beginning with "0" is a width for the zero-filled quantity.
int quantityCommand(std::string_view text, const CommandContext& context);

}  // namespace render
