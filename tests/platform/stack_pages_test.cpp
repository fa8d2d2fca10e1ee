// The stack a deep call reached is given back, and nothing the caller still
// holds is touched.
#include "platform/posix/stack_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace vormak::platform {
namespace {

constexpr size_t kDeepBytes = 64 * 1024;

uintptr_t PageSize() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

// Writes a buffer far below the caller, as the terminal's opening does; the
// address of its lowest page, which the caller can no longer reach.
[[gnu::noinline]] uintptr_t ReachDeep() {
  std::array<char, kDeepBytes> deep;
  std::memset(deep.data(), 0x5a, deep.size());
  // Kept from being optimised away: the buffer is seen to be used.
  asm volatile("" : : "r"(deep.data()) : "memory");
  return reinterpret_cast<uintptr_t>(deep.data()) & ~(PageSize() - 1);
}

bool Resident(uintptr_t page) {
  unsigned char in = 0;
  if (mincore(reinterpret_cast<void*>(page), PageSize(), &in) != 0) return false;
  return (in & 1) != 0;
}

TEST(StackPages, GiveBackWhatADeepCallReachedAndKeepTheCallersFrame) {
  std::array<char, 2048> held;
  held.fill('h');
  asm volatile("" : : "r"(held.data()) : "memory");
  const uintptr_t deep = ReachDeep();
  ASSERT_TRUE(Resident(deep));
  GiveBackStackBelowCaller();
  EXPECT_FALSE(Resident(deep));
  for (char c : held) ASSERT_EQ(c, 'h');
}

}  // namespace
}  // namespace vormak::platform
