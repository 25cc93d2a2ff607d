// Seeded random and mutated inputs for the JSON reader: none may crash, hang or read out of bounds
// (the sanitizer build checks the last), and every result must write out.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "base/utJsonReader.h"
#include "base/utStr.h"

namespace {

const char16_t kAlphabet[] = u"{}[]:,\"'\\/*-+.eE0123456789 \n\r\ttrufalsnxuv\u00a0\u2028\u4e2d\0";

void ReadAndWrite(const std::u16string& text) {
  utJsonReader_C reader;
  std::unique_ptr<utJsonValue_C> value(reader.ParseText(text.data(), int(text.size())));
  ASSERT_NE(value, nullptr);
  delete value->ToText(u"", true);
  delete reader.GetErrorText();
}

}  // namespace

TEST(JsonFuzz, RandomTexts) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> pick(0, std::size(kAlphabet) - 2);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text(random() % 64, u' ');
    for (char16_t& c : text) c = kAlphabet[pick(random)];
    ReadAndWrite(text);
  }
}

TEST(JsonFuzz, MutatedAnswers) {
  const std::u16string seed =
      u"{\"status\":0,\"data\":{\"user\":'x',list:[1,2.5e3,-0,true,null,\"\\u00e9\\n\"]}, /*c*/ \"k\":false}";
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text = seed;
    for (int edits = 1 + random() % 4; edits > 0; --edits) {
      size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: if (at < text.size()) text.erase(at, 1 + random() % 8); break;
        case 1: text.insert(at, 1, kAlphabet[random() % (std::size(kAlphabet) - 1)]); break;
        default: if (at < text.size()) text[at] = char16_t(random() % 0x10000);
      }
    }
    ReadAndWrite(text);
  }
}
