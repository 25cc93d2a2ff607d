#pragma once
// The process-wide choice of metric, imperial or nautical units, with the conversions and texts of
// speeds, paces, distances, altitudes, climb rates, weights and body heights. All texts are metric
// until the owner of the settings sets the three choices.
#include <cstdint>
#include <string>

class UnitFormatter_C {
 public:
  enum { kMetric = 0, kImperial = 1, kNautical = 2 };

  // Speed in km/h with n decimals: "km/h", "mph" or "knot".
  void FormatSpeed(double kmh, int decimals, std::u16string& value, std::u16string& unit) const;
  double ConvertSpeed(double kmh) const;  // 0 for an unknown unit
  // Duration per kilometre in 100-ns units: "%.2d:%.2d" minutes and seconds per km, mile or nautical mile.
  void FormatPace(std::int64_t perKilometre, std::u16string& value, std::u16string& unit) const;
  std::int64_t ConvertPace(std::int64_t perKilometre) const;
  const char16_t* GetDistanceUnitWord() const;
  void FormatDistance(double km, bool precise, std::u16string& value, std::u16string& unit) const;
  double ConvertDistance(double km) const;
  static double MilesToKilometres(double miles);
  static double FeetToKilometres(double feet);
  // Whole metres or feet; no text for an unknown unit.
  void FormatAltitude(double metres, std::u16string& value, std::u16string& unit) const;
  double ConvertAltitude(double metres) const;
  static double FeetToMetres(double feet);
  void FormatClimb(double metresPerMinute, std::u16string& value, std::u16string& unit) const;
  double ConvertClimb(double metresPerMinute) const;
  void FormatWeight(double kg, std::u16string& value, std::u16string& unit) const;
  double ConvertWeight(double kg) const;
  static double KilogramsToPounds(double kg);
  static double PoundsToKilograms(double lbs);
  // "%d cm" or "%d ft %.1f in".
  void FormatBodyHeight(double cm, std::u16string& text) const;
  static double FeetInchesToCentimetres(int feet, double inches);
  static void CentimetresToFeetInches(double cm, int* feet, double* inches);
  static double CentimetresToInches(double cm);

  std::int32_t distanceUnit = kMetric;  // 0 km, 1 mi, 2 NM
  std::int32_t weightUnit = 0;          // 0 kg, 1 lbs
  std::int32_t heightUnit = 0;          // 0 cm, 1 feet and inches
};

// The single instance, made on first use with all three choices 0.
UnitFormatter_C& GetUnitFormatter();
