#include "toolkit/window.h"
namespace vormak {
void DrawWindow(const int16_t&, const int16_t&, const int16_t&, const int16_t&, const Text&,
                const int16_t&, const int16_t&, const int16_t&, const int16_t&, const int16_t&) {}
}  // namespace vormak
