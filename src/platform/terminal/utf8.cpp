/*
 * Decodes UTF-8 a byte at a time, keeping the unfinished character, the count of bytes still due
 * and the smallest value allowed between calls.
 */
#include "platform/terminal/utf8.h"

namespace vormak::platform {

std::optional<char32_t> Utf8Assembler::Byte(uint8_t byte) {
  if (needed_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      partial_ = partial_ << 6 | (byte & 0x3Fu);
      if (--needed_ > 0) return std::nullopt;
      // Overlong forms, surrogates and values past U+10FFFF give nothing: C0 80 assembles to 0,
      // below the minimum of 0x80.
      if (partial_ < minimum_ || partial_ > 0x10FFFF || (partial_ >= 0xD800 && partial_ <= 0xDFFF))
        return std::nullopt;
      return partial_;
    }
    // Cut short: the sequence is dropped and this byte starts afresh.
    needed_ = 0;
  }
  if (byte < 0x80) return byte;
  if ((byte & 0xE0) == 0xC0) {
    partial_ = byte & 0x1Fu, needed_ = 1, minimum_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    partial_ = byte & 0x0Fu, needed_ = 2, minimum_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    partial_ = byte & 0x07u, needed_ = 3, minimum_ = 0x10000;
  }
  return std::nullopt;
}

}  // namespace vormak::platform
