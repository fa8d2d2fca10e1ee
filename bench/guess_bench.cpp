// The code keys one account's locks take together under a guess budget.
//
//   guess_bench <n> [keys]
//       n real locks (sound off) on pseudo-terminals of their own, drained
//       through epoll, sharing one record of turns (VORMAK_BUDGET, 20 ms
//       turns) as the gate starts them. After the name, every lock is sent
//       its share of `keys` code keys (default 1,000; at least 10 a lock)
//       at once; the keys are all taken when the record stands still. The
//       rate is the keys over the time from sending them to the last one's
//       turn.
//       Then the time a code takes to find at that rate: a 4-digit code
//       (10^4 values) and an 8-character one of letters and digits (36^8),
//       tried by a de Bruijn stream of keys, in the worst case and on
//       average (half).
//
// Every figure is one "key value" line on standard output. The record is
// the running account's own, in a folder of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_fleet.h"

namespace vormak::bench {
namespace {

constexpr int kTurnMs = 20;
constexpr const char* kSiteLine = "Budget Site";
constexpr const char* kCodePrompt = "Access Code";

int64_t BootNs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return int64_t{ts.tv_sec} * kNs + ts.tv_nsec;
}

int64_t NextTurn(const std::string& record) {
  std::ifstream in(record);
  std::string boot;
  int64_t next = 0;
  in >> boot >> next;
  return next;
}

struct Lock {
  pid_t pid = -1;
  int master = -1;
  std::string tail;
  bool started = false;
  bool prompted = false;
};

class Fleet {
 public:
  Fleet(int n, const std::string& root, const std::string& record) : locks_(size_t(n)) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    std::ofstream(root + "/NMS.DEF") << kSiteLine << "\r\n0\r\nGUEST;1234\r\n";
    for (int i = 0; i < n; ++i) Spawn(locks_[size_t(i)], i, root, record);
  }
  ~Fleet() {
    for (Lock& lock : locks_)
      if (lock.pid > 0) kill(lock.pid, SIGKILL);
    for (Lock& lock : locks_)
      if (lock.pid > 0) waitpid(lock.pid, nullptr, 0);
    for (Lock& lock : locks_) close(lock.master);
  }
  std::vector<Lock>& locks() { return locks_; }

  void Drain(int timeout_ms) {
    DrainReady(epoll_, timeout_ms, locks_, [](Lock& lock, const char* bytes, size_t got) {
      lock.tail.append(bytes, got);
      if (lock.tail.find(kSiteLine) != std::string::npos) lock.started = true;
      if (lock.tail.find(kCodePrompt) != std::string::npos) lock.prompted = true;
      if (lock.tail.size() > 64) lock.tail.erase(0, lock.tail.size() - 64);
    });
  }
  bool All(bool Lock::*flag) const {
    return std::all_of(locks_.begin(), locks_.end(), [flag](const Lock& l) { return l.*flag; });
  }

 private:
  void Spawn(Lock& lock, int index, const std::string& root, const std::string& record) {
    lock.pid = SpawnOnPty(epoll_, uint32_t(index), lock.master, [&] {
      if (chdir(root.c_str()) != 0) return;
      setenv("TERM", "xterm-256color", 1);
      setenv("VORMAK_SOUND", "off", 1);
      setenv("VORMAK_BUDGET", record.c_str(), 1);
      setenv("VORMAK_GUESS_MS", std::to_string(kTurnMs).c_str(), 1);
      unsetenv("VORMAK_PASS_MS");
      unsetenv("VORMAK_LAZY");
      execl(VORMAK_BINARY, "vormak", static_cast<char*>(nullptr));
    });
  }

  int epoll_ = -1;
  std::vector<Lock> locks_;
};

int Measure(int n, int keys_wanted) {
  RaiseFileLimit();
  const std::string root =
      std::filesystem::temp_directory_path() / ("vormak-guess-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const std::string record = root + "/record";
  close(open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  chmod(record.c_str(), 0600);
  const std::string p = "guess_" + std::to_string(n);
  int rc = 0;
  {
    Fleet fleet(n, root, record);
    auto& locks = fleet.locks();
    if (!DrainUntil(
            fleet, [&] { return fleet.All(&Lock::started); }, 120)) {
      std::fprintf(stderr, "guess_bench: not every lock showed its start-up screen\n");
      return 1;
    }
    for (Lock& lock : locks)
      if (write(lock.master, "GUEST", 5) != 5) return 1;
    if (!DrainUntil(
            fleet, [&] { return fleet.All(&Lock::prompted); }, 60)) {
      std::fprintf(stderr, "guess_bench: not every lock took its name\n");
      return 1;
    }
    DrainUntil(
        fleet, [] { return false; }, 0.5);
    const int each = std::max(10, keys_wanted / n);
    const std::string keys(size_t(each), '9');
    const int64_t next_before = NextTurn(record);
    const int64_t sent = BootNs();
    for (Lock& lock : locks)
      if (write(lock.master, keys.data(), keys.size()) != ssize_t(keys.size())) return 1;
    int64_t next = next_before, changed = sent;
    while (BootNs() - changed < kNs / 2) {
      fleet.Drain(10);
      if (const int64_t now_next = NextTurn(record); now_next != next) {
        next = now_next;
        changed = BootNs();
      }
    }
    const double total = double(each) * n;
    // The last key's turn began one turn before the record's next.
    const double seconds = double(next - kTurnMs * 1'000'000 - sent) / kNs;
    const double turns = double(next - std::max(next_before, sent)) / (kTurnMs * 1e6);
    // The turns between the first key's and the last's.
    const double rate = (total - 1) / seconds;
    Print(p + "_locks", n);
    Print(p + "_keys", total);
    Print(p + "_turns_reserved", turns);
    Print(p + "_seconds", seconds);
    Print(p + "_keys_per_second", rate);
    // A de Bruijn stream tries a code with every key, but for the key
    // buffer: its 51st character empties it, so 51 keys try 51 - L codes.
    const double four_digits = std::pow(10.0, 4) * 51 / 47;
    const double eight_chars = std::pow(36.0, 8) * 51 / 43;
    Print(p + "_4_digit_worst_seconds", four_digits / rate);
    Print(p + "_4_digit_mean_seconds", four_digits / 2 / rate);
    Print(p + "_8_char_worst_years", eight_chars / rate / (365.25 * 86400));
    Print(p + "_8_char_mean_years", eight_chars / 2 / rate / (365.25 * 86400));
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}

}  // namespace
}  // namespace vormak::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: guess_bench <n> [keys]\n");
    return 2;
  }
  return vormak::bench::Measure(std::atoi(argv[1]), argc > 2 ? std::atoi(argv[2]) : 1000);
}
