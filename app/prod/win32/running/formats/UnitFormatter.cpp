/*
 * Converts metric values into the selected units and formats them as a value text and a unit text.
 * One shared object holds the choice: distanceUnit governs speed, pace, distance, altitude and
 * climb, while weightUnit and heightUnit govern body figures. Most Format methods call their
 * Convert counterpart, so number and text agree. An unknown distanceUnit gives zero or empty text
 * for speed and empty altitude text, but metric results for pace, distance and climb.
 */
#include "app/prod/win32/running/formats/UnitFormatter.h"

#include "base/utFormat.h"

namespace {

// The first four factors are units per metric unit: multiply to leave metric, divide to return.
// kCmPerInch runs the other way.
constexpr double kMilesPerKm = 0.621504;
constexpr double kNauticalPerKm = 0.5399568;
constexpr double kFeetPerMetre = 3.2808399;
constexpr double kPoundsPerKg = 2.20462262185;
constexpr double kCmPerInch = 2.54;

}  // namespace

UnitFormatter_C& GetUnitFormatter() {
  // Built on the first call and then shared, so a unit changed through this reference applies to
  // every caller.
  static UnitFormatter_C formatter;
  return formatter;
}

double UnitFormatter_C::ConvertSpeed(double kmh) const {
  switch (distanceUnit) {
    case kMetric: return kmh;
    case kImperial: return kmh * kMilesPerKm;
    case kNautical: return kmh * kNauticalPerKm;
    default: return 0;
  }
}

void UnitFormatter_C::FormatSpeed(double kmh, int decimals, std::u16string& value, std::u16string& unit) const {
  // Indexed by distanceUnit, so the order must match the values of kMetric, kImperial and
  // kNautical; the range check below guards the access.
  static const char16_t* const kWords[] = {u"km/h", u"mph", u"knot"};
  value.clear();
  unit.clear();
  if (distanceUnit < kMetric || distanceUnit > kNautical) return;
  unit = kWords[distanceUnit];
  // The format is itself formatted: decimals 2 turns "%%.%df" into "%.2f". decimals must not be
  // negative.
  const std::u16string format = decimals != 0 ? utFormat(u"%%.%df", decimals) : u"%.0f";
  value = utFormat(format.c_str(), ConvertSpeed(kmh));
}

// Pace is time per distance, so it divides where speed multiplies: a longer unit takes longer.
// 5:00 per km becomes about 482.7 s, shown as 8:02 per mile.
std::int64_t UnitFormatter_C::ConvertPace(std::int64_t perKilometre) const {
  if (distanceUnit == kImperial) return std::int64_t(double(perKilometre) / kMilesPerKm);
  if (distanceUnit == kNautical) return std::int64_t(double(perKilometre) / kNauticalPerKm);
  return perKilometre;
}

void UnitFormatter_C::FormatPace(std::int64_t perKilometre, std::u16string& value, std::u16string& unit) const {
  unit = distanceUnit == kImperial ? u"m:s/mi" : distanceUnit == kNautical ? u"m:s/knot" : u"m:s/km";
  const std::int64_t pace = ConvertPace(perKilometre);
  // Pace counts 10,000,000 ticks to the second. Seconds are cut, not rounded, so they never read
  // 60, and minutes run past 59 without an hours field.
  const std::int64_t minutes = pace / 600000000;
  const std::int64_t seconds = (pace - minutes * 600000000) / 10000000;
  value = utFormat(u"%.2d:%.2d", int(minutes), int(seconds));
}

const char16_t* UnitFormatter_C::GetDistanceUnitWord() const {
  switch (distanceUnit) {
    case kMetric: return u"km";
    case kImperial: return u"mi";
    case kNautical: return u"NM";
    default: return u"Dist";
  }
}

double UnitFormatter_C::ConvertDistance(double km) const {
  if (distanceUnit == kImperial) return km * kMilesPerKm;
  if (distanceUnit == kNautical) return km * kNauticalPerKm;
  return km;
}

