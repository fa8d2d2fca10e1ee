// The gate's record of each start, grant and refusal: syslog, facility
// authpriv, beside the logins themselves, and a file of the settings'
// choosing (journal =). The gate sends its own datagrams to /dev/log
// (the static C library's syslog() cannot tell whether anyone listens),
// so it knows when nothing does. Control characters in the text (a command
// line is the caller's choice) are shown as '?'.
#pragma once

#include <string>

namespace vormak::gate {

void OpenJournal();
// Lines journalled before the file is known are held for it.
void Journal(int priority, std::string text);
// The file (opened and judged already, append only), or -1 for none: the
// lines held so far go to it, and every later one.
void UseJournalFile(int fd);
// Whether something listens on /dev/log.
bool SyslogListens();
// Every descriptor of the journal closed: before the shell.
void CloseJournal();

}  // namespace vormak::gate
