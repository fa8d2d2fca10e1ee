/*
 * Exercises the text functions at the edges of their ranges: cutting, repeating, joining,
 * comparing, measuring and number formatting. The table test wraps each call in a lambda and
 * passes it to ErrorOnFreshStart with the fixture's fake host and console, so an error comes back
 * as a number that can be compared like a result. The other tests call the functions directly, as
 * their inputs are expected to give plain values.
 */
#include "console/texts.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/context.h"
#include "console/frame.h"
#include "files_fixture.h"
#include "platform/fake/fake_host.h"

namespace vormak {
namespace {

using testing::ErrorOnFreshStart;

class TextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.output_is_console = false;
    StartProgram(console);
  }
  // Must stay above console: members are built in declaration order, and console is built from
  // fake.
  platform::FakeHost fake;
  Console console{fake};
};

struct TextCase {
  const char* what;
  std::function<Text()> op;
  Text result;  // when error is 0
  int error = 0;
};

const Text kAbc = "ABC";
const Text kLongest(kMaxTextLength, 'A');

TEST_F(TextsTest, CutsRepeatsAndJoinsOrRefuses) {
  // Codes are cut to their low byte: 321 is 256 + 65 and -191 is -256 + 65, so both repeat "A".
  // CharFromCode does not cut, and refuses 256 and -1. Too long a result is error 14 from
  // RepeatChar but 5 from JoinTexts.
  const TextCase cases[] = {
      {"Mid from past the end", [&] { return MidPart(kAbc, 4, 1); }, ""},
      {"Mid from 0", [&] { return MidPart(kAbc, 0, 1); }, "", 5},
      {"Mid negative count", [&] { return MidPart(kAbc, 1, -1); }, "", 5},
      {"Mid count past the end", [&] { return MidPart(kAbc, 2, 5); }, "BC"},
      {"Mid count 0", [&] { return MidPart(kAbc, 2, 0); }, ""},
      {"Mid huge start", [&] { return MidPart(kAbc, 1 << 30, 1); }, ""},
      {"Right longer than text", [&] { return RightPart(kAbc, 5); }, "ABC"},
      {"Right 2", [&] { return RightPart(kAbc, 2); }, "BC"},
      {"Right 0", [&] { return RightPart(kAbc, 0); }, ""},
      {"Right negative", [&] { return RightPart(kAbc, -1); }, "", 5},
      {"Left 0", [&] { return LeftPart(kAbc, 0); }, ""},
      {"Left 2", [&] { return LeftPart(kAbc, 2); }, "AB"},
      {"Left longer than text", [&] { return LeftPart(kAbc, 9); }, "ABC"},
      {"Left negative", [&] { return LeftPart(kAbc, -1); }, "", 5},
      {"Repeat 3 of 8", [&] { return RepeatChar(3, 8); }, "\b\b\b"},
      {"Repeat 0", [&] { return RepeatChar(0, 8); }, ""},
      {"Repeat uses the low byte", [&] { return RepeatChar(2, 321); }, "AA"},
      {"Repeat of a negative code", [&] { return RepeatChar(1, -191); }, "A"},
      {"Repeat negative count", [&] { return RepeatChar(-1, 65); }, "", 5},
      {"Repeat past the longest text", [&] { return RepeatChar(32768, 65); }, "", 14},
      {"Char 0", [&] { return CharFromCode(0); }, Text(1, '\0')},
      {"Char 255", [&] { return CharFromCode(255); }, "\xFF"},
      {"Char 256", [&] { return CharFromCode(256); }, "", 5},
      {"Char -1", [&] { return CharFromCode(-1); }, "", 5},
      {"Join keeps every byte", [&] { return JoinTexts(Text("A\0", 2), "\xFF"); },
       Text("A\0\xFF", 3)},
      {"Join to the longest text", [&] { return JoinTexts(kLongest, ""); }, kLongest},
      {"Join past the longest text", [&] { return JoinTexts(kLongest, "B"); }, "", 5},
  };
  for (const TextCase& c : cases) {
    Text got;
    const int error = ErrorOnFreshStart(fake, console, [&] { got = c.op(); });
    EXPECT_EQ(error, c.error) << c.what;
    // After an expected error got holds no result, so only the number counts.
    if (c.error == 0) {
      EXPECT_EQ(got, c.result) << c.what;
    }
  }
}

TEST_F(TextsTest, ComparesBytesAsUnsignedThenByLength) {
  // 0xFE as a signed char would be -2 and sort below "A"; as a byte it is 254 and sorts above 65.
  const struct {
    Text a, b;
    Order order;
  } cases[] = {
      {"AB", "ABC", Order::kLess},    {"ABC", "ABC", Order::kEqual},
      {"\xFE", "A", Order::kGreater}, {"B", "AB", Order::kGreater},
      {"", "", Order::kEqual},        {Text("A\0", 2), "A", Order::kGreater},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareTexts(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST_F(TextsTest, LengthCountsEveryByte) {
  EXPECT_EQ(TextLength(Text("A\0B", 3)), 3);
  EXPECT_EQ(TextLength(kLongest), 32767);
}

TEST_F(TextsTest, NumberTextHasSignPositionAndNoTrailingBlank) {
  EXPECT_EQ(NumberToText(25.0f), " 25");
  EXPECT_EQ(NumberToText(-2.5f), "-2.5");
}

}  // namespace
}  // namespace vormak
