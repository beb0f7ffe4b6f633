// The snapshot cache with a real picture: what reuses the cached snapshot
// and what quantises again.
#include <gtest/gtest.h>

#include "maker/edit.h"
#include "native_maker/maker_core_steps.h"
#include "native_maker/maker_snapshot_cache.h"
#include "picture_support.h"

namespace brelvo {
namespace {

using testing::Picture;

MakerRequest request_of(const json::Json& value) {
  auto request = maker_request_spec().read(value);
  EXPECT_TRUE(request.has_value()) << (request ? "" : request.error());
  return request ? *request : MakerRequest{};
}

class SnapshotCache : public ::testing::Test {
 protected:
  void SetUp() override { picture_ = testing::read_png(testing::kIconPath); }

  MakerRequest request(json::Json values = json::Json::object()) const {
    return request_of(testing::maker_request(picture_, "keychain", std::move(values)));
  }
  std::shared_ptr<const maker::MakerSnapshot> load(const MakerRequest& request,
                                                   std::string_view owner = "owner-a",
                                                   std::string_view held_as = {}) {
    auto snapshot = load_maker_snapshot(cache_, owner, request, cancel_, held_as);
    EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error());
    return snapshot ? *snapshot : nullptr;
  }
  bool hold(const Image& image) {
    return hold_picture(cache_, "owner-a", "job-1", image.width, image.height,
                        std::make_shared<const std::string>(image.rgba));
  }

  Picture picture_;
  MakerSnapshotCache cache_;
  CancelFlag cancel_;
};

TEST_F(SnapshotCache, ReusesTheSnapshotWhenOnlyEditsOrOtherSettingsChange) {
  auto first = load(request());
  ASSERT_TRUE(first);
  ASSERT_TRUE(cache_.entry);
  EXPECT_EQ(cache_.entry->owner_key, "owner-a");

  MakerRequest edited = request();
  edited.edits.push_back(json::Json{{"cmd", "fill"}, {"x", 3}, {"y", 4}, {"ci", 1}});
  EXPECT_EQ(load(edited).get(), first.get());
  EXPECT_EQ(load(request({{"size", 30}})).get(), first.get());
}

TEST_F(SnapshotCache, QuantisesAgainForAnotherOwnerSettingOrPixel) {
  auto first = load(request());
  ASSERT_TRUE(first);
  auto other_owner = load(request(), "owner-b");
  EXPECT_NE(other_owner.get(), first.get());
  EXPECT_EQ(cache_.entry->owner_key, "owner-b");
  EXPECT_EQ(*other_owner, *first);

  const json::Json changes = {{"k", 3},    {"denoise", 2}, {"smooth", 1},
                              {"minA", 9}, {"eps", 10},    {"tension", 20}};
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    auto base = load(request(), "owner-c");
    EXPECT_NE(load(request({{it.key(), *it}}), "owner-c").get(), base.get()) << it.key();
  }

  auto base = load(request());
  Picture changed = picture_;
  changed.rgba[4 * 100] ^= 1;
  EXPECT_NE(load(request_of(testing::maker_request(changed))).get(), base.get());
}

TEST_F(SnapshotCache, KeepsOnlySnapshotsWithinTheSizeLimit) {
  auto snapshot = load(request());
  ASSERT_TRUE(snapshot);
  const std::uint64_t size = estimate_snapshot_bytes(*snapshot);
  EXPECT_GT(size, 96u + 2u * 48 * 48);

  cache_ = MakerSnapshotCache{};
  cache_.size_limit = size;
  load(request());
  EXPECT_TRUE(cache_.entry);

  cache_ = MakerSnapshotCache{};
  cache_.size_limit = size - 1;
  EXPECT_TRUE(load(request()));
  EXPECT_FALSE(cache_.entry);
}

TEST_F(SnapshotCache, FailuresLeaveTheEntryAsTheySay) {
  auto kept = load(request());
  MakerRequest bad = request();
  bad.image.rgba = "!!";
  auto failed = load_maker_snapshot(cache_, "owner-a", bad, cancel_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "INVALID_MAKER_IMAGE");
  ASSERT_TRUE(cache_.entry);
  EXPECT_EQ(cache_.entry->snapshot.get(), kept.get());

  CancelFlag cancelled;
  cancelled.cancel();
  auto stopped = load_maker_snapshot(cache_, "owner-b", request(), cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Đã hủy dựng Maker.");
  EXPECT_EQ(cache_.entry->snapshot.get(), kept.get());
}

// The digest of a picture the cache holds is worked out once for each set
// of settings and kept with the picture; it serves that picture of that
// project only.
TEST_F(SnapshotCache, AHeldPicturesDigestServesThatPictureAndProjectOnly) {
  const MakerRequest sent = request();
  ASSERT_TRUE(hold(sent.image));
  auto first = load(sent, "owner-a", "job-1");
  ASSERT_TRUE(first);
  // Kept: the picture is not read again (a text that would not decode
  // stands in for it here).
  MakerRequest unread = sent;
  unread.image.rgba = "!!";
  EXPECT_EQ(load(unread, "owner-a", "job-1").get(), first.get());
  EXPECT_FALSE(load_maker_snapshot(cache_, "owner-a", unread, cancel_));

  // Other settings: quantised again, and back.
  auto other = load(request({{"k", 3}}), "owner-a", "job-1");
  EXPECT_NE(other.get(), first.get());
  auto back = load(sent, "owner-a", "job-1");
  EXPECT_NE(back.get(), other.get());
  EXPECT_EQ(*back, *first);

  // Another picture held, under the same job id (a build sent again).
  Picture changed = picture_;
  changed.rgba[4 * 100] ^= 1;
  const MakerRequest resent = request_of(testing::maker_request(changed));
  ASSERT_TRUE(hold(resent.image));
  auto fresh = load(resent, "owner-a", "job-1");
  EXPECT_NE(fresh.get(), back.get());

  // Another project naming the same job id works the digest out itself.
  auto elsewhere = load(resent, "owner-b", "job-1");
  ASSERT_TRUE(cache_.entry);
  EXPECT_EQ(cache_.entry->owner_key, "owner-b");
  EXPECT_NE(elsewhere.get(), fresh.get());
}

// The build skips the edit replay for an empty list; the replay would
// give the same snapshot.
TEST_F(SnapshotCache, AnEmptyEditListGivesTheSnapshotUnchanged) {
  auto snapshot = load(request());
  ASSERT_TRUE(snapshot);
  auto copied = maker_steps::apply_edits(*snapshot, request(), cancel_);
  auto replayed = maker::apply_maker_edit(*snapshot, request(), cancel_);
  ASSERT_TRUE(copied);
  ASSERT_TRUE(replayed) << replayed.error();
  EXPECT_EQ(*copied, *replayed);
  EXPECT_EQ(*copied, *snapshot);
}

}  // namespace
}  // namespace brelvo
