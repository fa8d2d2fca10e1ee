// The gate's record of each start, grant and refusal: syslog, facility
// authpriv, beside the logins themselves. Control characters in the text
// (a command line is the caller's choice) are shown as '?'.
#pragma once

#include <string>

namespace vormak::gate {

void OpenJournal();
void Journal(int priority, std::string text);
void CloseJournal();

}  // namespace vormak::gate
