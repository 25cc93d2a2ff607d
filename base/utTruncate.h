#pragma once
// Truncation of a double towards zero into an int that stays defined for any value: NaN gives 0,
// values beyond the int range give its ends.
#include <climits>
#include <cmath>

inline int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}
