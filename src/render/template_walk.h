// The print job: walks the loaded label's printer template once per pass and sends
// the result to the printer output.
#pragma once

#include <string_view>

namespace render {

// Walks the loaded label's template once per pass and sends the result to the
// printer output. Returns 1 when the job was carried out or there was nothing to
// print, 0 when it failed; the end-of-job steps run in both cases.
int printJob(std::string_view labelName, int labelAlreadySent);

}  // namespace render
