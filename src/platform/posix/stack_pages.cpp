#include "platform/posix/stack_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vormak::platform {

// Not inlined, so that this frame lies below everything the caller holds,
// and whatever lies below the frame is left over from calls that returned.
[[gnu::noinline]] void GiveBackStackBelowCaller() {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The page under this frame's holds madvise's own frame.
  uintptr_t at = (frame & ~(page - 1)) - 2 * page;
  // A page at a time: a wider range could run past the stack's end into
  // whatever is mapped below it, where a range that ends at the first
  // unmapped page cannot.
  while (madvise(reinterpret_cast<void*>(at), page, MADV_DONTNEED) == 0) at -= page;
}

}  // namespace vormak::platform
