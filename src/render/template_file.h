// The printer template of a label: the file read into memory once per job, and its
// table of sections, one per number of labels across. No state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace render {

struct TemplateSection {
  int16_t acrossNumber = 0;  // labels side by side that the section prints
  int32_t start = 0;         // offset of the first body byte
  int32_t length = 0;        // body bytes up to the next header (progress only)
};

// The template's name: labelName with its extension (from the last ".") replaced
// by ".tpt", or ".tpt" added when it has none.
std::string templateFileName(std::string_view labelName);

// Reads the whole template file (opened through the file utilities, which report a
// file that cannot be opened). 1 and bytes filled; 0 when it cannot be opened.
int readTemplate(std::string_view labelName, std::vector<uint8_t>& bytes);

// Scans the template into its sections, in file order, keeping at most maxSections.
// The number of labels across is the number after the header text's last ":"; a
// header without ":" counts as 1 across.
std::vector<TemplateSection> scanTemplateSections(const std::vector<uint8_t>& bytes,
                                                  int maxSections);

// Index of the first section for that number across; 0 when none has it (the
// first section); -1 when there are no sections.
int findSection(const std::vector<TemplateSection>& sections, int across);

}  // namespace render
