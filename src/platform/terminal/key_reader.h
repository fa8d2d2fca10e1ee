// The keys of a terminal as they arrive, read one way whether the program
// draws on the terminal or not: the bytes read from the descriptor without
// waiting, the sequences the terminal's description names for keys
// recognised first, the rest assembled as UTF-8 (or each byte a character
// where the locale is not UTF-8) and handed to the KeyDecoder. A byte
// beyond ASCII that breaks a character is line noise and costs only itself
// and the character it broke, never the keys typed after it. The raw modes keys are read in are
// defined here, once.
//
// A run of bytes that may still become a key string is held until its rest
// comes or the Esc delay has passed since it came; the decoder's deadline
// covers that wait, so that the host wakes for it with no wait of the
// reader's own, and a first byte let go then counts from when it came: a
// lone Esc waits the Esc delay once.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/utf8.h"

namespace vormak::platform {

// found with the modes keys are read in: no signals from the keyboard, no
// flow control, no echo, carriage return and break as they come, eight bits
// a byte whole, every byte at once; and the output modes the lock's plain
// output depends on: newline as CR LF, every other byte as written.
termios KeyModes(termios found);

// The sequences a terminal's description names for keys, each with the PC
// key it stands for (nullopt: a key the PC does not have), and what a run of
// bytes from the terminal starts with.
class KeyStrings {
 public:
  enum class Match { kKey, kCharacter, kMore };

  // A key sequence of the description; an extended capability's is taken
  // only where it clashes with none before it.
  void Add(const std::string& sequence, bool extended);
  // Gives sequence the key of the capability named, unless a name before
  // it did; called in order of preference.
  void Name(std::string_view capability, const std::string& sequence);
  // After the last: a sequence that begins a longer one stands for no PC
  // key.
  void Settle();

  bool Any() const { return !entries_.empty(); }

  // What bytes starts with: a key (its length in length), a character that
  // begins no key, or the start of a key whose rest has not come. The
  // shortest key wins, as bytes are matched one at a time.
  Match Find(std::string_view bytes, size_t& length, std::optional<TermKey>& key) const;

 private:
  // A sequence is text_[at, at + size). The sequences sit in one string and
  // the entries in one array sorted by sequence: a lock keeps them for its
  // whole life, and a tree of strings took several times the memory.
  struct Entry {
    uint16_t at = 0;
    uint8_t size = 0;
    bool named = false;
    std::optional<TermKey> key;
  };
  std::string_view Text(const Entry& entry) const {
    return std::string_view(text_).substr(entry.at, entry.size);
  }
  // The first entry whose sequence is not before sequence.
  std::vector<Entry>::const_iterator LowerBound(std::string_view sequence) const;

  std::vector<Entry> entries_;
  std::string text_;
};

class KeyReader {
 public:
  // Keys from fd, which stays the caller's. utf8: the bytes are UTF-8.
  // keys: the description's key strings, none where no description is
  // loaded.
  KeyReader(int fd, bool utf8, KeyStrings keys = {});

  // Reads what has arrived without waiting and hands it to decoder; now_ns
  // is asked once a read. Returns the number of bytes read, or -1 when the
  // terminal is gone (end of file, a read error).
  int ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns);

 private:
  // Reads what has arrived onto held_ at now: the number of bytes, or -1.
  int ReadArrived(int64_t now);
  // Hands byte on as text; line noise (a byte beyond ASCII that breaks a
  // character) gives nothing.
  void Character(uint8_t byte, KeyDecoder& decoder, int64_t at);

  int fd_;
  bool utf8_;
  KeyStrings keys_;
  Utf8Assembler assembler_;
  // Bytes that may still begin a key string, and when each came.
  std::string held_;
  std::vector<int64_t> came_;
};

}  // namespace vormak::platform
