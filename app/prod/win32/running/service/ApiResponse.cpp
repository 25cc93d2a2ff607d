/*
 * Reads one JSON answer into the record's text fields by walking the members of its top object.
 * Known keys are matched against a table of field pointers, record ids are collected in a list,
 * and other keys are ignored.
 */
#include "app/prod/win32/running/service/ApiResponse.h"

#include <memory>

#include "base/utJsonReader.h"

namespace {

// A scalar's text as it is (a string unquoted); an array or object as its JSON text.
std::u16string ValueText(const utJsonValue_C& value) {
  std::u16string text;
  const bool nested = value.GetType() == kJsonArray || value.GetType() == kJsonObject;
  value.WriteText(text, u"", nested);
  return text;
}

}  // namespace

bool CApiResponse::Parse(const std::u16string& answer) {
  utJsonReader_C reader;
  std::unique_ptr<utJsonValue_C> tree(reader.ParseText(answer.c_str(), int(answer.size())));
  if (tree == nullptr || tree->GetType() != kJsonObject) return false;

  struct Key {
    // A pointer to member lets one loop fill whichever field matches; a new plain text key needs
    // only its field and a row in the table.
    const char16_t* key;
    std::u16string CApiResponse::*field;
  };
  static const Key kKeys[] = {
      {u"error_type", &CApiResponse::error_type},     {u"error_string", &CApiResponse::error_string},
      {u"signature", &CApiResponse::signature},       {u"uid", &CApiResponse::uid},
      {u"name", &CApiResponse::name},                 {u"gender_id", &CApiResponse::gender_id},
      {u"country_id", &CApiResponse::country_id},     {u"city_id", &CApiResponse::city_id},
      {u"img_url", &CApiResponse::img_url},           {u"datetime_utc", &CApiResponse::datetime_utc},
      {u"device_config_json", &CApiResponse::device_config_json},
  };
  for (const auto& [key, value] : *tree->GetObject()) {
    if (value == nullptr) continue;
    if (key == u"record_id") {
      // An object contributes each of its values and its keys are dropped: {"a":"12","b":"15"}
      // appends 12 and 15. Otherwise the whole value becomes one id.
      if (const utJsonObject_T* ids = value->GetObject()) {
        for (const auto& [idKey, id] : *ids) {
          if (id != nullptr) recordIds.push_back(ValueText(*id));
        }
      } else {
        recordIds.push_back(ValueText(*value));
      }
      continue;
    }
    for (const Key& known : kKeys) {
      if (key == known.key) this->*known.field = ValueText(*value);
    }
  }
  return true;
}
