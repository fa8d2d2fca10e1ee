#include "platform/terminal/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vormak::platform {

termios KeyModes(termios found) {
  termios modes = found;
  modes.c_iflag &=
      static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  modes.c_cflag = static_cast<tcflag_t>((modes.c_cflag & ~CSIZE) | CS8);
  // Output as the lock writes it: a newline starts a fresh line, and nothing
  // else is changed on its way (no case folding, no CR as newline, no
  // newline as CR, no fill or delays, tabs passed as tabs).
  modes.c_oflag &= static_cast<tcflag_t>(~(OLCUC | OCRNL | ONOCR | ONLRET | OFILL | OFDEL | NLDLY |
                                           CRDLY | TABDLY | BSDLY | VTDLY | FFDLY));
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

std::vector<KeyStrings::Entry>::const_iterator KeyStrings::LowerBound(
    std::string_view sequence) const {
  return std::lower_bound(
      entries_.begin(), entries_.end(), sequence,
      [this](const Entry& entry, std::string_view wanted) { return Text(entry) < wanted; });
}

void KeyStrings::Add(const std::string& sequence, bool extended) {
  // Longer than any key a terminal sends, or past what an entry can point
  // at: no key.
  if (sequence.empty() || sequence.size() > UINT8_MAX ||
      text_.size() + sequence.size() > UINT16_MAX)
    return;
  const auto at = LowerBound(sequence);
  if (at != entries_.end() && Text(*at).starts_with(sequence) &&
      (extended || Text(*at) == sequence))
    return;
  if (extended) {
    for (const Entry& known : entries_)
      if (std::string_view(sequence).starts_with(Text(known))) return;
  }
  const Entry entry{static_cast<uint16_t>(text_.size()), static_cast<uint8_t>(sequence.size()),
                    false, std::nullopt};
  text_ += sequence;
  entries_.insert(at, entry);
}

void KeyStrings::Name(std::string_view capability, const std::string& sequence) {
  const auto at = LowerBound(sequence);
  if (at == entries_.end() || Text(*at) != sequence || at->named) return;
  Entry& found = entries_[static_cast<size_t>(at - entries_.begin())];
  found.named = true;
  found.key = KeyForCapability(capability, Text(found));
}

void KeyStrings::Settle() {
  for (size_t i = 0; i + 1 < entries_.size(); ++i)
    if (Text(entries_[i + 1]).starts_with(Text(entries_[i]))) entries_[i].key.reset();
}

KeyStrings::Match KeyStrings::Find(std::string_view bytes, size_t& length,
                                   std::optional<TermKey>& key) const {
  for (size_t n = 1; n <= bytes.size(); ++n) {
    const std::string_view head = bytes.substr(0, n);
    const auto at = LowerBound(head);
    if (at == entries_.end() || !Text(*at).starts_with(head)) return Match::kCharacter;
    if (Text(*at) == head) {
      length = n;
      key = at->key;
      return Match::kKey;
    }
  }
  return Match::kMore;
}

KeyReader::KeyReader(int fd, bool utf8, KeyStrings keys)
    : fd_(fd), utf8_(utf8), keys_(std::move(keys)) {}

int KeyReader::ReadArrived(int64_t now) {
  int total = 0;
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return total;
    char buffer[256];
    // The terminal is readable and gives what it has without waiting.
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    held_.append(buffer, static_cast<size_t>(n));
    came_.insert(came_.end(), static_cast<size_t>(n), now);
    total += static_cast<int>(n);
    // Less than asked for is all the terminal had; what comes later wakes
    // the next wait.
    if (static_cast<size_t>(n) < sizeof buffer) return total;
  }
}

void KeyReader::Character(uint8_t byte, KeyDecoder& decoder, int64_t at) {
  if (!utf8_) {
    decoder.Character(byte, at);
    return;
  }
  // A byte that breaks a character costs that character alone: the
  // assembler starts afresh with the next byte, and an ASCII byte that ends
  // an unfinished character is itself, as typed.
  if (const std::optional<char32_t> ch = assembler_.Byte(byte)) decoder.Character(*ch, at);
}

int KeyReader::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  const int64_t now = now_ns();
  const int read = ReadArrived(now);
  decoder.Hold(std::nullopt);
  // The description's keys first; what begins none goes on as characters.
  size_t done = 0;
  while (done < held_.size()) {
    const std::string_view rest = std::string_view(held_).substr(done);
    const int64_t came = came_[done];
    size_t length = 1;
    std::optional<TermKey> key;
    const KeyStrings::Match match =
        keys_.Any() ? keys_.Find(rest, length, key) : KeyStrings::Match::kCharacter;
    if (match == KeyStrings::Match::kKey) {
      assembler_.Cut();
      decoder.Key(key, came_[done + length - 1]);
    } else if (match == KeyStrings::Match::kCharacter || now - came >= KeyDecoder::kEscDelayNs) {
      // The start of a key whose rest did not come within the Esc delay
      // counts on its own, as from when it came.
      length = 1;
      Character(static_cast<uint8_t>(rest[0]), decoder, came);
    } else {
      decoder.Hold(came + KeyDecoder::kEscDelayNs);
      break;
    }
    done += length;
  }
  held_.erase(0, done);
  came_.erase(came_.begin(), came_.begin() + static_cast<std::ptrdiff_t>(done));
  return read;
}

}  // namespace vormak::platform
