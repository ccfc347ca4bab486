// Printer templates: the job walk and the template commands over the shipping
// example's label, its template replaced by the input.
#include "formula/date_format.h"
#include "fuzz_support.h"
#include "label/header_reader.h"
#include "render/label_values.h"
#include "render/print_job.h"
#include "render/template_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  const std::string_view tpl = fuzzsupport::asText(data, size);
  fuzzsupport::writeShippingLabel(&tpl);
  if (label::loadLabelHeader(label::current(), "ship.hdr", console::displaySink()) != 1)
    std::abort();
  render::PrintJob job = render::loadedLabelJob(console::displaySink());
  render::noteFindings(job.label,
                       formula::formatAllDatesAndTimes(job.label, job.counters(), job.messages));
  render::printJob(job, "ship.hdr", 0);
  return 0;
}
