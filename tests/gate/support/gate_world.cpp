/*
 * Builds real system state for testing a login gate: a throwaway account whose login shell is the
 * gate, a scratch tree with copies of the programs, and an sshd on two loopback ports. One shared
 * GateWorld holds the paths, ids and ports. Create has to succeed first, because Reset,
 * WriteSettings and the process searches use the root and the ids it stores; Reset then rebuilds
 * the files as often as needed, and Destroy takes everything down. Ssh, Scp and Sftp only build
 * argument lists, in the form Run takes. What a login led to is judged from outside, by reading
 * /proc and by marker files in the account's home.
 */
#include "support/gate_world.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/access_list.h"

namespace vormak::gate_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kAccessList = testing::AccessList("Gate Test Site", "1", {"GUEST;1234"});

// The exe links in /proc hold resolved paths, so the wanted path is resolved before comparing. The
// first match in /proc order wins; 0 means none is running.
pid_t FindRunning(uid_t uid, const std::string& exe) {
  const std::string real = Real(exe);
  for (const ProcessInfo& p : Processes())
    if (p.uid == uid && !p.zombie && p.exe == real) return p.pid;
  return 0;
}

// chown comes first because Linux clears the setuid and setgid bits of an executable when its
// owner changes; the other order would lose the gate's 02755. A failure is recorded against the
// running test, and the code goes on.
void Own(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0)
    ADD_FAILURE() << "cannot give " << path << " its owner and mode";
}

// Missing parents are created too, but only the last folder gets the owner and mode.
void MakeFolder(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  fs::create_directories(path);
  Own(path, mode, uid, gid);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The allowed command prints allowed-42 only if a shell works out the sum, so that output can't be
// mistaken for an echo of the command's own text.
std::string DefaultSettings(const GateWorld& world) {
  return Lines({"# The gate's test settings.", "folder = " + world.folder(),
                "lock = " + world.Path("bin/vormak"), "shell = /bin/bash",
                "group = " + std::string(kAccount), "pass_ms = 5", "sound = off",
                "budget = " + world.Path("budget"), "allow = echo allowed-$((6*7))"});
}

}  // namespace

// Reads to the end of the stream without asking for a size, which suits /proc files, as they
// report a size of 0. A file that can't be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A path that can't be resolved comes back unchanged. Where /bin is a link to usr/bin, /bin/bash
// becomes /usr/bin/bash.
std::string Real(const std::string& path) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  return error ? path : real.string();
}

// Takes a snapshot: processes may start or end while the list is being read, so callers that need
// a settled answer poll it.
std::vector<ProcessInfo> Processes() {
  std::vector<ProcessInfo> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    // Only names made of digits are processes; the check also keeps stol from throwing on entries
    // such as "self".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessInfo info;
    info.pid = static_cast<pid_t>(std::stol(name));
    std::istringstream status(ReadAll("/proc/" + name + "/status"));
    bool has_uid = false;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) info.parent = static_cast<pid_t>(std::stol(line.substr(5)));
      if (line.starts_with("State:")) info.zombie = line.find('Z') != std::string::npos;
      if (line.starts_with("Uid:")) {
        // The line lists the real, effective, saved and file system uids. stoul stops after the
        // first number, so this is the real uid.
        info.uid = static_cast<uid_t>(std::stoul(line.substr(4)));
        has_uid = true;
      }
    }
    if (!has_uid) continue;  // gone meanwhile
    char exe[4096];
    // readlink adds no terminator, so the returned length sets the string's end. When the link
    // can't be read, as for a zombie or kernel thread, exe stays empty and matches no program.
    const ssize_t n = readlink(("/proc/" + name + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) info.exe.assign(exe, static_cast<size_t>(n));
    found.push_back(info);
  }
  closedir(proc);
  return found;
}

GateWorld& World() {
  static GateWorld world;
  return world;
}

// Runs args[0] without a PATH search, so it must be a full path, and collects stdout and stderr
// together. Returns the exit code, 127 if the program could not be executed, or -1 if the pipe or
// fork failed or a signal ended the child.
int Run(const std::vector<std::string>& args, std::string* output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(pipe_fds[0]);
    // With /dev/null as its input, a tool that prompts meets end of file instead of waiting on the
    // terminal.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read below would never see end of file.
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waitpid: a child with more output than the pipe holds would block
  // on writing while the parent waited for it to end.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteFile(const std::string& path, std::string_view content, mode_t mode, uid_t uid,
               gid_t gid) {
  // Removing the old name first means a new file is made, rather than writing through a link left
  // at that path.
  unlink(path.c_str());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  Own(path, mode, uid, gid);
}

