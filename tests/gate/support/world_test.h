// What each test program of the login world shares: the world laid out
// once for the program and removed at its end, a fixture that skips with
// the world's reason where it could not be made and starts each test from a
// fresh folder, and the looks at a terminal's output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/terminal_session.h"
#include "support/gate_world.h"

namespace vormak::gate_test {

inline constexpr std::chrono::milliseconds kLimit{10'000};

class WorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ready = World().Create(&why); }
  void TearDown() override { World().Destroy(); }
  static inline bool ready = false;
  static inline std::string why;
};
[[maybe_unused]] inline const auto* const kWorldEnvironment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WorldEnvironment::ready) GTEST_SKIP() << WorldEnvironment::why;
    World().Reset();
  }
  void TearDown() override {
    if (WorldEnvironment::ready) World().EndAccountProcesses();
  }
};

inline std::vector<std::string> SuLogin() { return {"/usr/bin/su", "-l", kAccount}; }

inline bool Shows(const e2e::TerminalSession& s, std::string_view text) {
  return s.Output().find(text) != std::string::npos;
}

}  // namespace vormak::gate_test
