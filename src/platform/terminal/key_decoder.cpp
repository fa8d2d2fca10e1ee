#include "platform/terminal/key_decoder.h"

#include <algorithm>

namespace vormak::platform {

void KeyDecoder::Character(char32_t ch, int64_t now_ns) {
  parser_.Character(ch, now_ns, ToWords());
}

void KeyDecoder::Key(std::optional<TermKey> key, [[maybe_unused]] int64_t now_ns) {
  // A recognised key cuts short any sequence of ours that was still open;
  // right after a lone Esc it is that key with Alt.
  const bool after_esc = parser_.CutShort(ToWords());
  if (!key) return;
  if (after_esc) key->modifiers |= kAlt;
  Push(PcKeyWord(*key));
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  const std::optional<int64_t> parser = parser_.Deadline();
  if (parser && hold_) return std::min(*parser, *hold_);
  return parser ? parser : hold_;
}

void KeyDecoder::Expire(int64_t now_ns) { parser_.Expire(now_ns, ToWords()); }

bool KeyDecoder::Take(KeyWord& key) {
  if (words_.empty()) return false;
  key = words_.front();
  words_.pop_front();
  return true;
}

void KeyDecoder::Push(std::optional<KeyWord> word) {
  if (word && words_.size() < kTypeAheadLimit) words_.push_back(*word);
}

SequenceParser::Sink KeyDecoder::ToWords() {
  return [this](const Sequence& sequence) { Push(SequenceKeyWord(sequence)); };
}

}  // namespace vormak::platform
