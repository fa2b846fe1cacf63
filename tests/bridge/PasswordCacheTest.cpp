// The HTTP server's password checks run on the bridge's loop, so a password that matched is
// remembered: what is remembered must never let a wrong password, or a changed hash, in.

#include <gtest/gtest.h>

#include <string>

#include "tools/relaybridge/Passwords.h"

using relaybridge::PasswordCache;

namespace {

// openssl passwd -6 -salt relaysalt secret; ... -salt othersalt other
const std::string kSecret =
    "$6$relaysalt$T3CHpWG/Ccx4uioDJmfTr2id8l2Aq..a6K5IEZuj9eSV09RbiCD0PjK3fy/"
    "BGO.URtFJA20tTatt4p5gMmtZn.";
const std::string kOther =
    "$6$othersalt$eMcU/nJ8pRnR7JyhmYydf4xIZpFEZN9gbUjJ67B9PG9TZgoBq5B5mUj."
    "2afJl1okAmT9zZv82ieToiVvvaEr50";

}  // namespace

TEST(PasswordCacheTest, ARememberedMatchLetsNoWrongPasswordNorOtherHashIn) {
  PasswordCache cache;
  EXPECT_FALSE(cache.Matches("alice", "wrong", kSecret));
  EXPECT_TRUE(cache.Matches("alice", "secret", kSecret));
  EXPECT_TRUE(cache.Matches("alice", "secret", kSecret));  // now from memory
  EXPECT_FALSE(cache.Matches("alice", "wrong", kSecret));
  EXPECT_FALSE(cache.Matches("alice", "secre", kSecret));
  // The same user and password against another stored hash is checked afresh.
  EXPECT_FALSE(cache.Matches("alice", "secret", kOther));
  EXPECT_TRUE(cache.Matches("alice", "other", kOther));
  EXPECT_EQ(cache.Size(), 2u);
}

TEST(PasswordCacheTest, HoldsAtMostItsBoundAndStillChecksWhatItForgot) {
  PasswordCache cache;
  for (std::size_t k = 0; k < PasswordCache::kSize + 5; ++k) {
    ASSERT_TRUE(cache.Matches("user" + std::to_string(k), "secret", kSecret));
  }
  EXPECT_EQ(cache.Size(), PasswordCache::kSize);
  EXPECT_TRUE(cache.Matches("user0", "secret", kSecret));  // forgotten first, hashed again
  EXPECT_FALSE(cache.Matches("user0", "wrong", kSecret));
  EXPECT_EQ(cache.Size(), PasswordCache::kSize);
}
