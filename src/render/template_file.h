// The printer template of a label: the file, its table of sections (one per number
// of labels across) and the field names its commands reach. A template up to
// kTemplateMemoryBound bytes is held in memory; a larger one is read through a
// window of kTemplateWindow bytes, so that memory stays bounded whatever its size.
// Offsets are 64-bit: a section may start anywhere in the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/messages.h"
#include "render/template_commands.h"

namespace render {

inline constexpr int64_t kTemplateMemoryBound = int64_t{1} << 20;
inline constexpr std::size_t kTemplateWindow = std::size_t{1} << 16;

struct TemplateSection {
  int16_t acrossNumber = 0;  // labels side by side that the section prints
  int64_t start = 0;         // offset of the first body byte
  int64_t length = 0;        // body bytes up to the next header (progress only)
};

// What one pass over a section from a given start meets, in order: written down the
// first time, so that the passes after it need not read the template's bytes again.
struct PassStep {
  enum Kind : uint8_t { Run, Byte, Mark, Command };
  Kind kind = Run;
  uint8_t value = 0;    // the escaped byte, or the command's closing delimiter
  int32_t done = 0;     // the progress count the step passes on
  uint32_t offset = 0;  // Run: into the template; Command: into the plan's text
  uint32_t length = 0;
  uint32_t index = 0;    // Command: its parts in the plan
  int64_t position = 0;  // Mark: where later passes start
};

struct PassPlan {
  int64_t start = 0;
  int usable = 0;  // 0: the pass is too large for a plan and is walked byte by byte
  int result = 0;  // how the pass ends when no step ends it first
  std::vector<PassStep> steps;
  std::string text;                        // the command texts, one after the other
  std::vector<CommandParts> commandParts;  // Command: at the step's index
};

inline constexpr std::size_t kMaxPassPlans = 8;

// One template as a job reads it.
struct TemplateFile {
  std::string name;                       // the template's name (templateFileName)
  std::string labelName;                  // the label name it was loaded for
  int maxSections = 0;                    // the section table was built for this many
  std::FILE* file = nullptr;              // open while the template is read in windows
  int64_t size = 0;                       // bytes in the file
  std::vector<uint8_t> window;            // the whole template, or the part read last
  int64_t windowStart = 0;                // file offset of window[0]
  int64_t windowLength = 0;               // valid bytes in window
  int readFailed = 0;                     // a read failed (reported)
  std::vector<TemplateSection> sections;  // in file order, at most maxSections
  // Names of the fields that the commands of the kept sections name (field value,
  // value length, check character, position and graphic commands), as written.
  std::vector<std::string> commandFieldNames;
  // Plans of the passes walked so far (a template held whole in memory only).
  std::vector<PassPlan> plans;
  // Where a failed read is reported: the sink of the job reading the template (none:
  // the display).
  console::MessageSink* messages = nullptr;
};

// The template's name: labelName with its extension (from the last ".") replaced
// by ".tpt", or ".tpt" added when it has none.
std::string templateFileName(std::string_view labelName);

// Opens and reads the loaded label's template (through the file utilities, which
// report a file that cannot be opened), builds its section table with at most
// maxSections entries and gathers the field names of its commands. 1 when it was
// read; 0 when it cannot be opened or read (a read error is reported naming the file).
int loadTemplate(TemplateFile& tpt, std::string_view labelName, int maxSections,
                 console::MessageSink& messages);
// Closes and forgets the template.
void releaseTemplate(TemplateFile& tpt);

// The byte at offset position, or -1 past the end of the file (and after a read
// error, reported once).
int templateByteFromFile(TemplateFile& tpt, int64_t position);
inline int templateByte(TemplateFile& tpt, int64_t position) {
  const uint64_t offset = static_cast<uint64_t>(position - tpt.windowStart);
  if (offset < static_cast<uint64_t>(tpt.windowLength)) return tpt.window[offset];
  return templateByteFromFile(tpt, position);
}

// Index of the first section for that number across; 0 when none has it (the
// first section); -1 when there are no sections.
int findSection(const std::vector<TemplateSection>& sections, int across);

}  // namespace render
