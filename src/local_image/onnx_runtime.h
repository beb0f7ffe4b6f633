// ONNX Runtime for the local picture tools: the runtime library is loaded
// once per process, at the first session request (build_onnx_session), and
// that outcome is final. Sessions are built from model bytes in memory with
// 2 intra-op and 1 inter-op threads and live for one engine call. Also the
// few tensor and run helpers the engines use, and check_image_cancelled.
// Every failure is a fixed Vietnamese sentence.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"

struct OrtSession;
struct OrtValue;

namespace brelvo::local_image {

inline constexpr std::string_view kRuntimeLoadFailed = "Không nạp được ONNX Runtime";
inline constexpr std::string_view kSessionFailed = "Không tạo được ONNX session";
inline constexpr std::string_view kThreadsFailed = "Không đặt được luồng ONNX";
inline constexpr std::string_view kModelFailed = "Không nạp được model ONNX";
inline constexpr std::string_view kImageCancelled = "Đã huỷ xử lý ảnh";

// The C API version asked of the library.
inline constexpr std::uint32_t kOrtApiVersion = 24;

// An owned tensor or other runtime value.
class OnnxValue {
 public:
  OnnxValue() = default;
  explicit OnnxValue(OrtValue* value) : value_(value) {}
  OnnxValue(OnnxValue&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  OnnxValue& operator=(OnnxValue&& other) noexcept;
  OnnxValue(const OnnxValue&) = delete;
  OnnxValue& operator=(const OnnxValue&) = delete;
  ~OnnxValue();

  OrtValue* get() const { return value_; }

 private:
  OrtValue* value_ = nullptr;
};

// The float32 data of a tensor with its shape; points into the value.
struct FloatTensorView {
  const float* data = nullptr;
  std::size_t count = 0;
  std::vector<std::int64_t> shape;
};

class OnnxSession {
 public:
  explicit OnnxSession(OrtSession* session) : session_(session) {}
  OnnxSession(OnnxSession&& other) noexcept : session_(other.session_) { other.session_ = nullptr; }
  OnnxSession& operator=(OnnxSession&&) = delete;
  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;
  ~OnnxSession();

  std::vector<std::string> input_names() const;
  std::vector<std::string> output_names() const;

  // Runs with the named inputs and asks for the named outputs; false when
  // the runtime refuses.
  Expected<std::vector<OnnxValue>, bool> run(const std::vector<std::string>& input_names,
                                             const std::vector<OrtValue*>& inputs,
                                             const std::vector<std::string>& output_names) const;

 private:
  OrtSession* session_;
};

// Loads the library at `library_path` unless a load already ran in this
// process (then the path is ignored), and builds a session from `model`.
Expected<OnnxSession, std::string> build_onnx_session(const std::string& library_path,
                                                      std::span<const std::uint8_t> model);

// A float32 or int64 tensor over the caller's buffer, which must outlive it.
Expected<OnnxValue, bool> make_float_tensor(std::span<float> data,
                                            std::span<const std::int64_t> shape);
Expected<OnnxValue, bool> make_int64_tensor(std::span<std::int64_t> data,
                                            std::span<const std::int64_t> shape);

// The data of a float32 tensor; false when the value is not one.
Expected<FloatTensorView, bool> read_float_tensor(const OnnxValue& value);

// "Đã huỷ xử lý ảnh" once the flag is set.
Expected<void, std::string> check_image_cancelled(const CancelFlag& cancel);

}  // namespace brelvo::local_image
