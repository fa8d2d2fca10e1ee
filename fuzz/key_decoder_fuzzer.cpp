// The terminal key decoder over arbitrary byte streams. Input: one byte of
// set-up (bit 0: the bytes are UTF-8, else each byte is a character; bits
// 1-3: the time between two characters, from none to well past the Esc
// delay; bits 4-5: the shape of the stream), then the bytes.
//
// Shapes: 0 the bytes as they come; 1 one complete control sequence, ESC [
// with the bytes turned into parameters and the last into its final
// character; 2 what a terminal would send as a string, ESC ] with printable
// bytes and BEL, which from a keyboard is Alt+] and keys. Every word that
// comes out must be a key word a PC keyboard can give, no character may
// give more than one word, a complete control sequence gives at most one,
// every printable byte after Alt+] gives its key, and once the decoder's
// deadline has passed nothing is left pending: the next key comes out as
// itself.
#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/key_decoder.h"
#include "platform/utf8.h"
#include "support.h"

namespace vormak::fuzz {
namespace {

using platform::KeyDecoder;
using platform::KeyWord;

constexpr std::array<int64_t, 8> kGapsNs = {0,          1'000'000,  5'000'000,  10'000'000,
                                            20'000'000, 30'000'000, 60'000'000, 100'000'000};

// Scan codes that come with character code 0: the extended keys of the PC
// keyboard (Alt and Ctrl forms, function keys, the cursor block).
bool ExtendedScan(unsigned scan) {
  if (scan == 0x01 || scan == 0x03 || scan == 0x37) return true;
  if (scan >= 0x0E && scan <= 0x1C) return true;
  if (scan >= 0x1E && scan <= 0x29) return true;
  if (scan >= 0x2B && scan <= 0x35) return true;
  if (scan >= 0x3B && scan <= 0x44) return true;
  if (scan == 0x9A || scan == 0x9C || scan == 0x9E) return false;
  return scan >= 0x47 && scan <= 0xA6;
}

// The grey cursor block of the 101-key keyboard, marked by character E0h,
// alone and with Ctrl.
bool GreyScan(unsigned scan) {
  static constexpr unsigned char kGrey[] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50,
                                            0x51, 0x52, 0x53, 0x73, 0x74, 0x75, 0x76,
                                            0x77, 0x84, 0x8D, 0x91, 0x92, 0x93};
  for (unsigned char grey : kGrey)
    if (grey == scan) return true;
  return false;
}

bool ValidKeyWord(KeyWord word) {
  const unsigned ch = word & 0xFF, scan = word >> 8;
  if (ch == 0) return ExtendedScan(scan);
  if (ch == 0xE0) return scan == 0 || GreyScan(scan);
  // ASCII comes from a key of its own (the grey keypad's Enter and slash
  // are marked E0h); the rest of code page 437 only from Alt and the keypad
  // digits, with scan code 0.
  if (ch < 0x80) return (scan != 0 && scan <= 0x53) || scan == 0xE0;
  return scan == 0;
}

struct Run {
  KeyDecoder decoder;
  int64_t now_ns = 0;
  size_t words = 0;
  KeyWord last = 0;

  void Drain() {
    KeyWord word = 0;
    while (decoder.Take(word)) {
      if (!ValidKeyWord(word)) {
        char what[48];
        std::snprintf(what, sizeof what, "invalid key word %04X", word);
        Broken(what);
      }
      ++words;
      last = word;
    }
  }
  // What the host does while it waits: finish what has timed out.
  void AdvanceTo(int64_t ns) {
    now_ns = ns;
    if (const auto deadline = decoder.Deadline(); deadline && *deadline <= now_ns)
      decoder.Expire(now_ns);
    Drain();
  }
  void Feed(char32_t ch, int64_t gap_ns) {
    AdvanceTo(now_ns + gap_ns);
    decoder.Character(ch, now_ns);
    Drain();
  }
};

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  using fuzz::Broken;
  if (size == 0) return 0;
  const uint8_t setup = data[0];
  const bool utf8 = (setup & 1) != 0;
  const int64_t gap_ns = fuzz::kGapsNs[(setup >> 1) & 7];
  const int shape = (setup >> 4) & 3;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (shape == 1) {
    // Parameter bytes 30h-3Fh, at least one (ESC [ M and ESC [ [ without
    // one begin a mouse report and a Linux console key, which go on past
    // their third character), then a final character 40h-7Eh.
    std::string sequence = "\x1B[";
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
      sequence += static_cast<char>(0x30 + (bytes[i] & 0x0F));
    if (sequence.size() == 2) sequence += '1';
    sequence += static_cast<char>(0x40 + (bytes.empty() ? 1 : bytes.back() & 0xFF) % 63);
    bytes = sequence;
  } else if (shape == 2) {
    // What a terminal would send as a string (ESC ] ... BEL) is, from a
    // keyboard, Alt+] and then keys: printable bytes, each a key.
    std::string sequence = "\x1B]";
    for (char c : bytes) sequence += static_cast<char>(0x20 + (c & 0xFF) % 95);
    bytes = sequence + "\x07";
  }
  // Complete sequences arrive as one burst, as a terminal sends them.
  const int64_t feed_gap_ns = shape == 0 ? gap_ns : 0;

  fuzz::Run run;
  platform::Utf8Assembler assembler;
  size_t characters = 0;
  for (char byte : bytes) {
    const uint8_t b = static_cast<uint8_t>(byte);
    if (!utf8) {
      ++characters;
      run.Feed(b, feed_gap_ns);
    } else if (const auto ch = assembler.Byte(b)) {
      ++characters;
      run.Feed(*ch, feed_gap_ns);
    }
    if (run.words > characters) Broken("more key words than characters", bytes);
  }
  if (shape == 1 && (run.words > 1 || run.decoder.Pending()))
    Broken("a control sequence gave more than one key or stayed pending", bytes);
  // ESC ], each printable byte and the BEL: every printable one a key.
  if (shape == 2 && (run.words + 3 < characters || run.decoder.Pending()))
    Broken("keys typed after an Alt key were lost or stayed pending", bytes);

  // Long after the last character nothing may be left half-read.
  run.AdvanceTo(run.now_ns + 10 * fuzz::kSecondNs);
  if (run.decoder.Pending() || run.decoder.Deadline())
    Broken("input left pending after its deadline", bytes);
  const size_t before = run.words;
  run.Feed(U'x', fuzz::kSecondNs);
  if (run.words != before + 1 || run.last != platform::MakeKeyWord('x', 0x2D))
    Broken("the key after the stream did not come out as itself", bytes);
  return 0;
}
