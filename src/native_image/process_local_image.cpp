/*
 * Turns a picture request into a background job in two stages. process_local_image parses and
 * checks the arguments, decodes the pixels and claims the shared job slot last, so a bad request
 * is refused before it can occupy the slot. The closure it returns owns the claim and an ImageJob.
 * In that closure run_image_job finds the runtime and models beside the executable, runs one
 * engine and encodes its pixels as the JSON reply.
 */
#include "native_image/process_local_image.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/records.h"
#include "common/uuid.h"
#include "desktop/native_state.h"
#include "local_image/segmentation.h"
#include "local_image/upscale.h"
#include "native_image/local_image_checks.h"
#include "native_image/local_image_state.h"
#include "platform/process.h"
#include "records/maker_records.h"
#include "storage/connection.h"

namespace brelvo {

namespace {

namespace fs = std::filesystem;
using local_image::SamPoint;

constexpr std::string_view kSam = "sam";
// These limits apply to the Base64 text, before decoding. The largest SAM picture has 1280 * 1280
// * 4 = 6,553,600 bytes, which encode to 8,738,136 characters and just fit.
constexpr std::size_t kSamTextLimit = 8'800'000;
// A 640 by 640 picture has 1,638,400 bytes, which encode to 2,184,536 characters.
constexpr std::size_t kUpscaleTextLimit = 2'200'000;

CommandError failure(std::string_view message) {
  return command_error(kLocalImageFailed, message);
}

// A JSON integer that fits a signed 64-bit value.
struct I64 {
  using type = std::int64_t;
  Expected<type> operator()(const json::Json& v) const {
    if (v.is_number_unsigned()) {
      // The unsigned case is tested first so that a value above the signed maximum, such as
      // 9223372036854775808, is refused and not cast to a negative number.
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<type>::max())) {
        return unexpected(json::invalid_value(v, "i64"));
      }
      return static_cast<type>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<type>();
    return unexpected(json::invalid_type(v, "i64"));
  }
};

const json::RecordSpec<SamPoint>& point_spec() {
  // Static because process_local_image hands out a pointer to this spec.
  static const auto spec = json::RecordSpec<SamPoint>("Point")
                               .required("x", &SamPoint::x, json::F64{})
                               .required("y", &SamPoint::y, json::F64{})
                               .required("label", &SamPoint::label, I64{});
  return spec;
}

// Each name except "sam" also ends a model's file name in run_image_job, so a name added here
// needs a matching model file.
bool is_action(std::string_view action) {
  return action == kSam || action == "scale2x" || action == "noise1_scale2x" ||
         action == "noise3_scale2x";
}

Expected<void, CommandError> check_arguments(std::string_view action, const ImageSource& image,
                                             std::string_view job_id) {
  // An unknown action gets the upscaling limits here, but is_action refuses it below.
  const std::uint64_t limit = action == kSam ? 1280 : 640;
  const std::size_t text_limit = action == kSam ? kSamTextLimit : kUpscaleTextLimit;
  bool valid = is_action(action) && image.width >= 8 && image.height <= limit &&
               image.width <= limit && image.height >= 8 && image.rgba.size() <= text_limit &&
               uuid::is_uuid_text(job_id);
  if (!valid) return unexpected(failure(kLocalImageArgumentsInvalid));
  return {};
}

// The whole model file; a missing or unreadable file names the model.
Expected<std::vector<std::uint8_t>, CommandError> read_model(const fs::path& folder,
                                                             std::string_view name) {
  std::ifstream in(folder / "models" / (std::string(name) + ".onnx"), std::ios::binary);
  std::vector<std::uint8_t> bytes;
  if (in.is_open()) {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!in.is_open() || in.bad()) {
    return unexpected(command_error_with_message(
        kLocalImageFailed, std::string(kModelUnreadable) + " \"" + std::string(name) + "\""));
  }
  return bytes;
}

// Owns all that the blocking step needs, so the step does not depend on the command's context or
// input.
struct ImageJob {
  std::string action;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // Exactly width * height * 4 bytes, checked before the job is built.
  std::vector<std::uint8_t> rgba;
  std::vector<SamPoint> points;
  CancelFlag cancel;
  bool has_data_folder = false;
};

CommandReply picture_reply(std::uint64_t width, std::uint64_t height,
                           std::span<const std::uint8_t> rgba) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  out.key("width").u64(width);
  out.key("height").u64(height);
  out.key("rgba").string(base64::encode(rgba));
  out.end_object();
  return CommandReply::json_text(std::move(text));
}

