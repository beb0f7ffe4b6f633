// The C interface of the maker core, as the native build runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maker/maker_api.h"
#include "maker/snapshot.h"
#include "picture_corpus.h"

namespace brelvo::maker {
namespace {

using testing::flat_picture;
using testing::maker_call;

// Holds its own copy of the reply, so it stays valid after the C result is freed.
struct Outcome {
  bool ok;
  std::vector<std::uint8_t> bytes;
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// Runs one operation through the whole C life cycle: run, read the size, data and flag, then free.
Outcome call(const char* operation, const std::string& request) {
  BrelvoMakerResult* result = brelvo_maker_run(operation, request.data(), request.size());
  const std::uint8_t* data = brelvo_maker_result_data(result);
  Outcome out{brelvo_maker_result_ok(result) == 1,
              std::vector<std::uint8_t>(data, data + brelvo_maker_result_size(result))};
  // The bytes must be copied out before this call, since data points into memory obtained from the
  // result.
  brelvo_maker_result_free(result);
  return out;
}

TEST(MakerCInterface, SnapshotAndPictureReply) {
  const std::string request =
      maker_call("keychain", json::Json::object(), flat_picture(8, 8, 26, 43, 60, 255));
  const Outcome snapshot = call("snapshot", request);
  ASSERT_TRUE(snapshot.ok) << snapshot.text();
  // The first four bytes tell the two reply kinds apart, though both come from the same request.
  EXPECT_EQ(snapshot.text().substr(0, 4), "KVMS");
  const Outcome picture = call("picture", request);
  ASSERT_TRUE(picture.ok) << picture.text();
  EXPECT_EQ(picture.text().substr(0, 4), "KVTM");
}

TEST(MakerCInterface, FailuresAreTexts) {
  // Alpha 127 is one below the 128 that the mask tests count as set, so the picture is well formed
  // but has no visible pixel.
  const auto transparent = flat_picture(8, 8, 1, 2, 3, 127);
  EXPECT_EQ(call("picture", maker_call("keychain", json::Json::object(), transparent)).text(),
            "EMPTY_IMAGE");
  // The picture is still transparent, so this also shows that the mode, matched by case, is
  // checked before emptiness.
  EXPECT_EQ(call("picture", maker_call("Keychain", json::Json::object(), transparent)).text(),
            "INVALID_MAKER_MODE");
  EXPECT_EQ(call("snapshot", maker_call("dia", {{"k", 40}}, transparent)).text(),
            "INVALID_MAKER_FIELD: k");
  // "AAAA" decodes to three bytes where 8 x 8 pixels need 256.
  EXPECT_EQ(call("snapshot", maker_call("dia", json::Json::object(), 8, 8, "AAAA")).text(),
            "INVALID_IMAGE_LENGTH");
  EXPECT_EQ(call("other", maker_call("dia", json::Json::object(), transparent)).text(),
            "UNKNOWN_MAKER_OPERATION: other");
  const Outcome broken = call("snapshot", "{\"request\":");
  EXPECT_FALSE(broken.ok);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(broken.text().rfind("INVALID_MAKER_REQUEST: ", 0), 0u);
  // The request is read as the build command reads it: unknown members fail.
  const Outcome unknown = call("snapshot", R"({"request":{"mode":"dia","colour":1}})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.text().find("unknown field `colour`"), std::string::npos) << unknown.text();
  EXPECT_FALSE(call("snapshot", "").ok);
}

}  // namespace
}  // namespace brelvo::maker
