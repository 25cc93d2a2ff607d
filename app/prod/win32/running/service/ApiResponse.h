#pragma once
// CApiResponse: the record one JSON answer of the service is read into. A member that is absent
// leaves its field as it was, and record ids are appended, so a second answer read into the same record
// overwrites only what it carries.
#include <string>
#include <vector>

class CApiResponse {
 public:
  // False, with the record unchanged, when the text's top value is not an object.
  bool Parse(const std::u16string& answer);
  const std::vector<std::u16string>& GetRecordIds() const { return recordIds; }
  std::u16string GetDeviceConfigJson() const { return device_config_json; }

  std::u16string error_type;
  std::u16string error_string;
  std::u16string signature;
  std::u16string uid;
  std::u16string name;
  std::u16string gender_id;
  std::u16string country_id;
  std::u16string city_id;
  std::u16string img_url;
  std::u16string datetime_utc;
  std::vector<std::u16string> recordIds;
  std::u16string device_config_json;
};
