/*
 * Checks test_pair, which adds a candidate to a group if the pairs link it to the members, in
 * either order. Both containers are compared after the call as well, since it uses up links and
 * extends the group.
 */
#include "core/test_pair.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using pairs_t = std::vector<std::pair<unsigned, unsigned>>;

TEST(TestPair, AdmitsACandidateLinkedToEveryMember) {
  std::vector<unsigned> group = {1, 2};
  pairs_t pairs = {{1, 3}, {3, 2}, {4, 5}};
  EXPECT_TRUE(test_pair(group, 3u, pairs));
  EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), group);
  EXPECT_EQ((pairs_t{{4, 5}}), pairs);
}

TEST(TestPair, RefusalStillConsumesTheLinksFound) {
  std::vector<unsigned> group = {1, 2};
  pairs_t pairs = {{1, 3}, {4, 5}};
  EXPECT_FALSE(test_pair(group, 3u, pairs));
  EXPECT_EQ((std::vector<unsigned>{1, 2}), group);
  EXPECT_EQ((pairs_t{{4, 5}}), pairs);
}

TEST(TestPair, RemovesOnlyTheLastLinkPerMember) {
  std::vector<unsigned> group = {1};
  pairs_t pairs = {{3, 1}, {7, 7}, {1, 3}};
  EXPECT_TRUE(test_pair(group, 3u, pairs));
  EXPECT_EQ((pairs_t{{3, 1}, {7, 7}}), pairs);
}

TEST(TestPair, MemberOrEmptyGroup) {
  std::vector<unsigned> group = {1, 2};
  pairs_t pairs = {{1, 2}};
  // A candidate already in the group is refused, and the pair 1-2 stays although it would link the
  // two.
  EXPECT_FALSE(test_pair(group, 2u, pairs));
  EXPECT_EQ((pairs_t{{1, 2}}), pairs);

  std::vector<unsigned> empty;
  // With no members there is no link to ask for, so the candidate enters.
  EXPECT_TRUE(test_pair(empty, 9u, pairs));
  EXPECT_EQ((std::vector<unsigned>{9}), empty);
}

}  // namespace
}  // namespace velto
