#include "platform/posix/guess_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace vormak::platform {
namespace {

constexpr std::string_view kBoot = "0b3c1f62-5d0e-4a5a-9d43-3c8f6a4e2b11";
constexpr int64_t kInterval = 20'000'000;

struct ReserveCase {
  const char* name;
  std::string record;
  int64_t now_ns;
  int64_t slot_ns;  // expected
};

class ReserveInRecordTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveInRecordTest, SlotAndNextRecord) {
  const ReserveCase& c = GetParam();
  int64_t slot = -1;
  const std::string next = ReserveInRecord(c.record, kBoot, c.now_ns, kInterval, &slot);
  EXPECT_EQ(slot, c.slot_ns);
  EXPECT_EQ(next, std::string(kBoot) + " " + std::to_string(c.slot_ns + kInterval) + "\n");
}

const std::string kSame = std::string(kBoot) + " ";
INSTANTIATE_TEST_SUITE_P(
    Records, ReserveInRecordTest,
    ::testing::Values(
        ReserveCase{"Empty", "", 5'000'000'000, 5'000'000'000},
        // A queue ahead of now: served after it, in order.
        ReserveCase{"QueueAhead", kSame + "5060000000\n", 5'000'000'000, 5'060'000'000},
        // An idle budget: the key is taken at once.
        ReserveCase{"SlotPassed", kSame + "4000000000\n", 5'000'000'000, 5'000'000'000},
        // Another boot's times mean nothing now, however far ahead they were.
        ReserveCase{"OtherBoot", "ffffffff-5d0e-4a5a-9d43-3c8f6a4e2b11 9000000000000\n",
                    5'000'000'000, 5'000'000'000},
        // Further ahead than any queue of locks can be: damaged, begun again.
        ReserveCase{"FarAhead", kSame + "900000000000000\n", 5'000'000'000, 5'000'000'000},
        ReserveCase{"NotANumber", kSame + "12x4\n", 5'000'000'000, 5'000'000'000},
        ReserveCase{"Torn", kSame + "5060000000", 5'000'000'000, 5'000'000'000}),
    [](const ::testing::TestParamInfo<ReserveCase>& row) { return row.param.name; });

class GuessRecordFile : public ::testing::Test {
 protected:
  std::string MakeRecord(mode_t mode) {
    const std::string path = folder_ / "budget";
    std::ofstream(path).close();
    chmod(path.c_str(), mode);
    return path;
  }
  testing::TempFolder folder_{"vormak-budget"};
};

TEST_F(GuessRecordFile, LocksTogetherTakeOneSlotAnInterval) {
  const std::string path = MakeRecord(0600);
  GuessRecord first(path, kInterval), second(path, kInterval);
  ASSERT_FALSE(first.Failed());
  const auto a = first.ReserveSlot();
  const auto b = second.ReserveSlot();
  const auto c = first.ReserveSlot();
  ASSERT_TRUE(a && b && c);
  // The boot clock's slots told on the monotonic clock: the same up to the
  // moment between reading the two clocks.
  EXPECT_LT(std::abs(*b - *a - kInterval), 1'000'000);
  EXPECT_LT(std::abs(*c - *b - kInterval), 1'000'000);
}

TEST_F(GuessRecordFile, RefusesARecordOthersCanReadOrALink) {
  EXPECT_TRUE(GuessRecord(MakeRecord(0640), kInterval).Failed());
  const std::string link = folder_ / "link";
  ASSERT_EQ(symlink(MakeRecord(0600).c_str(), link.c_str()), 0);
  EXPECT_TRUE(GuessRecord(link, kInterval).Failed());
  EXPECT_TRUE(GuessRecord(folder_ / "missing", kInterval).Failed());
  EXPECT_FALSE(GuessRecord(folder_ / "missing", kInterval).ReserveSlot());
}

}  // namespace
}  // namespace vormak::platform
