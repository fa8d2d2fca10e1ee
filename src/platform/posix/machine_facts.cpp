#include "platform/posix/machine_facts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <string_view>

#include "platform/posix/folder_entries.h"

namespace vormak::platform {

namespace {

constexpr uint32_t kBiosDateAddress = 0xFFFF5;   // F000:FFF5
constexpr uint32_t kModelByteAddress = 0xFFFFE;  // F000:FFFE
constexpr uint8_t kModelAt = 0xFC;

constexpr int kMaxSerialPorts = 7;
constexpr int kMaxParallelPorts = 3;

// Calls visit with every entry name of a folder; false when it cannot be read.
bool ForEachEntry(const std::string& dir, const std::function<void(const std::string&)>& visit) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read =
      ReadFolderEntries(fd, [&visit](std::string_view name) { visit(std::string(name)); });
  close(fd);
  return read;
}

// The files read here are a few bytes long: read straight into text, with
// no stream buffer (8 kB) to stay dirty in the heap.
bool ReadFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char chunk[256];
  while (true) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // A read that fails leaves what came before it, as at the end.
    if (got <= 0) {
      close(fd);
      return true;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
}

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

std::array<uint8_t, 8> BiosDateFrom(const std::string& path) {
  std::array<uint8_t, 8> date;
  const std::string_view unknown = "--/--/--";
  std::copy(unknown.begin(), unknown.end(), date.begin());
  std::string text;
  if (!ReadFile(path, text)) return date;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const std::string_view v = text;
  if (v.size() != 10 || v[2] != '/' || v[5] != '/' || !Digits(v.substr(0, 2)) ||
      !Digits(v.substr(3, 2)) || !Digits(v.substr(6, 4)))
    return date;
  const int month = std::stoi(text.substr(0, 2));
  const int day = std::stoi(text.substr(3, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return date;
  const std::string rom = text.substr(0, 6) + text.substr(8, 2);
  std::copy(rom.begin(), rom.end(), date.begin());
  return date;
}

}  // namespace

MachineFacts::MachineFacts(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  bios_date_ = BiosDateFrom(Path("sys/class/dmi/id/bios_date"));
}

std::string MachineFacts::Path(const std::string& relative) const {
  return root_ == "/" ? "/" + relative : root_ + "/" + relative;
}

int MachineFacts::SerialPorts() const {
  // Linux lists a ttyS entry for every port it might have; only those with a
  // UART type other than 0 ("unknown") are there.
  int ports = 0;
  const std::string dir = Path("sys/class/tty");
  ForEachEntry(dir, [&](const std::string& name) {
    if (!name.starts_with("ttyS")) return;
    std::string type;
    if (!ReadFile(dir + "/" + name + "/type", type)) return;
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
    if (Digits(type) && type.find_first_not_of('0') != std::string::npos) ++ports;
  });
  return std::min(ports, kMaxSerialPorts);
}

int MachineFacts::ParallelPorts() const {
  int ports = 0;
  const auto count = [&](const std::string& name) {
    if (name.starts_with("parport")) ++ports;
  };
  // The older proc listing also holds a "default" entry, which is no port.
  if (!ForEachEntry(Path("sys/class/parport"), count))
    ForEachEntry(Path("proc/sys/dev/parport"), count);
  return std::min(ports, kMaxParallelPorts);
}

bool MachineFacts::GameAdapter() const {
  bool found = false;
  ForEachEntry(Path("dev/input"), [&](const std::string& name) {
    if (name.starts_with("js")) found = true;
  });
  return found;
}

uint16_t MachineFacts::EquipmentWord() const {
  const unsigned serial = static_cast<unsigned>(SerialPorts());
  const unsigned parallel = static_cast<unsigned>(ParallelPorts());
  const unsigned game = GameAdapter() ? 1 : 0;
  return static_cast<uint16_t>(serial << 9 | game << 12 | parallel << 14);
}

uint8_t MachineFacts::ReadMemoryByte(uint16_t segment, uint16_t offset) const {
  const uint32_t address = (static_cast<uint32_t>(segment) << 4) + offset;
  if (address >= kBiosDateAddress && address < kBiosDateAddress + 8)
    return bios_date_[address - kBiosDateAddress];
  if (address == kModelByteAddress) return kModelAt;
  return 0;
}

}  // namespace vormak::platform
