// Formula text: the evaluator and its functions over the shipping example's fields.
#include "formula/evaluate.h"
#include "fuzz_support.h"
#include "label/header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  // The example's files are written once per process, but its header is loaded for every input,
  // since the reset clears the label.
  static bool written = false;
  if (!written) fuzzsupport::writeShippingLabel(nullptr);
  written = true;
  if (label::loadLabelHeader(label::current(), "ship.hdr", console::displaySink()) != 1)
    std::abort();
  formula::Value out;
  const formula::JobCounters counters{3, 10};
  // The same text is evaluated twice with different arguments, the second time with a picture; out
  // is shared, so that call starts from the first one's result.
  formula::evaluateFormula(out, fuzzsupport::asText(data, size), 0, 2, "", "", counters,
                           label::current(), console::displaySink());
  formula::evaluateFormula(out, fuzzsupport::asText(data, size), 3, 0, "###.##", "", counters,
                           label::current(), console::displaySink());
  return 0;
}
