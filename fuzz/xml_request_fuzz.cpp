// XML print requests, read and run against the shipping example's label.
#include "batch/xml_request.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeShippingLabel(nullptr);
  batch::processXmlRequest(fuzzsupport::asText(data, size), "fz.xml");
  batch::removeWorkingCopy();
  return 0;
}
