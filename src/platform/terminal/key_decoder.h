// Keys from a terminal turned into the key words of the PC keyboard.
//
// Two sources feed the decoder: characters (Unicode, or bytes taken as
// Latin-1 where the locale is not UTF-8) and keys that the KeyReader
// already recognised from the terminal's description, named by their
// terminfo capability. What the reader did not recognise reaches the
// decoder as plain characters; the SequenceParser reads the standard forms
// of the sequences among them and the key words module names their keys,
// so that every sequence gives either the PC's key word or nothing: an
// unknown sequence, a focus report or a broken one is swallowed whole, never
// left behind as stray characters, and never more than the sequence.
//
// Decoded words wait in a bounded first-in first-out buffer, like the BIOS
// type-ahead buffer; words beyond its size are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/host.h"
#include "platform/terminal/key_words.h"
#include "platform/terminal/sequence_parser.h"

namespace vormak::platform {

class KeyDecoder {
 public:
  static constexpr size_t kTypeAheadLimit = 4096;
  static constexpr int64_t kEscDelayNs = SequenceParser::kEscDelayNs;

  // A character from the terminal, read at now_ns.
  void Character(char32_t ch, int64_t now_ns);
  // A key the reader recognised from the description; nullopt for one it
  // knows but that is no PC key.
  void Key(std::optional<TermKey> key, int64_t now_ns);
  // The reader holds the start of a key string of the description until
  // then, for its rest (nullopt: nothing held). It counts as pending: the
  // deadline covers it, so that the host reads again then.
  void Hold(std::optional<int64_t> until) { hold_ = until; }
  // When Expire must be called (after a read) to finish a pending Esc or
  // sequence.
  std::optional<int64_t> Deadline() const;
  // Finishes what is pending if its deadline has passed: a lone Esc becomes
  // the Esc key, a broken sequence is dropped.
  void Expire(int64_t now_ns);
  bool Pending() const { return parser_.Pending() || hold_.has_value(); }

  bool Take(KeyWord& key);
  void Flush() { words_.clear(); }
  size_t waiting() const { return words_.size(); }

 private:
  void Push(std::optional<KeyWord> word);
  SequenceParser::Sink ToWords();

  SequenceParser parser_;
  std::optional<int64_t> hold_;
  std::deque<KeyWord> words_;
};

}  // namespace vormak::platform
