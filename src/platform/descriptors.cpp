// The write loop of platform/descriptors.h: write or pwrite until every byte
// has gone, a call fails, or the descriptor takes nothing more.
#include "platform/descriptors.h"

#include <cerrno>

#include "system_calls.h"

std::size_t WriteWhole(int descriptor, const void* bytes, std::size_t length, std::int64_t offset) {
  const char* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = offset < 0 ? SystemWrite(descriptor, from + done, length - done)
                           : SystemPwrite(descriptor, from + done, length - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      errno = 0;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}
