// The two environments of a gated login. The lock gets a clean one built
// from an allowlist, so that nothing of the caller's choosing decides what
// it loads, reads or runs: no LD_* for the loader, no PATH, TERMINFO,
// ALSA_CONFIG_PATH, LOCPATH or COMSPEC, a HOME the account cannot write (so
// no dotfile of the account is read), its pace and sound from the settings.
// The shell after a grant gets the account's own environment back, with
// SHELL naming that shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/account.h"
#include "gate/settings.h"

namespace vormak::gate {

// The PATH the lock runs with; /usr/local is left out, since it is often
// open to a staff group.
inline constexpr std::string_view kLockPath = "/usr/bin:/bin";

// A terminal or locale name that names no file: 1 to 64 letters, digits and
// . _ - + @ , =, not starting with a dot. Such names are looked up as files
// under the system's own folders; a '/' would let them name any file.
bool IsPlainName(std::string_view value);

// The value of name in an environment of NAME=value entries.
std::optional<std::string> FindVariable(const std::vector<std::string>& environment,
                                        std::string_view name);

// The lock's environment: TERM, LANG and LC_* from the caller when they are
// plain names, COLORTERM when it is a short printable word, USER and LOGNAME
// of the account, PATH fixed, HOME = lock_home, VORMAK_PASS_MS,
// VORMAK_SOUND and VORMAK_COLORS from the settings. Nothing else: the guess
// budget is the gate's, and the lock knows nothing of it.
std::vector<std::string> LockEnvironment(const std::vector<std::string>& caller,
                                         const Settings& settings, const std::string& lock_home,
                                         const Account& account);

// The shell's environment: the caller's, with SHELL set to the shell. The
// caller's SHELL names the account's login shell, this gate, which would
// refuse every "$SHELL -c" of an editor, a pager or make.
std::vector<std::string> ShellEnvironment(std::vector<std::string> caller,
                                          const std::string& shell);

}  // namespace vormak::gate
