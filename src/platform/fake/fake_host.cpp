/*
 * Plays the machine on one virtual clock, now_ns_, which decides which scripted keys have arrived,
 * which resizes are due, which tones were heard and what the local time is. WaitForKey and
 * SleepUntil first show the grid, then hand a target time to AdvanceTo, which applies a stall, the
 * time limit and due resizes before it moves the clock. Keys and resizes are kept sorted by time,
 * so the code that takes them looks only at the front.
 */
#include "platform/fake/fake_host.h"

#include <algorithm>
#include <chrono>

namespace vormak::platform {

namespace {

constexpr int64_t kNsPerHundredth = 10'000'000;

}  // namespace

FakeHost::FakeHost(std::string files_root)
    : files_(std::make_unique<PosixFileSystem>(std::move(files_root))) {
  Use(Facets{.screen = this,
             .clock = this,
             .speaker = this,
             .facts = this,
             .files = files_.get(),
             .process = this});
  // A PC as the lock knows it: a BIOS dated 06/10/92, model byte FCh (AT).
  const std::string_view bios_date = "06/10/92";
  for (size_t k = 0; k < bios_date.size(); ++k)
    SetMemoryByte(0xF000, static_cast<uint16_t>(0xFFF5 + k), static_cast<uint8_t>(bios_date[k]));
  SetMemoryByte(0xF000, 0xFFFE, 0xFC);
}

void FakeHost::UseFiles(std::unique_ptr<FileSystem> files) {
  files_ = std::move(files);
  // The assignment above has destroyed the old file system, so the host must get the new pointer
  // before anything uses files again.
  Use(Facets{.files = files_.get()});
}

void FakeHost::SetMemoryByte(uint16_t segment, uint16_t offset, uint8_t value) {
  // Bytes are keyed by linear address, so 0040:0017 and 0000:0417 both name byte 417h.
  memory_[(static_cast<uint32_t>(segment) << 4) + offset] = value;
}

uint8_t FakeHost::ReadMemoryByte(uint16_t segment, uint16_t offset) {
  auto it = memory_.find((static_cast<uint32_t>(segment) << 4) + offset);
  return it == memory_.end() ? 0 : it->second;
}

void FakeHost::PressKey(KeyWord key, int64_t at_ns) {
  // Keep the script in time order; keys of the same time keep their order.
  auto pos = std::upper_bound(keys_.begin(), keys_.end(), at_ns,
                              [](int64_t t, const ScriptedKey& k) { return t < k.at_ns; });
  keys_.insert(pos, ScriptedKey{at_ns, key});
}

void FakeHost::Type(std::string_view text, int64_t at_ns) {
  // Without the cast, a byte of 80h or more would be sign-extended where char is signed.
  for (char c : text) PressKey(static_cast<uint8_t>(c), at_ns);
}

size_t FakeHost::keys_waiting() const {
  return static_cast<size_t>(std::count_if(
      keys_.begin(), keys_.end(), [this](const ScriptedKey& k) { return k.at_ns <= now_ns_; }));
}

int FakeHost::ReadInputByte() {
  if (input_pos_ >= input_bytes.size()) return -1;
  // The cast keeps a byte FFh (255) apart from the -1 that reports the end of input.
  return static_cast<uint8_t>(input_bytes[input_pos_++]);
}

bool FakeHost::TakeKeyWord(KeyWord& key) {
  if (keys_.empty() || keys_.front().at_ns > now_ns_) return false;
  key = keys_.front().key;
  keys_.pop_front();
  return true;
}

void FakeHost::FlushKeys() {
  while (!keys_.empty() && keys_.front().at_ns <= now_ns_) keys_.pop_front();
}

void FakeHost::Resize(int64_t at_ns) {
  resizes_.insert(std::upper_bound(resizes_.begin(), resizes_.end(), at_ns), at_ns);
}

void FakeHost::AdvanceTo(int64_t target_ns) {
  // A stall is used up by the first wait that reaches its start. With a stall at 100 for 50, a
  // wait until 120 ends at 150, one until 200 still ends at 200, and one until 90 leaves the stall
  // pending.
  if (stall_ && stall_->first <= target_ns) {
    target_ns = std::max(target_ns, stall_->first + stall_->second);
    stall_.reset();
  }
  if (target_ns > time_limit_ns) {
    // The max keeps the clock from running backwards when Advance has already carried it past the
    // limit.
    now_ns_ = std::max(now_ns_, time_limit_ns);
    throw FakeTimeLimit{target_ns};
  }
  while (!resizes_.empty() && resizes_.front() <= target_ns) {
    redraws.emplace_back(std::max(now_ns_, resizes_.front()), grid());
    resizes_.pop_front();
  }
  now_ns_ = std::max(now_ns_, target_ns);
  // Runs last, so the callback sees the new time, and a key it presses now still counts for the
  // WaitForKey in progress.
  if (on_wait) on_wait(*this);
}

bool FakeHost::WaitForKey(int64_t deadline_ns) {
  Present();
  ++key_waits;
  int64_t target = deadline_ns;
  if (!keys_.empty()) target = std::min(target, keys_.front().at_ns);
  if (target == kForever) throw FakeTimeLimit{target};
  AdvanceTo(target);
  // Checked afresh, because a stall can carry the clock past the deadline: with a deadline of 100,
  // a key at 120 and a stall at 90 for 50, the clock reads 140 and the key is there.
  return !keys_.empty() && keys_.front().at_ns <= now_ns_;
}

void FakeHost::SleepUntil(int64_t deadline_ns) {
  Present();
  AdvanceTo(deadline_ns);
}

void FakeHost::SetLocalTime(const CivilTime& time) {
  start_time = time;
  // start_time and this base belong together: setting only the time would add the virtual time
  // already elapsed to it.
  civil_base_ns_ = now_ns_;
}

CivilTime FakeHost::LocalTimeAt(int64_t monotonic_ns) {
  namespace chr = std::chrono;
  const int64_t elapsed_hundredths = (monotonic_ns - civil_base_ns_) / kNsPerHundredth;
  const chr::sys_days day0{chr::year{start_time.year} /
                           chr::month{static_cast<unsigned>(start_time.month)} /
                           chr::day{static_cast<unsigned>(start_time.day)}};
  const int64_t start_hundredths =
      ((start_time.hour * 60LL + start_time.minute) * 60 + start_time.second) * 100 +
      start_time.hundredths;
  const int64_t per_day = 24LL * 60 * 60 * 100;
  const int64_t total = start_hundredths + elapsed_hundredths;
  // Whole days carry into the date, month ends and leap years included. From 23:59:59.50, one
  // second later gives 8,639,950 + 100 = 8,640,050 hundredths: one day and a rest of 50, so
  // 00:00:00.50 on the next day.
  const chr::year_month_day ymd{day0 + chr::days{total / per_day}};
  int64_t rest = total % per_day;
  CivilTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hundredths = static_cast<int>(rest % 100);
  rest /= 100;
  t.second = static_cast<int>(rest % 60);
  rest /= 60;
  t.minute = static_cast<int>(rest % 60);
  t.hour = static_cast<int>(rest / 60);
  return t;
}

void FakeHost::SpeakerTone(uint16_t divisor, int64_t start_ns, int64_t end_ns) {
  tones.push_back(ToneRecord{divisor, start_ns, end_ns});
}

void FakeHost::SpeakerOff() {
  // What was heard: a tone in progress is cut now, later ones never sound.
  std::erase_if(tones, [this](const ToneRecord& t) { return t.start_ns >= now_ns_; });
  // At time 200, a tone from 100 to 300 now ends at 200, while one from 50 to 80 keeps its end.
  for (auto& tone : tones) tone.end_ns = std::min(tone.end_ns, now_ns_);
}

ChildOutcome FakeHost::RunChild(const std::string& program, const std::vector<std::string>& args,
                                ProgramFile file) {
  Present();
  // Recorded before the callback runs, so the call can be read back even if on_child throws.
  child_calls.push_back(ChildCall{program, args, now_ns_, file});
  if (on_child) return on_child(program, args);
  return ChildOutcome{true, 0, 0};
}

void FakeHost::Exit(int code) {
  Present();
  // Set before the throw, so the code stays readable after the exception has been caught.
  exit_code = code;
  throw ProgramExit{code};
}

}  // namespace vormak::platform