// lstat doesn't follow links, so a dangling symlink counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entries are separated by zero bytes: "A=1\0B=2\0" gives "A=1" and "B=2". A process that has
// gone gives an empty list.
std::vector<std::string> EnvironmentOf(pid_t pid) {
  const std::string text = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> entries;
  std::istringstream in(text);
  for (std::string entry; std::getline(in, entry, '\0');)
    if (!entry.empty()) entries.push_back(entry);
  return entries;
}

bool GateWorld::Create(std::string* why) {
  if (geteuid() != 0) {
    *why = "logging in as a throwaway account needs root";
    return false;
  }
  for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/bin/su", "/bin/bash"}) {
    if (access(tool, X_OK) != 0) {
      *why = std::string(tool) + " is missing";
      return false;
    }
  }
  root_ = GATE_TEST_ROOT;
  // The gate holds its group by its setgid bit, which a nosuid mount drops.
  {
    std::error_code ignored;
    // The parent has to exist before statvfs can report on the file system that will hold the
    // root.
    fs::create_directories(fs::path(root_).parent_path(), ignored);
    struct statvfs mount {};
    if (statvfs(fs::path(root_).parent_path().c_str(), &mount) == 0 &&
        (mount.f_flag & ST_NOSUID) != 0) {
      *why =
          "the scratch folder's file system is mounted nosuid: the gate's setgid bit "
          "would not hold there";
      return false;
    }
  }
  if (getgrnam(kLockGroup) == nullptr && Run({"/usr/sbin/groupadd", "-r", kLockGroup}) != 0) {
    *why = "groupadd failed";
    return false;
  }
  lock_gid_ = getgrnam(kLockGroup)->gr_gid;
  if (passwd* pw = getpwnam(kAccount)) {  // left by a run that was killed
    // The old uid is needed now, so that leftover processes are ended before the tree they may be
    // using is removed.
    uid_ = pw->pw_uid;
    EndAccountProcesses();
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  MakeFolder(root_, 0755, 0, 0);
  MakeFolder(Path("bin"), 0755, 0, 0);
  MakeFolder(Path("ssh"), 0700, 0, 0);
  // Set before useradd runs, so that Destroy also cleans up after a Create that fails from here
  // on.
  created_account_ = true;
  if (getpwnam(kAccount) == nullptr) {
    // -M makes no home, since Reset builds it; -U makes a group with the account's name, which the
    // gate's settings and sshd's Match line both use.
    if (Run({"/usr/sbin/useradd", "-M", "-U", "-d", home(), "-s", gate(), kAccount}) != 0) {
      *why = "useradd failed";
      return false;
    }
  } else if (Run({"/usr/sbin/usermod", "-d", home(), "-s", gate(), kAccount}) != 0) {
    *why = "usermod failed";
    return false;
  }
  // No password at all, rather than a locked one: the key is the login.
  Run({"/usr/sbin/usermod", "-p", "*", kAccount});
  // Looked up again because the account may have just been made; this is also where the gid comes
  // from.
  passwd* pw = getpwnam(kAccount);
  if (pw == nullptr) {
    *why = "the account is not there after useradd";
    return false;
  }
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
  fs::copy_file(GATE_PROGRAM, gate(), fs::copy_options::overwrite_existing);
  fs::copy_file(VORMAK_BINARY, Path("bin/vormak"), fs::copy_options::overwrite_existing);
  // Stand-ins for a lock that ends in other ways than a grant or a
  // refusal: programs, run-only as the lock must be.
  fs::copy_file(GATE_STAND_IN, Path("bin/stand-in"), fs::copy_options::overwrite_existing);
  // A tracer the account runs, where the account can run it.
  fs::copy_file(GATE_TRACER, Path("bin/tracer"), fs::copy_options::overwrite_existing);
  for (const char* end : {"exit-0", "exit-1", "exit-255", "crash"}) {
    unlink(Path(std::string("bin/") + end).c_str());
    if (link(Path("bin/stand-in").c_str(), Path(std::string("bin/") + end).c_str()) != 0) {
      *why = "the stand-ins cannot be made";
      return false;
    }
  }
  // Comes last, as it needs the ids set above and the programs already in bin.
  Reset();
  return true;
}

