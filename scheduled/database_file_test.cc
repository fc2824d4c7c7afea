#include "scheduled/database_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"

namespace scheduled {
namespace {

std::string Entries(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += std::string(database::EntryFromText(text).Text());
  return bytes;
}

TEST(ReadDatabase, ReadsWithoutCreatingOrChanging) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  std::string bytes = "unchanged";
  EXPECT_FALSE(ReadDatabase(env, "ORVANE.DAT", &bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(ReadDatabase(env, "", &bytes));
  EXPECT_TRUE(dir.List().empty());

  const std::string odd = Entries({"W1AW;11", "DL1ABC;3"}) + "XY";
  dir.Write("orvane.dat", odd);
  ASSERT_TRUE(ReadDatabase(env, "ORVANE.DAT", &bytes));
  EXPECT_EQ(bytes, odd);
  EXPECT_EQ(dir.Read("orvane.dat"), odd);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"orvane.dat"});
}

}  // namespace
}  // namespace scheduled
