// The stream that hands a command's answer to the web view: every byte in
// order, many 8 KiB reads answered in one main loop turn, and a turn left
// to the rest of the window after each batch.
#include <gtest/gtest.h>

#include <string>

#include "desktop/gtk/reply_stream.h"
#include "web_view_reader.h"

namespace brelvo::gtk {
namespace {

std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 13));
  return body;
}

TEST(ReplyStream, HandsOverEveryByteInFewTurns) {
  // Empty, less than a read, reads ending on and off a batch, 8.7 MB.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{100}, std::size_t{testing::kWebViewReadBlock * kRepliesPerTurn},
        std::size_t{testing::kWebViewReadBlock * kRepliesPerTurn + 1}, std::size_t{8'738'616}}) {
    const std::string body = body_of(size);
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = reply_stream_new(bytes);
    g_bytes_unref(bytes);
    testing::WebViewRead read = testing::read_like_the_web_view(stream);
    g_object_unref(stream);
    EXPECT_FALSE(read.failed) << size;
    EXPECT_TRUE(read.bytes == body) << size;
    // One read more than the blocks (the one that finds the end).
    const std::size_t reads = size / testing::kWebViewReadBlock + 2;
    EXPECT_LE(read.turns, static_cast<int>(reads / kRepliesPerTurn + 1)) << size;
    EXPECT_GE(read.turns, static_cast<int>(reads / (kRepliesPerTurn + 1))) << size;
  }
}

TEST(ReplyStream, ReadsAtOnceToo) {
  const std::string body = body_of(20'000);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = reply_stream_new(bytes);
  g_bytes_unref(bytes);
  std::string read(body.size() + 10, '\0');
  gsize got = 0;
  ASSERT_TRUE(g_input_stream_read_all(stream, read.data(), read.size(), &got, nullptr, nullptr));
  read.resize(got);
  EXPECT_EQ(read, body);
  g_object_unref(stream);
}

}  // namespace
}  // namespace brelvo::gtk
