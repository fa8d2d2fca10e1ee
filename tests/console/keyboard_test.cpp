/*
 * Types keys on the fake machine, or gives it redirected bytes, and compares what GetPendingKey
 * returns poll by poll. A plain key comes back as its character, an extended key as a NUL followed
 * by its scan code, and a dropped key as an empty text. Redirection and the memory bytes that
 * describe the keyboard are set before StartProgram, and polling follows it. Table-driven tests
 * build a new machine for each row, so no key is left over from the row before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/context.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "platform/fake/fake_host.h"

namespace vormak {
namespace {

using platform::MakeKeyWord;

// Built from a list of two characters because a string literal would end at the leading NUL. The
// cast is needed since narrowing is not allowed inside braces.
Text Extended(uint8_t scan) { return Text{'\0', static_cast<char>(scan)}; }

TEST(GetPendingKeyTest, KeysBecomeOneOrTwoCharacterTexts) {
  const struct {
    const char* name;
    std::vector<platform::KeyWord> typed;
    // One entry for each poll, in order. A dropped key uses up a poll, so Alt+Enter gives an empty
    // text before "b". Ctrl+Break does not: two of them followed by "c" give "c" on the first
    // poll.
    std::vector<Text> polls;
  } cases[] = {
      {"nothing typed", {}, {""}},
      {"a letter", {MakeKeyWord('a', 0x1E)}, {"a", ""}},
      {"Enter, Backspace, Ctrl+C",
       {MakeKeyWord(13, 0x1C), MakeKeyWord(8, 0x0E), MakeKeyWord(3, 0x2E)},
       {"\r", "\b", "\x03", ""}},
      {"F1", {MakeKeyWord(0, 0x3B)}, {Extended(0x3B), ""}},
      {"Up", {MakeKeyWord(0, 0x48)}, {Extended(0x48)}},
      {"Alt+Enter is dropped, the key behind it waits",
       {MakeKeyWord(0, 0x1C), MakeKeyWord('b', 0x30)},
       {"", "b", ""}},
      {"Ctrl+Break is looked past at once", {0x0000, 0x0000, MakeKeyWord('c', 0x2E)}, {"c", ""}},
      {"Ctrl+Break alone", {0x0000}, {""}},
      {"FDh is dropped", {MakeKeyWord(0xFD, 0), MakeKeyWord('d', 0x20)}, {"", "d"}},
      {"other high characters pass",
       {MakeKeyWord(0xE1, 0), MakeKeyWord(0xFE, 0)},
       {"\xE1", "\xFE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeHost fake;
    Console console(fake);
    StartProgram(console);
    for (auto key : c.typed) fake.PressKey(key);
    for (const Text& expected : c.polls) EXPECT_EQ(GetPendingKey(console), expected);
  }
}

// E0h and F0h mark the grey keys only where the BIOS tells of a 101-key
// keyboard (bit 4 at 0040:0096, on model FEh or FCh and below); elsewhere
// they are alpha and the identity sign, typed into names and codes.
TEST(GetPendingKeyTest, E0hAndF0hAreExtendedOnlyOnA101KeyKeyboard) {
  const struct {
    const char* name;
    // The row with flags EFh sets all bits except bit 4 (10h), so a check for any non-zero flag
    // would wrongly take that keyboard for a 101-key one. Models FDh and FFh have the bit set and
    // must still be treated as without it.
    uint8_t flags, model;
    platform::KeyWord typed;
    Text polled;
  } cases[] = {
      {"101-key: grey Up after E0h", 0x10, 0xFC, MakeKeyWord(0xE0, 0x48), Extended(0x48)},
      {"101-key: grey Del after E0h", 0x10, 0xFC, MakeKeyWord(0xE0, 0x53), Extended(0x53)},
      {"101-key: F0h marks F2", 0x10, 0xFE, MakeKeyWord(0xF0, 0x3C), Extended(0x3C)},
      {"101-key: E0h alone is dropped", 0x10, 0xF8, MakeKeyWord(0xE0, 0x00), ""},
      {"84-key: alpha", 0x00, 0xFC, MakeKeyWord(0xE0, 0x00), "\xE0"},
      {"84-key: the identity sign", 0x00, 0xFC, MakeKeyWord(0xF0, 0x00), "\xF0"},
      {"84-key: E0h with a scan code", 0xEF, 0xFC, MakeKeyWord(0xE0, 0x48), "\xE0"},
      {"model FDh keeps no flags", 0x10, 0xFD, MakeKeyWord(0xE0, 0x48), "\xE0"},
      {"model FFh keeps no flags", 0x10, 0xFF, MakeKeyWord(0xF0, 0x3C), "\xF0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeHost fake;
    Console console(fake);
    // Both bytes are in place before the program starts, so the result does not depend on when
    // they are read.
    fake.SetMemoryByte(0x0040, 0x0096, c.flags);
    fake.SetMemoryByte(0xF000, 0xFFFE, c.model);
    StartProgram(console);
    fake.PressKey(c.typed);
    EXPECT_EQ(GetPendingKey(console), c.polled);
  }
}

// Many rows sit on either side of a limit: 19h is reported and 1Ah is not, 26h and 27h, 32h and
// 33h, 44h and 45h, 8Ch and 8Dh. Moving such a limit by one makes a row fail.
TEST(GetPendingKeyTest, OnlyListedExtendedKeysAreReported) {
  const struct {
    uint8_t scan;
    bool reported;
  } cases[] = {
      {0x01, false}, {0x03, true},  {0x0E, false}, {0x0F, true},  {0x10, true},  {0x19, true},
      {0x1A, false}, {0x1C, false}, {0x1D, false}, {0x1E, true},  {0x26, true},  {0x27, false},
      {0x2B, false}, {0x2C, true},  {0x32, true},  {0x33, false}, {0x3A, false}, {0x44, true},
      {0x45, false}, {0x46, false}, {0x47, true},  {0x4A, false}, {0x4B, true},  {0x4C, false},
      {0x4D, true},  {0x4E, false}, {0x4F, true},  {0x53, true},  {0x54, true},  {0x71, true},
      {0x77, true},  {0x83, true},  {0x84, true},  {0x86, true},  {0x8C, true},  {0x8D, false},
      {0x91, false}, {0xFF, false}, {0x00, false},
  };
  for (const auto& c : cases) {
    platform::FakeHost fake;
    Console console(fake);
    StartProgram(console);
    fake.PressKey(MakeKeyWord(0, c.scan));
    EXPECT_EQ(GetPendingKey(console), c.reported ? Extended(c.scan) : Text())
        << "scan code " << std::hex << int{c.scan};
  }
}

// The key is due after one second. The first poll must come back empty with the clock still at 0,
// since waiting would have moved it. Once the clock has advanced, the same key is delivered.
TEST(GetPendingKeyTest, NeverWaitsForTheKeyboard) {
  platform::FakeHost fake;
  Console console(fake);
  StartProgram(console);
  fake.PressKey(MakeKeyWord('z', 0x2C), 1'000'000'000);
  EXPECT_EQ(GetPendingKey(console), "");
  EXPECT_EQ(fake.MonotonicNs(), 0);
  fake.Advance(1'000'000'000);
  EXPECT_EQ(GetPendingKey(console), "z");
}

TEST(GetPendingKeyTest, RedirectedInputGivesItsBytesThenEndsAsARefusal) {
  platform::FakeHost fake;
  Console console(fake);
  fake.input_is_console = false;
  // The length is given because the text contains a NUL. That byte comes back as one character,
  // not as the start of an extended key, and FDh passes although the keyboard path drops it.
  fake.input_bytes = std::string("x\0\xFD", 3);
  StartProgram(console);
  fake.PressKey(MakeKeyWord('k', 0x25));  // the keyboard is not read
  EXPECT_EQ(GetPendingKey(console), "x");
  EXPECT_EQ(GetPendingKey(console), std::string(1, '\0'));
  EXPECT_EQ(GetPendingKey(console), "\xFD");
  try {
    GetPendingKey(console);
    // Reached only when the fourth poll returns instead of ending the program.
    FAIL() << "the end of the input must end the program";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, kExitRefused);
  }
  // The scripted key is still in the queue, which proves that neither the polls nor the ending
  // took it.
  EXPECT_EQ(fake.keys_waiting(), 1u);
}

}  // namespace
}  // namespace vormak
