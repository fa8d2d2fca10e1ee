#include <gtest/gtest.h>

#include <string>

#include "console/context.h"
#include "console/frame.h"
#include "console/texts.h"
#include "files_fixture.h"
#include "platform/fake/fake_host.h"

namespace vormak {
namespace {

using testing::ErrorOnFreshStart;

class TextToNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.output_is_console = false;
    StartProgram(console);
  }
  platform::FakeHost fake;
  Console console{fake};
};

TEST_F(TextToNumberTest, ReadsTheNumberAtTheStart) {
  const struct {
    Text text;
    double value;
  } cases[] = {
      {"1", 1},
      {" 1", 1},
      {"1.0", 1},
      {"2", 2},
      {"0", 0},
      {"ON", 0},
      {"", 0},
      {"1 0", 10},
      {"-2.5E3", -2500},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},    // 8 is no octal digit
      {"& H1F", 0},  // no gap inside a radix number
      {"&H1 F", 1},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"1 E 1 0", 1e10},  // gaps are ignored in the exponent too
      {"1E", 1},
      {"1x", 1},
      {"x1", 0},
      {"\t\n 42", 42},
      {"\r7", 7},
      {"- 5", -5},
      {"+5", 5},
      {".5", 0.5},
      {"1.5.5", 1.5},
      {"12,5", 12},
      {"0.1", 0.1},
      {"1.5#", 1.5},
      {"1.5!", 1.5},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"7&", 7},
      {"1E-400", 0},  // too small is 0, not an error
      {"0E99999", 0},
      {Text("12\0"
            "34",
            5),
       12},
      {Text("\0"
            "5",
            2),
       0},
      // Leading zeros are not significant digits.
      {"0000000000000000000001", 1},
      {"0.0000000000000000000012345", 1.2345e-21},
      // Digits past the 18th only move the point...
      {"12345678901234567890123", 1.23456789012345678e22},
      // ...and are not rounded in: with them this would round up to the
      // next double above 1.
      {"1.000000000000000112", 1.0},
  };
  for (const auto& c : cases) {
    double got = -1;
    EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { got = TextToNumber(c.text); }), 0) << c.text;
    EXPECT_EQ(got, c.value) << c.text;
  }
}

TEST_F(TextToNumberTest, LooksAtMost255CharactersAfterTheLeadingBlanks) {
  const Text text = std::string(10, ' ') + "1" + std::string(300, '0');
  EXPECT_EQ(TextToNumber(text), 1e254);
}

TEST_F(TextToNumberTest, RefusesUnsuitableTypeMarksAndOverflow) {
  const struct {
    Text text;
    int error;
  } cases[] = {
      {"1.5%", 13}, {"40000%", 13}, {"-32769%", 13}, {"32768%", 13},
      {"1E2%", 13}, {"1.5&", 13},   {"1E2&", 13},    {"&H10000%", 13},
      {"1E400", 6}, {"-1E400", 6},  {"1D309", 6},    {"1E99999999999", 6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { TextToNumber(c.text); }), c.error) << c.text;
}

}  // namespace
}  // namespace vormak
