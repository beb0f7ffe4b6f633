/*
 * Checks that a cancel flag is a handle to shared state: cancelling through one copy is seen by
 * the other copies, on other threads too, while a separately made flag stays untouched.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "common/cancel.h"

namespace brelvo {
namespace {

TEST(CancelFlag, CopiesShareOneFlag) {
  CancelFlag job;
  CancelFlag holder = job;
  CancelFlag other;
  EXPECT_FALSE(job.is_cancelled());
  holder.cancel();
  EXPECT_TRUE(job.is_cancelled());
  EXPECT_FALSE(other.is_cancelled());
  EXPECT_TRUE(job.shares_with(holder));
  EXPECT_FALSE(job.shares_with(other));

  other = job;
  EXPECT_TRUE(other.is_cancelled());
}

TEST(CancelFlag, MovedFromFlagStaysUsable) {
  CancelFlag source;
  CancelFlag target = std::move(source);
  target.cancel();
  EXPECT_TRUE(source.is_cancelled());  // a move copies, so both still share
}

TEST(CancelFlag, SeenAcrossThreads) {
  CancelFlag flag;
  // The worker leaves its loop only once its own copy reports the cancel, so join() would hang if
  // the copy were detached.
  std::thread worker([copy = flag] {
    while (!copy.is_cancelled()) std::this_thread::yield();
  });
  flag.cancel();
  worker.join();
  EXPECT_TRUE(flag.is_cancelled());
}

}  // namespace
}  // namespace brelvo
