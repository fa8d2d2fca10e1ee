// STUB: to be replaced by the sequential files.
#include "console/files.h"
namespace vormak {
void OpenFile(const Text&, int, const Text&, Where) {}
Text ReadLine(int, Where) { return {}; }
int16_t AtEndOfFile(int, Where) { return -1; }
void WriteLine(int, const Text&, Where) {}
void CloseFile(std::initializer_list<int>, Where) {}
void CloseAllFiles() {}
bool CanOpenForReading(const Text&) { return false; }
std::string HostPathForDosName(const Text&) { return {}; }
void ResetFiles() {}
}  // namespace vormak