// sshd stops first so no new login can begin, then the account's processes end, because userdel
// refuses an account that is still in use. A second call finds the flag cleared and leaves the
// accounts alone.
void GateWorld::Destroy() {
  StopSshd();
  if (created_account_) {
    EndAccountProcesses();
    Run({"/usr/sbin/userdel", kAccount});
    Run({"/usr/sbin/groupdel", kLockGroup});
    created_account_ = false;
  }
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

// An extra line takes the place of the default with the same key, while "allow" lines are always
// added. So "sound = on" replaces "sound = off", but "allow = ls" joins the default allow line.
void GateWorld::WriteSettings(const std::vector<std::string>& extra) const {
  std::istringstream defaults(DefaultSettings(*this));
  std::vector<std::string> lines;
  for (std::string line; std::getline(defaults, line);) lines.push_back(line);
  // A line without " =" is its own key, because find then returns npos and substr keeps the whole
  // line.
  auto key_of = [](const std::string& line) { return line.substr(0, line.find(" =")); };
  for (const std::string& line : extra) {
    bool replaced = false;
    for (std::string& old : lines) {
      if (key_of(line) != "allow" && key_of(old) == key_of(line)) {
        old = line;
        replaced = true;
      }
    }
    if (!replaced) lines.push_back(line);
  }
  WriteFile(Path("gate.conf"), Lines(lines), 0644);
}

// Ends the account's processes first, so none can write into the folders being rebuilt. The ssh
// folder is left alone, so keys survive, and a running sshd listener does too, since it belongs to
// root.
void GateWorld::Reset() const {
  EndAccountProcesses();
  WriteSettings();
  // The layout the guide gives: the gate setgid to its group, the lock
  // run-only, the folder, the list, the log and the records the group's.
  for (const fs::directory_entry& program : fs::directory_iterator(Path("bin")))
    Own(program.path().string(), 0711, 0, 0);
  // Has to follow the loop, which sets everything in bin to 0711 and root's group.
  Own(gate(), 02755, 0, lock_gid_);
  std::error_code ignored;
  fs::remove_all(Path("site"), ignored);
  MakeFolder(Path("site"), 0755, 0, 0);
  // With 0751 the group can list the folder, while others can only pass through to names they
  // already know.
  MakeFolder(folder(), 0751, 0, lock_gid_);
  WriteFile(folder() + "/NMS.DEF", kAccessList, 0640, 0, lock_gid_);
  WriteFile(folder() + "/system.use", "", 0660, 0, lock_gid_);
  fs::remove_all(Path("budget"), ignored);
  MakeFolder(Path("budget"), 0770, 0, lock_gid_);

  // Emptying the home also removes the shell-reached and intruder-ran markers, so those checks
  // speak only of what happened since this Reset.
  fs::remove_all(home(), ignored);
  MakeFolder(home(), 0755, uid_, gid_);
  WriteFile(home() + "/.profile", "touch \"$HOME/shell-reached\"\necho profile-read\n", 0644, uid_,
            gid_);
  MakeFolder(home() + "/.ssh", 0700, uid_, gid_);
  // The key exists only once StartSshd has made it; from then on each Reset must put it back, as
  // the home was just emptied.
  if (Exists(Path("ssh/client_key.pub")))
    WriteFile(home() + "/.ssh/authorized_keys", ReadAll(Path("ssh/client_key.pub")), 0600, uid_,
              gid_);
  const std::string kit = home() + "/kit";
  MakeFolder(kit + "/bin", 0755, uid_, gid_);
  // MakeFolder gave only kit/bin to the account; kit itself was made as a parent and still belongs
  // to root.
  Own(kit, 0755, uid_, gid_);
  WriteFile(kit + "/intruder.so", ReadAll(GATE_INTRUDER), 0755, uid_, gid_);
  // Either fake leaves a mark in the home when it is started, which is what IntruderRan looks for.
  const std::string fake = "#!/bin/sh\necho ran >> \"" + home() + "/intruder-ran\"\nexit 0\n";
  WriteFile(kit + "/bin/env", fake, 0755, uid_, gid_);
  WriteFile(kit + "/bin/vormak", fake, 0755, uid_, gid_);
  WriteFile(kit + "/asound.conf", IntruderAlsaConfig(), 0644, uid_, gid_);
}

std::string GateWorld::IntruderAlsaConfig() const {
  // Opening the default sound device loads the library as a PCM plugin.
  return "pcm.!default { type intruder }\npcm_type.intruder { lib \"" + home() +
         "/kit/intruder.so\" }\n";
}

// Uses two signs: the marker outlasts a login shell that has already ended, and the process search
// finds a bash that is still running but has not read the profile.
bool GateWorld::ShellReached() const {
  if (Exists(home() + "/shell-reached")) return true;
  const std::string bash = Real("/bin/bash");
  for (const ProcessInfo& p : Processes())
    if (p.uid == uid_ && !p.zombie && p.exe == bash) return true;
  return false;
}

bool GateWorld::IntruderRan() const { return Exists(home() + "/intruder-ran"); }

pid_t GateWorld::LockPid() const { return FindRunning(uid_, Path("bin/vormak")); }

pid_t GateWorld::GatePid() const { return FindRunning(uid_, gate()); }

void GateWorld::EndAccountProcesses() const {
  // A uid of 0 would match root's processes and kill them.
  if (uid_ == 0) return;
  // Repeats because a process may fork between the listing and the kill, and a killed one takes a
  // moment to go. Gives up quietly after 100 rounds, about a second of sleeping. Zombies are
  // skipped, as they are already dead and wait only for their parent.
  for (int round = 0; round < 100; ++round) {
    bool any = false;
    for (const ProcessInfo& p : Processes()) {
      if (p.uid != uid_ || p.zombie) continue;
      kill(p.pid, SIGKILL);
      any = true;
    }
    if (!any) return;
    std::this_thread::sleep_for(10ms);
  }
}

// The list is read before the clock is checked, so even a limit of zero gets one look.
bool GateWorld::WaitUntilNoAccountProcess(std::chrono::milliseconds limit) const {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool any = false;
    for (const ProcessInfo& p : Processes()) any = any || (p.uid == uid_ && !p.zombie);
    if (!any) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Needs a successful Create, and *why empty on entry, because the port search below uses it as its
// failure flag. Returns true at once if sshd was already started.
bool GateWorld::StartSshd(std::string* why) {
  if (sshd_pid_ > 0) return true;
  if (access("/usr/sbin/sshd", X_OK) != 0 || access("/usr/bin/ssh", X_OK) != 0) {
    *why = "sshd or ssh is not installed (openssh-server, openssh-client)";
    return false;
  }
  if (!Exists(Path("ssh/host_key")) && (Run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                                             "-f", Path("ssh/host_key")}) != 0 ||
                                        Run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                                             "-f", Path("ssh/client_key")}) != 0)) {
    *why = "ssh-keygen failed";
    return false;
  }
  WriteFile(home() + "/.ssh/authorized_keys", ReadAll(Path("ssh/client_key.pub")), 0600, uid_,
            gid_);
  // sshd's privilege separation needs its empty folder.
  MakeFolder("/run/sshd", 0755, 0, 0);

  // Two free ports: the kernel's choice for sockets bound and let go.
  int probes[2] = {socket(AF_INET, SOCK_STREAM, 0), socket(AF_INET, SOCK_STREAM, 0)};
  // Zeroed, so sin_port is 0, which asks bind for a free port. getsockname then fills in the port
  // chosen, and the same entries serve the connect loop below.
  sockaddr_in addresses[2]{};
  // Both sockets stay open until both ports are known, so the kernel can't hand out the same one
  // twice.
  for (int i = 0; i < 2; ++i) {
    addresses[i].sin_family = AF_INET;
    addresses[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addresses[i];
    if (probes[i] < 0 ||
        bind(probes[i], reinterpret_cast<sockaddr*>(&addresses[i]), sizeof addresses[i]) != 0 ||
        getsockname(probes[i], reinterpret_cast<sockaddr*>(&addresses[i]), &length) != 0)
      *why = "no free port on 127.0.0.1";
  }
  for (int probe : probes)
    if (probe >= 0) close(probe);
  if (!why->empty()) return false;
  guide_port_ = ntohs(addresses[0].sin_port);
  defaults_port_ = ntohs(addresses[1].sin_port);

  // On one port the deployment guide's settings for the gated group, on the
  // other Debian's defaults, where only the gate stands between sshd and a
  // shell: PermitUserRC yes, forwarding, internal-sftp. Both on Debian's PAM.
  const std::string config = Path("ssh/sshd_config");
  const std::string guide = std::to_string(guide_port_);
  const std::string defaults = std::to_string(defaults_port_);
  // The Match block stands last because it reaches to the end of the file; its LocalPort condition
  // keeps the forced command and the other limits off the defaults port.
  WriteFile(config,
            Lines({"ListenAddress 127.0.0.1:" + guide, "ListenAddress 127.0.0.1:" + defaults,
                   "HostKey " + Path("ssh/host_key"), "PidFile " + Path("ssh/sshd.pid"),
                   "UsePAM yes", "PasswordAuthentication no", "KbdInteractiveAuthentication no",
                   "PubkeyAuthentication yes", "AuthorizedKeysFile .ssh/authorized_keys",
                   "PermitRootLogin no", "AllowUsers " + std::string(kAccount), "PrintMotd no",
                   "Subsystem sftp internal-sftp",
                   "Match Group " + std::string(kAccount) + " LocalPort " + guide,
                   "  ForceCommand " + gate(), "  DisableForwarding yes", "  PermitUserRC no"}),
            0600);
  std::string output;
  // Checking the configuration first reports a mistake in sshd's own words, not as a failure to
  // listen.
  if (Run({"/usr/sbin/sshd", "-t", "-f", config}, &output) != 0) {
    *why = "sshd -t: " + output;
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // -D keeps sshd in the foreground, so the forked pid stays the daemon's own and StopSshd can
    // signal and reap it.
    execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config.c_str(), "-E",
          Path("ssh/sshd.log").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  sshd_pid_ = pid;
  // Tries for about five seconds, 250 times 20 ms, until both ports accept a connection; stops
  // early if sshd has exited.
  for (int tries = 0; tries < 250; ++tries) {
    bool up = true;
    for (sockaddr_in& address : addresses) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      up = up && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(s);
    }
    if (up) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(20ms);
  }
  *why = "sshd did not start listening: " + ReadAll(Path("ssh/sshd.log"));
  StopSshd();
  return false;
}

