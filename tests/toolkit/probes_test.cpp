#include "toolkit/probes.h"

#include <gtest/gtest.h>

#include "console/frame.h"
#include "support/lock_run.h"
#include "toolkit/case.h"

namespace vormak {
namespace {

class ProbesTest : public ::testing::Test {
 protected:
  void SetUp() override { StartProgram(console_); }
  testing::TempFolder dir_;
  platform::FakeHost fake_{dir_.path()};
  Console console_{fake_};
};

TEST_F(ProbesTest, SystemInfoSplitsTheEquipmentWord) {
  // Two serial ports, one parallel port, a game adapter, and noise in the
  // bits that are not used.
  fake_.equipment_word = (2 << 9) | (1 << 12) | (1 << 14) | 0x2000 | 0x00FF;
  fake_.memory_kb = 640;
  int16_t kb = 0, parallel = 0, serial = 0, game = 0;
  GetSystemInfo(fake_, kb, parallel, serial, game);
  EXPECT_EQ(kb, 640);
  EXPECT_EQ(serial, 2);
  EXPECT_EQ(parallel, 1);
  EXPECT_EQ(game, 1);

  fake_.equipment_word = 0xFFFF;
  GetSystemInfo(fake_, kb, parallel, serial, game);
  EXPECT_EQ(serial, 7);
  EXPECT_EQ(parallel, 3);
  EXPECT_EQ(game, 1);
}

TEST_F(ProbesTest, DosVersionZeroMeansOnePointZero) {
  int16_t major = 9, minor = 9;
  for (auto [al, ah, want_major, want_minor] : {std::tuple{5, 0, 5, 0},
                                                {3, 30, 3, 30},
                                                {6, 22, 6, 22},
                                                {0, 77, 1, 0},
                                                {255, 255, 255, 255}}) {
    fake_.dos_version = {static_cast<uint8_t>(al), static_cast<uint8_t>(ah)};
    GetDosVersion(fake_, major, minor);
    EXPECT_EQ(major, want_major);
    EXPECT_EQ(minor, want_minor);
  }
}

TEST_F(ProbesTest, EmsPagesOnlyFromANamedManagerWithGoodStatus) {
  int16_t total = 9, free_pages = 9;
  GetEmsPages(fake_, total, free_pages);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(free_pages, 0);

  const std::string name = "EMMXXXX0";
  std::copy(name.begin(), name.end(), fake_.ems.device_name.begin());
  fake_.ems.total_pages = 256;
  fake_.ems.unallocated_pages = 100;
  GetEmsPages(fake_, total, free_pages);
  EXPECT_EQ(total, 256);
  EXPECT_EQ(free_pages, 100);

  fake_.ems.status = 0x80;
  GetEmsPages(fake_, total, free_pages);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(free_pages, 0);

  fake_.ems.status = 0;
  fake_.ems.device_name[7] = 'o';  // case counts
  GetEmsPages(fake_, total, free_pages);
  EXPECT_EQ(total, 0);
}

TEST_F(ProbesTest, FileExistsReadsTheNameUpToItsZeroByte) {
  dir_.Write("NMS.DEF", "x");
  int16_t result = 5;
  FileExists(console_, std::string("nms.def\0junk", 12), result);
  EXPECT_EQ(result, -1);
  FileExists(console_, std::string("idle.exe\0", 9), result);
  EXPECT_EQ(result, 0);
}

TEST(CaseTest, OnlyUnaccentedLettersChange) {
  // The signs {`@[ are the direct neighbours of a-z and A-Z, so a range one too wide would change
  // them. The letter after the zero byte shows that conversion goes by length.
  Text t = "nms.def \x81\x82\x9A az AZ {`@[ 09";
  t.push_back('\0');
  t.push_back('a');
  UpperCaseInPlace(t);
  EXPECT_EQ(t, std::string("NMS.DEF \x81\x82\x9A AZ AZ {`@[ 09\0A", 27));
  LowerCaseInPlace(t);
  EXPECT_EQ(t, std::string("nms.def \x81\x82\x9A az az {`@[ 09\0a", 27));
  Text empty;
  UpperCaseInPlace(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace vormak
