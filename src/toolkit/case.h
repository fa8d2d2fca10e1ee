// Letter case in place: only the 26 unaccented letters change.
#pragma once

#include "console/texts.h"

namespace vormak {

void UpperCaseInPlace(Text& text);
void LowerCaseInPlace(Text& text);

}  // namespace vormak
