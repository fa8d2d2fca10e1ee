#include "gate/journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace vormak::gate {

namespace {

constexpr size_t kMaxLogText = 400;
constexpr char kLogSocket[] = "/dev/log";

struct JournalState {
  int socket_fd = -1;
  bool listened = false;
  int file_fd = -1;
  bool file_known = false;
  std::vector<std::string> held;  // lines for a file not known yet
};
JournalState journal;

const char* PriorityName(int priority) {
  switch (priority) {
    case LOG_ERR: return "error";
    case LOG_WARNING: return "warning";
    case LOG_NOTICE: return "notice";
    default: return "info";
  }
}

void SendToSyslog(int priority, const std::string& text) {
  if (journal.socket_fd < 0) return;
  std::string datagram = "<";
  datagram.append(std::to_string(LOG_AUTHPRIV | priority))
      .append(">vormak-shell[")
      .append(std::to_string(getpid()))
      .append("]: ")
      .append(text);
  if (send(journal.socket_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0 &&
      (errno == ECONNREFUSED || errno == ENOTCONN))
    journal.listened = false;
}

// One whole line a write: the file is opened to append.
void WriteLine(const std::string& line) {
  if (journal.file_fd < 0) return;
  ssize_t n;
  do n = write(journal.file_fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
}

std::string FileLine(int priority, const std::string& text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(stamp) + " vormak-shell[" + std::to_string(getpid()) + "] " +
         PriorityName(priority) + ": " + text + "\n";
}

}  // namespace

void OpenJournal() {
  journal.socket_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kLogSocket, sizeof kLogSocket);
  journal.listened =
      journal.socket_fd >= 0 &&
      connect(journal.socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void Journal(int priority, std::string text) {
  if (text.size() > kMaxLogText) text.resize(kMaxLogText);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (journal.listened) SendToSyslog(priority, text);
  const std::string line = FileLine(priority, text);
  if (journal.file_known)
    WriteLine(line);
  else
    journal.held.push_back(line);
}

void UseJournalFile(int fd) {
  journal.file_fd = fd;
  journal.file_known = true;
  for (const std::string& line : journal.held) WriteLine(line);
  journal.held.clear();
}

bool SyslogListens() { return journal.listened; }

void CloseJournal() {
  if (journal.socket_fd >= 0) close(journal.socket_fd);
  if (journal.file_fd >= 0) close(journal.file_fd);
  journal.socket_fd = journal.file_fd = -1;
  journal.listened = false;
}

}  // namespace vormak::gate
