// Whole reads and writes on a descriptor: the pipes between the server and its job
// processes, and the spool's files. Stateless.
#pragma once

#include <cstddef>

namespace server {

// Writes all length bytes, again after an interrupted or short write. true when every
// byte was written.
bool writeAll(int fd, const void* data, std::size_t length);

// Reads exactly length bytes. false at the end of the input or an error first.
bool readAll(int fd, void* data, std::size_t length);

}  // namespace server
