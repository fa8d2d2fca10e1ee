/*
 * Passes the gate's messages to syslog, shortened and with control characters replaced.
 */
#include "gate/journal.h"

#include <syslog.h>

namespace vormak::gate {

namespace {
constexpr size_t kMaxLogText = 400;
}

void OpenJournal() { openlog("vormak-shell", LOG_PID, LOG_AUTHPRIV); }

void Journal(int priority, std::string text) {
  if (text.size() > kMaxLogText) text.resize(kMaxLogText);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // The text is an argument, so a '%' in it formats nothing.
  syslog(LOG_AUTHPRIV | priority, "%s", text.c_str());
}

void CloseJournal() { closelog(); }

}  // namespace vormak::gate
