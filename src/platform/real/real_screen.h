// The terminal screen facet of the real host: the grid drawn on the terminal
// (or plain bytes where the output is no terminal), the keys read from it,
// the redirected standard input, and the waits, which the program's signals
// come into.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/terminal/key_decoder.h"

namespace vormak::platform {

class TerminalScreen;
class TerminalKeyboard;

class RealScreen final : public Screen {
 public:
  // Takes the terminal the standard streams are on, or notes that they are
  // redirected. Until TakeKeyboard it reads no keys without a screen.
  explicit RealScreen(const Settings& settings);
  ~RealScreen() override;
  RealScreen(const RealScreen&) = delete;
  RealScreen& operator=(const RealScreen&) = delete;

  // How the process ends from inside a wait: on an end signal or the
  // terminal gone, the end is requested (the program's own handler) and,
  // should the program not end there, the process exits; waiting for a key
  // from a terminal that is gone, it exits at once. Exit never returns.
  void SetEnd(std::function<void()> request, std::function<void()> exit) {
    request_end_ = std::move(request);
    exit_ = std::move(exit);
  }

  void Present() override;
  void Bell() override;
  bool InputIsConsole() override { return input_tty_; }
  bool OutputIsConsole() override { return screen_ != nullptr; }
  void WriteOutput(std::string_view bytes) override;
  int ReadInputByte() override;
  bool TakeKeyWord(KeyWord& key) override;
  void FlushKeys() override;
  bool WaitForKey(int64_t deadline_ns) override;

  // The clock's sleep: presents, then sleeps until the monotonic clock
  // reaches deadline_ns, acting on the signals that come meanwhile.
  void Sleep(int64_t deadline_ns);

  // The terminal the speaker may sound on and a child gets: standard
  // output, else input; -1 for none.
  int tty_fd() const { return tty_fd_; }

  // Under a tight descriptor limit, what can be done without: without the
  // screen the output is plain bytes.
  void DropScreen();
  // Without a screen, the keyboard of an input terminal is read raw.
  void TakeKeyboard();

  // A child program gets the terminal as it was found, and gives it back.
  void HandOver();
  void TakeBack();
  // The end signal that came (0 for none), for a wait on a child.
  int TakeEndSignal();

  // The terminal given back as it was found, for the end of the process.
  void GiveBack();

 private:
  bool ReadsKeys() const { return input_tty_ && (screen_ != nullptr || keyboard_ != nullptr); }
  void FlushOutput();
  // Notes the signals that came; acts on an end request and a resize.
  void ServiceSignals();
  void TakeSignals();
  void EndOnRequest();
  // Reads every key that has arrived and settles a lone Esc or a broken
  // sequence whose time is up. Unless always, the keyboard is read only
  // when a wait found it readable or a sequence is still being completed.
  void ReadKeys(bool always);
  // Sleeps until a signal arrives (or input, with watch_input), or until
  // wake_ns; now_ns is the monotonic time the caller read last.
  void Await(int64_t wake_ns, int64_t now_ns, bool watch_input);
  void SetCrashRestore();

  bool utf8_ = false;
  std::function<void()> request_end_;
  std::function<void()> exit_;
  bool input_tty_ = false;
  bool output_tty_ = false;
  int tty_fd_ = -1;
  bool have_modes_ = false;
  termios found_modes_{};
  std::unique_ptr<TerminalScreen> screen_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  KeyDecoder decoder_;
  std::string output_;
  int end_signal_ = 0;
  bool resize_pending_ = false;
  bool terminal_gone_ = false;
  bool input_seen_ = false;  // the last wait saw the terminal readable
  // Key takes since the last wait: a caller that asks for keys again
  // without waiting gets the keyboard read for it.
  int takes_since_wait_ = 0;
  bool ending_ = false;
  int64_t resize_turn_ns_ = 0;  // a size change is not drawn before this
};

}  // namespace vormak::platform