CommandOutcome run_image_job(const ImageJob& job) {
  // Only the presence of NativeState was recorded; nothing below reads a path from it.
  if (!job.has_data_folder) return unexpected(failure(kNoDataFolder));
  auto executable = platform::executable_path();
  if (!executable || executable->parent_path().empty()) {
    return unexpected(failure(kNoResourceFolder));
  }
  const fs::path folder = executable->parent_path();
  const fs::path library = folder / "runtime" / kOnnxRuntimeFileName;
  std::error_code error;
  // With an error code the test does not throw, so a path that cannot be examined also counts as a
  // missing runtime.
  if (!fs::is_regular_file(library, error)) return unexpected(failure(kRuntimeMissing));
  // The path's bytes as they are: a folder name that is not valid text
  // must still reach the loader unchanged.
  const std::string library_path = library.native();
  if (job.action == kSam) {
    BRELVO_TRY(auto encoder, read_model(folder, "sam-vision_encoder_fp16"));
    BRELVO_TRY(auto decoder, read_model(folder, "sam-prompt_encoder_mask_decoder_fp16"));
    auto result = local_image::segment_sam(library_path, encoder, decoder, job.width, job.height,
                                           job.rgba, job.points, job.cancel);
    if (!result) return unexpected(failure(result.error()));
    // The segmentation reply keeps the request's size, while the upscaling reply below takes its
    // size from the engine's result.
    return picture_reply(job.width, job.height, *result);
  }
  // For example, "noise1_scale2x" reads models/waifu2x-noise1_scale2x.onnx.
  BRELVO_TRY(auto model, read_model(folder, "waifu2x-" + job.action));
  auto result = local_image::upscale_waifu2x(library_path, model, job.width, job.height, job.rgba,
                                             job.cancel);
  if (!result) return unexpected(failure(result.error()));
  return picture_reply(result->width, result->height, result->rgba);
}

}  // namespace

TaskStep process_local_image(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(std::string action, args.required<json::Text>("action"));
  BRELVO_TRY(ImageSource image, args.required("image", image_source_spec()));
  BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
  BRELVO_TRY(auto points,
             args.optional("points", json::ListOf<json::RecordKind<SamPoint>>{{&point_spec()}}));
  (void)connection;  // read and checked; the processing itself does not use it

  // Must come before the decoding and the size product below, which rely on its bounds.
  BRELVO_CHECK(check_arguments(action, image, job_id));
  // Missing points and an empty list are treated alike, so upscaling accepts both.
  std::vector<SamPoint> point_list = points ? std::move(*points) : std::vector<SamPoint>{};
  if (action == kSam) {
    auto checked = local_image::check_sam_points(image.width, image.height, point_list);
    if (!checked) return unexpected(failure(checked.error()));
  } else if (!point_list.empty()) {
    return unexpected(failure(kPointsOnlyForSam));
  }
  BRELVO_TRY(std::vector<std::uint8_t> rgba, image_data_error(base64::decode(image.rgba)));
  // The product cannot overflow, since both sides are at most 1280 by now. An 8 by 8 picture needs
  // 8 * 8 * 4 = 256 bytes.
  if (rgba.size() != image.width * image.height * 4) {
    return unexpected(failure(kImageSizeMismatch));
  }
  // The text is no longer needed once decoded. clear() alone would keep its storage, which can be
  // millions of characters.
  image.rgba.clear();
  image.rgba.shrink_to_fit();

  LocalImageState* state = context.state<LocalImageState>();
  if (state == nullptr) return unexpected(failure(kLocalImageUnavailable));
  ImageJob job{.action = std::move(action),
               .width = image.width,
               .height = image.height,
               .rgba = std::move(rgba),
               .points = std::move(point_list),
               .cancel = input.cancel,
               .has_data_folder = context.state<NativeState>() != nullptr};
  // The slot entry carries the job's own cancel flag, the one run_image_job passes to the engine.
  auto claim = runtime::claim_job(state->job_slot, runtime::RunningJob{job_id, job.cancel});
  if (!claim) {
    if (claim.error() == runtime::ClaimRefusal::Poisoned) {
      return unexpected(failure(kLocalImageUnavailable));
    }
    return unexpected(failure(kLocalImageBusy));
  }
  // The body never names the claim, but capturing it keeps it alive as long as the closure, which
  // ties the slot to the job.
  return TaskStep::blocking(
      failure(kLocalImageInterrupted),
      [claim = std::move(claim).value(), job = std::move(job)]() -> CommandOutcome {
        return run_image_job(job);
      });
}

}  // namespace brelvo