// Waits for sshd to end, so it leaves no zombie, then clears the pid so that StartSshd can start a
// new one.
void GateWorld::StopSshd() {
  if (sshd_pid_ <= 0) return;
  kill(sshd_pid_, SIGTERM);
  int status = 0;
  while (waitpid(sshd_pid_, &status, 0) < 0 && errno == EINTR) {
  }
  sshd_pid_ = 0;
}

// The port flag is passed in because ssh takes -p, while scp and sftp take -P. Reading /dev/null
// as the configuration keeps the user's own ssh settings out, and BatchMode makes a client fail
// instead of prompting.
std::vector<std::string> GateWorld::ClientOptions(const char* port_flag, Sshd sshd) const {
  return {"-F",      "/dev/null",
          "-i",      Path("ssh/client_key"),
          "-o",      "IdentitiesOnly=yes",
          "-o",      "StrictHostKeyChecking=no",
          "-o",      "UserKnownHostsFile=/dev/null",
          "-o",      "LogLevel=ERROR",
          "-o",      "BatchMode=yes",
          port_flag, std::to_string(sshd == Sshd::kGuide ? guide_port_ : defaults_port_)};
}

// The options go before the caller's arguments, since ssh treats what follows the host as the
// remote command.
std::vector<std::string> GateWorld::Ssh(const std::vector<std::string>& rest, Sshd sshd) const {
  std::vector<std::string> args = {"/usr/bin/ssh"};
  for (std::string& option : ClientOptions("-p", sshd)) args.push_back(option);
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

std::vector<std::string> GateWorld::Scp(const std::vector<std::string>& rest, Sshd sshd) const {
  std::vector<std::string> args = {"/usr/bin/scp"};
  for (std::string& option : ClientOptions("-P", sshd)) args.push_back(option);
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

std::vector<std::string> GateWorld::Sftp(const std::vector<std::string>& rest, Sshd sshd) const {
  std::vector<std::string> args = {"/usr/bin/sftp"};
  for (std::string& option : ClientOptions("-P", sshd)) args.push_back(option);
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

}  // namespace vormak::gate_test