void UnitFormatter_C::FormatDistance(double km, bool precise, std::u16string& value, std::u16string& unit) const {
  // Nautical distances keep one decimal even when precise is set: 1.5 km reads "1.500" in metric
  // but "0.8" in NM.
  const char16_t* format = precise && distanceUnit != kNautical ? u"%.3f" : u"%.1f";
  value = utFormat(format, ConvertDistance(km));
  unit = distanceUnit == kImperial ? u"mi" : distanceUnit == kNautical ? u"NM" : u"km";
}

double UnitFormatter_C::MilesToKilometres(double miles) { return miles / kMilesPerKm; }
double UnitFormatter_C::FeetToKilometres(double feet) { return feet * 0.0003048; }

double UnitFormatter_C::ConvertAltitude(double metres) const {
  return distanceUnit == kImperial || distanceUnit == kNautical ? metres * kFeetPerMetre : metres;
}

void UnitFormatter_C::FormatAltitude(double metres, std::u16string& value, std::u16string& unit) const {
  value.clear();
  unit.clear();
  if (distanceUnit == kMetric) {
    // The cast cuts toward zero instead of rounding, here and for feet: 100 m is 328.08 ft and
    // reads "328".
    value = utFormat(u"%d", int(metres));
    unit = u"m";
  } else if (distanceUnit == kImperial || distanceUnit == kNautical) {
    value = utFormat(u"%d", int(metres * kFeetPerMetre));
    unit = u"ft";
  }
}

double UnitFormatter_C::FeetToMetres(double feet) { return feet / kFeetPerMetre; }

// The minute is the same in every system, so only the length part needs converting.
double UnitFormatter_C::ConvertClimb(double metresPerMinute) const { return ConvertAltitude(metresPerMinute); }

void UnitFormatter_C::FormatClimb(double metresPerMinute, std::u16string& value, std::u16string& unit) const {
  const bool feet = distanceUnit == kImperial || distanceUnit == kNautical;
  value = utFormat(u"%.1f", ConvertClimb(metresPerMinute));
  unit = feet ? u"ft/min" : u"m/min";
}

// Any weightUnit other than 1 means kilograms, and FormatWeight picks its unit word by the same
// test.
double UnitFormatter_C::ConvertWeight(double kg) const { return weightUnit == 1 ? kg * kPoundsPerKg : kg; }
double UnitFormatter_C::KilogramsToPounds(double kg) { return kg * kPoundsPerKg; }
double UnitFormatter_C::PoundsToKilograms(double lbs) { return lbs / kPoundsPerKg; }

void UnitFormatter_C::FormatWeight(double kg, std::u16string& value, std::u16string& unit) const {
  value = utFormat(u"%.1f", ConvertWeight(kg));
  unit = weightUnit == 1 ? u"lbs" : u"kg";
}

// With heightUnit 1, 180 cm reads "5 ft 10.9 in"; otherwise whole centimetres are shown with the
// fraction cut.
void UnitFormatter_C::FormatBodyHeight(double cm, std::u16string& text) const {
  if (heightUnit == 1) {
    int feet;
    double inches;
    CentimetresToFeetInches(cm, &feet, &inches);
    text = utFormat(u"%d ft %.1f in", feet, inches);
  } else {
    text = utFormat(u"%d cm", int(cm));
  }
}

double UnitFormatter_C::FeetInchesToCentimetres(int feet, double inches) { return (feet * 12 + inches) * kCmPerInch; }

void UnitFormatter_C::CentimetresToFeetInches(double cm, int* feet, double* inches) {
  *feet = int(cm / kCmPerInch) / 12;
  *inches = cm / kCmPerInch - 12.0 * *feet;
}

double UnitFormatter_C::CentimetresToInches(double cm) {
  int feet;
  double inches;
  CentimetresToFeetInches(cm, &feet, &inches);
  // Adding the feet back gives the full length in inches, about 70.87 for 180 cm.
  return 12.0 * feet + inches;
}
