// The world of the gate's login tests, laid out anew by each test program
// and removed at its end: a throwaway unprivileged account whose login shell
// is a copy of the test build of the gate, all under one root-owned folder
// fixed at build time (the test gate reads its settings there):
//
//   gate.conf        the settings, root:root 0644
//   bin/             the gate (vormak-shell), the lock (vormak), stand-ins,
//                    a tracer
//   site/lock/       NMS.DEF root:<account> 0640, system.use 0660
//   home/            the account's, with a ~/.profile that leaves a mark
//   home/kit/        an attacker's kit: the intruder library, a fake env
//                    and vormak, an ALSA configuration naming the library
//   ssh/             sshd's configuration, host key and log; the client key
//
// On request an sshd listens on two ports of 127.0.0.1, key login only, on
// Debian's PAM: one with the deployment guide's settings for the gated
// group (ForceCommand the gate, no forwarding, one session, no ~/.ssh/rc),
// the other with sshd's defaults, where the gate stands alone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vormak::gate_test {

inline constexpr char kAccount[] = "vormakgate";
inline constexpr char kSiteLine[] = "Gate Test Site";
// The test gate's own group (its build names it).
inline constexpr char kLockGroup[] = GATE_TEST_GROUP;

// A file read whole (empty when it cannot be read), and a path with its
// links resolved (as given when it cannot be).
std::string ReadAll(const std::string& path);
std::string Real(const std::string& path);

// A process as /proc shows it: the test world's cleanup looks for the
// account's, the benchmarks for the programs a login started.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t uid = 0;
  bool zombie = false;
  std::string exe;
};
std::vector<ProcessInfo> Processes();

class GateWorld {
 public:
  // Lays the world out; false with *why when it cannot be (not root, no
  // useradd...).
  bool Create(std::string* why);
  void Destroy();

  std::string Path(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  const std::string& root() const { return root_; }
  std::string gate() const { return Path("bin/vormak-shell"); }
  std::string folder() const { return Path("site/lock"); }
  std::string home() const { return Path("home"); }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  gid_t lock_gid() const { return lock_gid_; }

  // The default settings, each "key = value" of extra replacing the line of
  // its key or, for allow and new keys, added.
  void WriteSettings(const std::vector<std::string>& extra = {}) const;
  // The folder, the home and the settings as a fresh login finds them.
  void Reset() const;

  // An ALSA configuration that loads the kit's intruder library.
  std::string IntruderAlsaConfig() const;

  // A shell of the account was reached: ~/.profile left its mark, or a
  // bash runs as the account.
  bool ShellReached() const;
  // The intruder library or a fake program of the kit ran.
  bool IntruderRan() const;
  // The lock (bin/vormak) running as the account, 0 when none.
  pid_t LockPid() const;
  // The gate running as the account, 0 when none.
  pid_t GatePid() const;
  // Ends every process of the account and waits until they are gone.
  void EndAccountProcesses() const;
  // Waits until no process of the account runs (zombies aside): the login
  // is over, and nothing can still start a shell. False at the limit.
  bool WaitUntilNoAccountProcess(std::chrono::milliseconds limit) const;

  // sshd on a free port of 127.0.0.1.
  bool StartSshd(std::string* why);
  void StopSshd();
  bool SshdRunning() const { return sshd_pid_ > 0; }
  // ssh, scp and sftp command lines for the account at this sshd.
  enum class Sshd { kGuide, kDefaults };
  std::vector<std::string> Ssh(const std::vector<std::string>& rest,
                               Sshd sshd = Sshd::kGuide) const;
  std::vector<std::string> Scp(const std::vector<std::string>& rest,
                               Sshd sshd = Sshd::kGuide) const;
  std::vector<std::string> Sftp(const std::vector<std::string>& rest,
                                Sshd sshd = Sshd::kGuide) const;
  std::string Target() const { return std::string(kAccount) + "@127.0.0.1"; }

 private:
  std::vector<std::string> ClientOptions(const char* port_flag, Sshd sshd) const;

  std::string root_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  gid_t lock_gid_ = 0;
  bool created_account_ = false;
  int guide_port_ = 0;
  int defaults_port_ = 0;
  pid_t sshd_pid_ = 0;
};

// The one world of this test program.
GateWorld& World();

// Runs a command to its end: its exit code, or -1 when it did not exit.
int Run(const std::vector<std::string>& args, std::string* output = nullptr);

// Writes a file whole with this mode and owner.
void WriteFile(const std::string& path, std::string_view content, mode_t mode, uid_t uid = 0,
               gid_t gid = 0);
bool Exists(const std::string& path);

// The NAME=value entries of a process's environment, empty when gone.
std::vector<std::string> EnvironmentOf(pid_t pid);

}  // namespace vormak::gate_test
