// UTF-8, the form in which a terminal in a UTF-8 locale takes the glyphs of
// code page 437 and sends the characters typed, and the form an access list
// saved by a modern editor comes in. Inline, so that the terminal, the
// list's check and the test harnesses share one reading of it without
// linking the terminal library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vormak::platform {

inline void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Assembles UTF-8 bytes into characters. A malformed character gives
// nothing (an overlong form, a surrogate, past U+10FFFF, a stray
// continuation or a byte no character starts with); a byte that cannot go
// on an unfinished character ends it, the unfinished one is dropped and the
// byte counts afresh, so that an ASCII byte is always itself however long
// after the broken start it comes.
class Utf8Assembler {
 public:
  std::optional<char32_t> Byte(uint8_t byte) {
    if (needed_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        partial_ = partial_ << 6 | (byte & 0x3Fu);
        if (--needed_ > 0) return std::nullopt;
        if (partial_ < minimum_ || partial_ > 0x10FFFF ||
            (partial_ >= 0xD800 && partial_ <= 0xDFFF)) {
          ++malformed_;
          return std::nullopt;
        }
        return partial_;
      }
      needed_ = 0;
      ++malformed_;
    }
    if (byte < 0x80) return byte;
    if ((byte & 0xE0) == 0xC0) {
      partial_ = byte & 0x1Fu, needed_ = 1, minimum_ = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      partial_ = byte & 0x0Fu, needed_ = 2, minimum_ = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      partial_ = byte & 0x07u, needed_ = 3, minimum_ = 0x10000;
    } else {
      ++malformed_;
    }
    return std::nullopt;
  }

  // Something other than a byte of text came (a key the terminal's
  // description names): an unfinished character ends here.
  void Cut() {
    if (needed_ > 0) ++malformed_;
    needed_ = 0;
  }

  // Between the first byte of a character and its last.
  bool Unfinished() const { return needed_ > 0; }
  // The characters dropped so far as malformed or cut short.
  size_t malformed() const { return malformed_; }

 private:
  char32_t partial_ = 0;
  int needed_ = 0;
  char32_t minimum_ = 0;
  size_t malformed_ = 0;
};

}  // namespace vormak::platform
