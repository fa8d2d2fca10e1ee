#include "shared/guess_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace vormak::shared {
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
        // Further ahead than any queue of logins can be: damaged, begun again.
        ReserveCase{"FarAhead", kSame + "900000000000000\n", 5'000'000'000, 5'000'000'000},
        ReserveCase{"NotANumber", kSame + "12x4\n", 5'000'000'000, 5'000'000'000},
        ReserveCase{"Torn", kSame + "5060000000", 5'000'000'000, 5'000'000'000}),
    [](const ::testing::TestParamInfo<ReserveCase>& row) { return row.param.name; });

class RecordFile : public ::testing::Test {
 protected:
  int Open(int flags = O_RDWR) {
    const std::string path = folder_ / "record";
    std::ofstream(path, std::ios::app).close();
    return open(path.c_str(), flags | O_CLOEXEC);
  }
  testing::TempFolder folder_{"vormak-budget"};
};

TEST_F(RecordFile, LoginsTogetherTakeOneSlotAnInterval) {
  const int first = Open(), second = Open();
  const std::string boot = ReadBootId();
  ASSERT_FALSE(boot.empty());
  // An interval no loaded machine takes between two reservations, so that
  // each one queues behind the one before instead of finding its slot past.
  constexpr int64_t kQueuedInterval = 10'000'000'000;
  const Turn a = ReserveTurn(first, boot, kQueuedInterval);
  const Turn b = ReserveTurn(second, boot, kQueuedInterval);
  const Turn c = ReserveTurn(first, boot, kQueuedInterval);
  ASSERT_TRUE(a.monotonic_ns && b.monotonic_ns && c.monotonic_ns) << a.failure << b.failure;
  // The boot clock's slots told on the monotonic clock: the same up to the
  // moment between reading the two clocks, which are read one after the
  // other.
  EXPECT_LT(std::abs(*b.monotonic_ns - *a.monotonic_ns - kQueuedInterval), 1'000'000);
  EXPECT_LT(std::abs(*c.monotonic_ns - *b.monotonic_ns - kQueuedInterval), 1'000'000);
  close(first);
  close(second);
}

// Every way a record can fail refuses the turn, with a reason: a budget
// never fails open.
TEST_F(RecordFile, AFailingRecordRefusesTheTurn) {
  const std::string boot = ReadBootId();
  // Held by another process past the bound (the account freezing its own
  // logins, once): refused after the bound, not waited for without end.
  {
    const int held = Open(), mine = Open();
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Turn t = ReserveTurn(mine, boot, kInterval);
    EXPECT_FALSE(t.monotonic_ns);
    EXPECT_NE(t.failure.find("held by another process"), std::string::npos) << t.failure;
    close(held);
    close(mine);
  }
  // Cannot be written (opened for reading only).
  {
    const int fd = Open(O_RDONLY);
    const Turn t = ReserveTurn(fd, boot, kInterval);
    EXPECT_FALSE(t.monotonic_ns);
    EXPECT_NE(t.failure.find("cannot be written"), std::string::npos) << t.failure;
    close(fd);
  }
  // No boot id: the record's times would mean nothing.
  {
    const int fd = Open();
    EXPECT_FALSE(ReserveTurn(fd, "", kInterval).monotonic_ns);
    close(fd);
  }
  // A file size limit of 0 (ulimit -f 0): the write fails with EFBIG.
  {
    const int fd = Open();
    ASSERT_EQ(ftruncate(fd, 0), 0);
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit none{0, 0};
      setrlimit(RLIMIT_FSIZE, &none);
      const Turn t = ReserveTurn(fd, boot, kInterval);
      _exit(!t.monotonic_ns && t.failure.find("File too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fd);
  }
}

}  // namespace
}  // namespace vormak::shared
