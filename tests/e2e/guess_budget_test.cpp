// Ten locks of one account, started as the gate starts them (the record of
// turns named in their environment, the account unprivileged), all fed code
// keys at once: together they take one code key a turn, every key is taken,
// and a right code typed into one of them among the wrong ones still grants.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

constexpr int kLocks = 10;
constexpr int kWrongKeys = 40;  // each lock's
constexpr int64_t kTurnMs = 20;
constexpr uid_t kNobody = 65534;

int64_t BootNs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The record's next free turn on the boot clock; 0 while it is empty.
int64_t NextTurn(const std::string& record) {
  std::ifstream in(record);
  std::string boot;
  int64_t next = 0;
  in >> boot >> next;
  return next;
}

TEST(GuessBudget, TenLocksOfOneAccountTakeOneCodeKeyATurn) {
  // Run as root, the locks run as nobody, so that the record is another
  // account's file as it is under the gate.
  const bool root = geteuid() == 0;
  const uid_t uid = root ? kNobody : geteuid();
  const gid_t gid = root ? kNobody : getegid();
  TempFolder dir, budget;
  ASSERT_TRUE(dir.Write("NMS.DEF", AccessList("Budget Site", "0", {"GUEST;1234"})));
  const std::string record = budget.path() + "/account";
  ASSERT_TRUE(budget.Write("account", ""));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir.path() + "/NMS.DEF").c_str(), 0644), 0);
  ASSERT_EQ(chmod(budget.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(record.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(record.c_str(), 0600), 0);

  SessionOptions options{.dir = dir.path(),
                         .env = {"VORMAK_BUDGET=" + record,
                                 "VORMAK_GUESS_MS=" + std::to_string(kTurnMs), "VORMAK_PASS_MS"}};
  if (root)
    options.args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                    "--regid=" + std::to_string(kNobody), "--clear-groups", VORMAK_BINARY};
  std::vector<std::unique_ptr<TerminalSession>> locks;
  for (int i = 0; i < kLocks; ++i) {
    locks.push_back(std::make_unique<TerminalSession>());
    ASSERT_TRUE(locks.back()->Start(options));
  }
  for (auto& lock : locks) ASSERT_TRUE(lock->WaitForText("Budget Site", kStartLimit));
  for (auto& lock : locks) lock->Send("GUEST");
  for (auto& lock : locks) ASSERT_TRUE(lock->WaitForText(kCodePrompt, kStartLimit));

  const int64_t next_before = NextTurn(record);
  const int64_t sent_ns = BootNs();
  const std::string wrong(kWrongKeys, '9');
  for (int i = 0; i < kLocks; ++i) locks[i]->Send(i == 0 ? wrong + "1234" : wrong);
  const int keys = kLocks * kWrongKeys + 4;

  // Until every key is taken: the record stands still, the grant is shown.
  int64_t next = next_before, changed_ns = sent_ns, granted_ns = -1;
  while (BootNs() - changed_ns < 500'000'000 || granted_ns < 0) {
    ASSERT_LT(BootNs() - sent_ns, 60'000'000'000) << "the keys were not all taken";
    for (auto& lock : locks) lock->Pump(milliseconds{2});
    if (granted_ns < 0 && locks[0]->ScreenContains("Access granted to GUEST"))
      granted_ns = BootNs();
    if (const int64_t now_next = NextTurn(record); now_next != next) {
      next = now_next;
      changed_ns = BootNs();
    }
  }
  const auto end = locks[0]->WaitExit(kEndLimit);
  ASSERT_TRUE(end && end->exited);
  EXPECT_EQ(end->code, 0);

  // Every key took a turn of its own; the first went at once.
  const double turns = double(next - std::max(next_before, sent_ns)) / double(kTurnMs * 1'000'000);
  EXPECT_GE(turns, keys - 0.5);
  EXPECT_LE(turns, keys * 1.1);
  // Taken at their turns: one a turn over the time they took together (the
  // locks alone would take 50 keys a second each).
  const double seconds = double(changed_ns - sent_ns) / 1e9;
  const double rate = keys / seconds;
  std::printf("%d locks took %d code keys in %.2f s: %.1f keys a second\n", kLocks, keys, seconds,
              rate);
  EXPECT_LE(rate, 1000.0 / kTurnMs * 1.05);
  EXPECT_GE(rate, 1000.0 / kTurnMs * 0.6);
  // The right code came last of the first lock's keys, behind the others'.
  EXPECT_GT(granted_ns - sent_ns, keys / 2 * kTurnMs * 1'000'000);
}

}  // namespace
}  // namespace vormak::e2e
