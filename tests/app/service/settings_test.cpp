// The service settings: usable defaults on a fresh system, and every value read afresh once written.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/prod/win32/running/formats/ServiceSettings.h"

namespace {

TEST(ServiceSettings, DefaultsKeepTheirFormAndWrittenValuesWin) {
  // An emptied value reads as its default (tests before this one may have pointed them elsewhere).
  for (auto set : {SetWebBase, SetGraphBase, SetShareBase, SetClientName, SetSalt, SetWebDomain}) set(u"");
  for (const std::u16string& base : {GetWebBase(), GetGraphBase(), GetShareBase()}) {
    EXPECT_EQ(base.rfind(u"https://", 0), 0u);  // tokens and passwords never cross in clear by default
    EXPECT_NE(base.back(), u'/');
  }
  const std::u16string client = GetClientName(), salt = GetSalt();
  EXPECT_EQ(client.size(), 10u);
  EXPECT_TRUE(std::all_of(client.begin(), client.end(), [](char16_t c) { return c < 0x80; }));
  EXPECT_EQ(salt.size(), 14u);
  EXPECT_TRUE(std::all_of(salt.begin(), salt.end(), [](char16_t c) { return c > 0x20 && c < 0x7f; }));
  EXPECT_FALSE(GetWebDomain().empty());

  SetWebBase(u"http://127.0.0.1:8080");
  SetSalt(u"abcdefghijklmn");
  SetWebDomain(u"example.org");
  EXPECT_EQ(GetWebBase(), u"http://127.0.0.1:8080");
  EXPECT_EQ(GetSalt(), u"abcdefghijklmn");
  EXPECT_EQ(GetWebDomain(), u"example.org");
  EXPECT_EQ(GetClientName(), client);
}

}  // namespace
