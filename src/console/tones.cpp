// STUB: to be replaced by the tone player.
#include "console/tones.h"
namespace vormak {
void PlayTone(int, float, Where) {}
void StopTones() {}
bool TonePlaying() { return false; }
int64_t TonesEndNs() { return 0; }
void ResetTones() {}
}  // namespace vormak
