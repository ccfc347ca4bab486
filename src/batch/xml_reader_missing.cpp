// The reader of XML print requests in a build configured without expat: every
// request is refused with the package that the reader needs.
#include <string>
#include <string_view>

#include "batch/xml_request.h"

namespace batch {

int readXmlRequest(std::string_view body, XmlRequest& request, std::string& error) {
  (void)body;
  request = XmlRequest{};
  error = "this build reads no XML requests: install libexpat1-dev and configure the build again";
  return 0;
}

}  // namespace batch
