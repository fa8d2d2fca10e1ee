// UTF-8, the form in which a terminal in a UTF-8 locale takes the glyphs of
// code page 437 and sends the characters typed. The encoder is inline, so
// that the test harnesses share it without linking the terminal library.
#pragma once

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

// Assembles UTF-8 bytes into characters; a malformed sequence gives nothing.
class Utf8Assembler {
 public:
  std::optional<char32_t> Byte(uint8_t byte);

 private:
  char32_t partial_ = 0;
  int needed_ = 0;
  char32_t minimum_ = 0;
};

}  // namespace vormak::platform
