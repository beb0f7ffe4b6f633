/*
 * Sends process_local_image and cancel_local_image through a dispatcher inside this process and
 * checks how they share the single job slot in LocalImageState. The first test claims the slot by
 * hand, so its call is turned away without a runtime or a model. The second runs a real SAM job:
 * it starts the call, waits until the slot is seen taken, cancels by id, and then checks the
 * answer, the free slot and a new call, in that order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/base64.h"
#include "dispatch_support.h"
#include "native_image/local_image_state.h"
#include "onnx_test_models.h"
#include "platform/process.h"

namespace brelvo {
namespace {

namespace fs = std::filesystem;
namespace models = local_image::testing;
using testing::call_and_wait;
using testing::DispatchRig;
using testing::make_call;
using testing::Recorder;

constexpr const char* kJobId = "123e4567-e89b-12d3-a456-426614174000";

// The picture is uniform, 200 in every channel. Side 8 gives 256 bytes before base64 and side 1280
// gives 6,553,600. The point (1,1) lies inside for any side of 2 or more.
std::string sam_args(std::uint64_t side) {
  std::vector<std::uint8_t> rgba(side * side * 4, 200);
  return "{\"connection\":{\"url\":\"u\",\"token\":\"t\"},\"action\":\"sam\",\"image\":{"
         "\"width\":" +
         std::to_string(side) + ",\"height\":" + std::to_string(side) + ",\"rgba\":\"" +
         base64::encode(rgba) + "\"},\"jobId\":\"" + kJobId +
         "\",\"points\":[{\"x\":1,\"y\":1,\"label\":1}]}";
}

// The lock is dropped on return, so the answer is only a snapshot. A lock that cannot be had
// counts as not taken.
bool slot_taken(LocalImageState& state) {
  auto guard = state.job_slot->lock();
  return guard && (**guard).has_value();
}

TEST(LocalImageJobs, SecondCallWhileAJobRunsIsBusyEvenWithTheSameId) {
  DispatchRig rig;
  LocalImageState& state = rig.state<LocalImageState>();
  CancelFlag running_flag;
  auto claim = runtime::claim_job(state.job_slot, runtime::RunningJob{kJobId, running_flag});
  ASSERT_TRUE(claim);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "process_local_image", sam_args(8)),
            "failed {\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"Bộ xử lý ảnh trên máy đang "
            "bận\"}");
  // A refused call must leave the holder alone, although both carry the same id: its flag stays
  // unset and its claim stays in place.
  EXPECT_FALSE(running_flag.is_cancelled());
  EXPECT_TRUE(slot_taken(state));
}

// The runtime and the models beside this test executable, for the real job.
class RunningImageJob : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::executable_path()->parent_path();
    fs::create_directories(folder_ / "runtime");
    fs::create_directories(folder_ / "models");
    // Overwriting lets the setup succeed when an interrupted run left the library behind.
    fs::copy_file(models::onnx_runtime_library(), folder_ / "runtime" / "libonnxruntime.so.1",
                  fs::copy_options::overwrite_existing);
    models::write_bytes(folder_ / "models" / "sam-vision_encoder_fp16.onnx",
                        models::sam_encoder_model());
    models::write_bytes(folder_ / "models" / "sam-prompt_encoder_mask_decoder_fp16.onnx",
                        models::sam_decoder_model());
  }
  void TearDown() override {
    fs::remove_all(folder_ / "runtime");
    fs::remove_all(folder_ / "models");
  }
  fs::path folder_;
};

TEST_F(RunningImageJob, ExactIdCancelsTheRunningCallAndFreesTheSlot) {
  DispatchRig rig;
  LocalImageState& state = rig.state<LocalImageState>();
  auto recorder = std::make_shared<Recorder>();
  deliver_call(rig.dispatcher, make_call("process_local_image", sam_args(1280), recorder));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // An early answer ends the wait too, so a job that fails at once shows its text in the assertion
  // below instead of using up the 30 seconds.
  while (!slot_taken(state) && recorder->answers() == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(slot_taken(state)) << recorder->text();
  // This id differs from the job's only in its capital E. Both cancels answer "ok null", so the
  // reply does not tell whether an id matched.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "cancel_local_image",
                          "{\"jobId\":\"123E4567-e89b-12d3-a456-426614174000\"}"),
            "ok null");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "cancel_local_image",
                          std::string("{\"jobId\":\"") + kJobId + "\"}"),
            "ok null");
  ASSERT_TRUE(recorder->wait());
  EXPECT_EQ(recorder->text(),
            "failed {\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"Đã huỷ xử lý ảnh\"}");
  EXPECT_FALSE(slot_taken(state));
  // The slot is free again: a small picture now goes through.
  EXPECT_EQ(call_and_wait(rig.dispatcher, "process_local_image", sam_args(8)).rfind("ok {", 0), 0u);
}

}  // namespace
}  // namespace brelvo
