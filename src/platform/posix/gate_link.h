// The lock's end of the socket pair the gate started it with: each request
// one packet, each answer one packet, waited for without a time limit (the
// gate's own waits are bounded). A refusal, a malformed answer, a closed
// socket or any error ends the link for good.
#pragma once

#include "platform/host.h"

namespace vormak::platform {

class SocketGateLink final : public GateLink {
 public:
  // Takes fd (the gate's socket) and marks it close-on-exec, so that no
  // child program of the lock holds it.
  explicit SocketGateLink(int fd);
  ~SocketGateLink() override;
  SocketGateLink(const SocketGateLink&) = delete;
  SocketGateLink& operator=(const SocketGateLink&) = delete;

  // False when fd is no socket of the kind the gate makes.
  static bool IsGateSocket(int fd);

  std::optional<shared::ServedList> List() override;
  std::optional<bool> EnterCodePhase(int slot) override;
  std::optional<int64_t> ReserveTurn() override;
  std::optional<bool> Judge(std::string_view keys) override;
  std::optional<shared::GrantAnswer> Grant(std::string_view percentage) override;

 private:
  // The answer to the request, empty once the link has ended.
  std::string Ask(const std::string& request);

  int fd_;
};

}  // namespace vormak::platform
