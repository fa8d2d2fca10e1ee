#include "toolkit/case.h"

#include "shared/access_list.h"

namespace vormak {

// Only a-z and A-Z change: the accented letters of code page 437 keep their
// case, so that names stored with them match only as typed. Upper case is
// the access list's own rule, so what is typed and what is listed meet in
// one definition of it.
void UpperCaseInPlace(Text& text) { shared::UpperCase(text); }

void LowerCaseInPlace(Text& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
}

}  // namespace vormak
