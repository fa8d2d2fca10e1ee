#include "toolkit/case.h"

namespace vormak {

// Only a-z and A-Z change: the accented letters of code page 437 keep their
// case, so that names stored with them match only as typed.
void UpperCaseInPlace(Text& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
}

void LowerCaseInPlace(Text& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
}

}  // namespace vormak
