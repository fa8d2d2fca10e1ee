// TextToNumber: the value of the number a text starts with, read by the one
// number reader the lock and the gate share; its refusals (a type mark that
// does not fit, a value beyond the double range) are raised as the console's
// errors at the caller's place, as every other text operation raises.
#include "console/errors.h"
#include "console/texts.h"
#include "shared/access_list.h"

namespace vormak {

double TextToNumber(const Text& t, Where where) {
  shared::ListStop refused = shared::ListStop::kNone;
  const double value = shared::TextToNumber(t, &refused);
  if (refused == shared::ListStop::kOverflow) RaiseError(kOverflow, where);
  if (refused != shared::ListStop::kNone) RaiseError(kTypeMismatch, where);
  return value;
}

}  // namespace vormak
