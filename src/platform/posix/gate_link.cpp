/*
 * Puts the lock's questions to the gate as single packets over a socket and decodes what comes
 * back. List, EnterCodePhase, ReserveTurn, Judge and Grant each encode a request, pass it through
 * Ask and give the result to a decoder. They share fd_: a failed exchange sets it to -1, and from
 * then on Ask returns an empty string without touching the socket.
 */
#include "platform/posix/gate_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "shared/protocol.h"

namespace vormak::platform {

using shared::Message;

SocketGateLink::SocketGateLink(int fd) : fd_(fd) {
  if (fcntl(fd_, F_SETFD, FD_CLOEXEC) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

SocketGateLink::~SocketGateLink() {
  if (fd_ >= 0) close(fd_);
}

bool SocketGateLink::IsGateSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

std::string SocketGateLink::Ask(const std::string& request) {
  if (fd_ < 0) return {};
  ssize_t sent;
  do sent = send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  std::string answer(shared::kMostPacketBytes, '\0');
  ssize_t got = -1;
  // A failed send leaves got at -1, so the check below ends the link instead of waiting for an
  // answer that cannot come.
  if (sent == static_cast<ssize_t>(request.size())) {
    // MSG_TRUNC makes recv return the packet's full length, so an oversized answer is refused
    // below, not decoded cut short.
    do got = recv(fd_, answer.data(), answer.size(), MSG_TRUNC);
    while (got < 0 && errno == EINTR);
  }
  if (got <= 0 || static_cast<size_t>(got) > answer.size() ||
      shared::TypeOf(std::string_view(answer.data(), static_cast<size_t>(got))) ==
          Message::kRefused) {
    close(fd_);
    fd_ = -1;
    return {};
  }
  answer.resize(static_cast<size_t>(got));
  return answer;
}

std::optional<shared::ServedList> SocketGateLink::List() {
  return shared::DecodeListAnswer(Ask(shared::EncodeRequest(Message::kList)));
}

std::optional<bool> SocketGateLink::EnterCodePhase(int slot) {
  return shared::DecodeFlag(Message::kCodePhaseAnswer, Ask(shared::EncodeCodePhase(slot)));
}

std::optional<int64_t> SocketGateLink::ReserveTurn() {
  return shared::DecodeTurn(Ask(shared::EncodeRequest(Message::kTurn)));
}

std::optional<bool> SocketGateLink::Judge(std::string_view keys) {
  return shared::DecodeFlag(Message::kVerdict, Ask(shared::EncodeRequest(Message::kKeys, keys)));
}

std::optional<shared::GrantAnswer> SocketGateLink::Grant(std::string_view percentage) {
  return shared::DecodeGrantAnswer(Ask(shared::EncodeRequest(Message::kGrant, percentage)));
}

}  // namespace vormak::platform
