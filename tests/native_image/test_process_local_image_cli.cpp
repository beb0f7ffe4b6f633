/*
 * Runs a private copy of brelvo-cli as a child process and checks its exit status and its output
 * text. The fixture builds an application folder with a runtime and small test models, and the
 * free helpers build the JSON arguments. Each call writes those arguments to a file, starts a new
 * process through the shell and collects everything it prints. Since no process outlives its call,
 * a test can alter the folder between calls and the next one sees the change.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "onnx_test_models.h"

namespace brelvo {
namespace {

namespace fs = std::filesystem;
using json::Json;
using Bytes = std::vector<std::uint8_t>;
namespace models = local_image::testing;

constexpr const char* kJobId = "123e4567-e89b-12d3-a456-426614174000";
// The general refusal. Other checks have texts of their own, so the message shows which check
// answered first.
constexpr const char* kInvalid = "Thông số xử lý ảnh không hợp lệ";

struct CliResult {
  // Stays -1 when the shell cannot be started or does not exit normally, so it never equals the
  // expected 0 or 1.
  int status = -1;
  std::string out;  // standard output, then standard error
};

// Makes one shell word. Inside single quotes only the quote itself is special, so it is closed,
// escaped and reopened: a'b becomes 'a'\''b'.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A copy of brelvo-cli in a folder of its own, with runtime/ and models/.
class ImageCli : public ::testing::Test {
 protected:
  void SetUp() override { make_app("app"); }
  void TearDown() override { fs::remove_all(root_); }

  // The root folder is made once. A later call adds a second application beside the first and
  // points app_ at it; the name must be new, because copying onto an existing file throws.
  void make_app(const std::string& name) {
    if (root_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "brelvo-image-XXXXXX").string();
      // mkdtemp replaces the X letters in place, so it needs the string's own writable buffer.
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
      root_ = pattern;
    }
    app_ = root_ / name;
    fs::create_directories(app_ / "runtime");
    fs::create_directories(app_ / "models");
    fs::copy_file(BRELVO_CLI_PATH, app_ / "brelvo-cli");
    fs::copy_file(models::onnx_runtime_library(), app_ / "runtime" / "libonnxruntime.so.1");
    for (const char* action : {"scale2x", "noise1_scale2x", "noise3_scale2x"}) {
      models::write_bytes(app_ / "models" / (std::string("waifu2x-") + action + ".onnx"),
                          models::upscaler_model());
    }
    models::write_bytes(app_ / "models" / "sam-vision_encoder_fp16.onnx",
                        models::sam_encoder_model());
    models::write_bytes(app_ / "models" / "sam-prompt_encoder_mask_decoder_fp16.onnx",
                        models::sam_decoder_model());
  }

  CliResult call(const Json& args) {
    const fs::path file = root_ / "args.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << args.dump();
    // The data folder is kept under root_, so TearDown removes it too. Arguments travel in a file
    // because some texts here run to millions of characters, more than a command line can carry.
    // With standard error merged in, a stray message also fails the tests that compare or parse
    // the whole output.
    std::string command = "BRELVO_DATA_DIR=" + quoted((root_ / "data").string()) + " " +
                          quoted((app_ / "brelvo-cli").string()) +
                          " call process_local_image --args-file " + quoted(file.string()) +
                          " 2>&1";
    CliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 65536> buffer{};
    std::size_t n;
    // The output is drained before pclose waits; a child with more to write than the pipe holds
    // would otherwise block.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
      result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // The message is inserted as it stands, so a caller must already have escaped any quotes in it
  // for JSON. The final newline is part of the expected output.
  static std::string failure(std::string_view message) {
    return "{\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"" + std::string(message) + "\"}\n";
  }

  fs::path root_;
  fs::path app_;
};

Json connection() {
  return Json{{"url", "https://example.invalid"}, {"token", "t"}};
}

// The pixels are taken as text, not bytes, so that a case can pass broken base64 or a wrong
// length.
Json image(std::uint64_t w, std::uint64_t h, const std::string& rgba) {
  return Json{{"width", w}, {"height", h}, {"rgba", rgba}};
}

// Null points leave the key out altogether, while an empty array is sent as one.
Json arguments(const std::string& action, const Json& picture, const Json& points = nullptr,
               const std::string& job_id = kJobId) {
  Json args{
      {"connection", connection()}, {"action", action}, {"image", picture}, {"jobId", job_id}};
  if (!points.is_null()) args["points"] = points;
  return args;
}

// The seed comes from the size, so a picture is the same on every run: 9 by 8 gives seed 287.
// Every fourth byte is alpha and stays 255.
Bytes random_opaque(std::uint64_t w, std::uint64_t h) {
  std::mt19937 random(static_cast<std::uint32_t>(w * 31 + h));
  Bytes rgba(w * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 255 : random() & 0xff;
  return rgba;
}

TEST_F(ImageCli, UpscalingAnswersTheEnlargedPicture) {
  const Bytes input = random_opaque(9, 8);
  // Upscaling must accept points that are absent and points that are an empty list.
  for (const Json& points : {Json(nullptr), Json::array()}) {
    CliResult result =
        call(arguments("noise3_scale2x", image(9, 8, base64::encode(input)), points));
    ASSERT_EQ(result.status, 0) << result.out;
    Json reply = Json::parse(result.out);
    EXPECT_EQ(reply["width"], 18);
    EXPECT_EQ(reply["height"], 16);
    auto bytes = base64::decode(reply["rgba"].get<std::string>());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 18u * 16 * 4);
    for (std::size_t y = 0; y < 16; ++y) {
      for (std::size_t x = 0; x < 18; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
          // The test model repeats each pixel in a 2 by 2 block: output (5,3) must equal input
          // (2,1), so byte 236 is compared with byte 44. Alpha is not compared.
          ASSERT_EQ((*bytes)[(y * 18 + x) * 4 + c], input[((y / 2) * 9 + x / 2) * 4 + c]);
        }
      }
    }
    // Parsing hides the order of the keys, so the raw text is checked as well.
    EXPECT_EQ(result.out.find("{\"width\":18,\"height\":16,\"rgba\":\""), 0u);
  }
}

TEST_F(ImageCli, SegmentationAnswersThePictureWithItsMask) {
  // Left half red, right half green: the red plane is mask 0.
  Bytes input;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (x < 16) {
        input.insert(input.end(), {255, 0, 0, 255});
      } else {
        input.insert(input.end(), {0, 255, 0, 255});
      }
    }
  }
  // A point as an array, x as an integer.
  CliResult result = call(arguments("sam", Json::array({32, 16, base64::encode(input)}),
                                    Json::array({Json::array({10, 3.5, 1})})));
  ASSERT_EQ(result.status, 0) << result.out;
  Json reply = Json::parse(result.out);
  EXPECT_EQ(reply["width"], 32);
  EXPECT_EQ(reply["height"], 16);
  auto bytes = base64::decode(reply["rgba"].get<std::string>());
  ASSERT_TRUE(bytes);
  // The mask arrives as alpha. The point (10, 3.5) lies in the red half, so columns 0 to 15 are
  // kept: k = 47 is column 15 of row 1 and gives 255, k = 48 starts the green half and gives 0.
  for (std::size_t k = 0; k < 32 * 16; ++k) {
    ASSERT_EQ((*bytes)[k * 4 + 3], (k % 32) < 16 ? 255 : 0) << k;
  }
}

TEST_F(ImageCli, ArgumentTable) {
  const std::string tiny = base64::encode(Bytes(8 * 8 * 4, 255));
  const Json keep = Json::array({Json{{"x", 1}, {"y", 1}, {"label", 1}}});
  const std::string sam_points =
      "Điểm SAM phải nằm trong ảnh, tối đa 32 điểm và có điểm giữ vật thể";
  struct Case {
    Json args;
    std::string message;
  };
  // Some rows break several rules at once and so fix the order of the checks: the bad job id wins
  // over a point outside the picture, and missing points win over empty pixel data. A point at x =
  // 8 is already outside a picture 8 wide. The text limits leave room for the largest pictures:
  // 640 by 640 needs 2,184,536 base64 characters, under 2,200,000, and 1280 by 1280 needs
  // 8,738,136, under 8,800,000.
  const Case cases[] = {
      {arguments("SAM", image(8, 8, tiny), keep), kInvalid},
      {arguments(" sam", image(8, 8, tiny), keep), kInvalid},
      {arguments("sam", image(8, 8, tiny), Json::array({Json::array({100, 1, 1})}), "not-a-uuid"),
       kInvalid},
      // Sizes at their limits pass the size test and reach the next check.
      {arguments("sam", image(1280, 1280, "")), sam_points},
      {arguments("sam", image(1281, 1280, "")), kInvalid},
      {arguments("sam", image(1280, 1281, "")), kInvalid},
      {arguments("scale2x", image(640, 640, ""), keep), "Điểm chọn chỉ dùng cho SAM"},
      {arguments("scale2x", image(641, 8, "")), kInvalid},
      {arguments("scale2x", image(8, 641, "")), kInvalid},
      {arguments("noise1_scale2x", image(7, 8, tiny)), kInvalid},
      {arguments("sam", image(8, 7, tiny), keep), kInvalid},
      {arguments("sam", image(8, 8, tiny), Json::array({Json::array({8, 1, 1})})), sam_points},
      // Too long a text is refused before decoding it.
      {arguments("sam", image(8, 8, std::string(8'800'001, '*')), keep), kInvalid},
      {arguments("scale2x", image(8, 8, std::string(2'200'001, '*'))), kInvalid},
      {arguments("scale2x", image(8, 8, std::string(2'200'000, '*'))), "Dữ liệu ảnh không hợp lệ"},
      {arguments("scale2x", image(8, 8, tiny.substr(0, tiny.size() - 1))),
       "Dữ liệu ảnh không hợp lệ"},
      {arguments("scale2x", image(8, 8, tiny.substr(0, 20) + "\n" + tiny.substr(20))),
       "Dữ liệu ảnh không hợp lệ"},
      {arguments("scale2x", image(8, 8, base64::encode(Bytes(8 * 8 * 4 + 1, 1)))),
       "Dữ liệu ảnh không đúng kích thước"},
      {arguments("scale2x", image(8, 8, base64::encode(Bytes(8 * 8 * 4 - 1, 1)))),
       "Dữ liệu ảnh không đúng kích thước"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CliResult result = call(cases[i].args);
    EXPECT_EQ(result.status, 1) << "case " << i;
    EXPECT_EQ(result.out, failure(cases[i].message)) << "case " << i;
  }
}

// These records have the wrong shape: an unknown key, an array without pixels, points that are not
// a list, and a fractional label. They must fail before the image code gives its own error, hence
// the check that its code is absent.
TEST_F(ImageCli, ArgumentReaderRefusesMalformedRecords) {
  const std::string tiny = base64::encode(Bytes(8 * 8 * 4, 255));
  Json extra = image(8, 8, tiny);
  extra["depth"] = 1;
  const Json refused[] = {
      arguments("scale2x", extra),
      arguments("scale2x", Json::array({8, 8})),
      arguments("scale2x", image(8, 8, tiny), Json{{"x", 1}}),
      arguments("sam", image(8, 8, tiny), Json::array({Json{{"x", 1}, {"y", 1}, {"label", 1.5}}})),
  };
  for (const Json& args : refused) {
    CliResult result = call(args);
    EXPECT_EQ(result.status, 1) << args.dump().substr(0, 200);
    EXPECT_EQ(result.out.find("LOCAL_IMAGE_FAILED"), std::string::npos) << result.out;
  }
}

// The steps build on each other, so their order matters: each call meets the folder as the earlier
// steps left it.
TEST_F(ImageCli, MissingRuntimeOrModel) {
  const std::string tiny = base64::encode(Bytes(8 * 8 * 4, 255));
  fs::remove(app_ / "models" / "waifu2x-scale2x.onnx");
  EXPECT_EQ(call(arguments("scale2x", image(8, 8, tiny))).out,
            failure("Không đọc được model ONNX \\\"waifu2x-scale2x\\\""));
  // The scale2x model is still gone here, yet the answer names the runtime, so the runtime is
  // looked for before the model.
  fs::remove(app_ / "runtime" / "libonnxruntime.so.1");
  EXPECT_EQ(call(arguments("scale2x", image(8, 8, tiny))).out,
            failure("Bản ứng dụng chưa có ONNX Runtime cho máy này"));
  // A folder with the library's name counts as no library.
  fs::create_directory(app_ / "runtime" / "libonnxruntime.so.1");
  EXPECT_EQ(call(arguments("scale2x", image(8, 8, tiny))).out,
            failure("Bản ứng dụng chưa có ONNX Runtime cho máy này"));
  models::write_text(app_ / "runtime" / "x", "");
  fs::remove(app_ / "runtime" / "libonnxruntime.so.1");
  // A regular file is found, so the failure moves on to loading it.
  models::write_text(app_ / "runtime" / "libonnxruntime.so.1", "not a library");
  EXPECT_EQ(call(arguments("noise1_scale2x", image(8, 8, tiny))).out,
            failure("Không nạp được ONNX Runtime"));
}

TEST_F(ImageCli, LibraryPathThatIsNotTextReachesTheLoaderUnchanged) {
  // The bytes ff and fe never occur in UTF-8, so a path converted to text on its way to the loader
  // would no longer name this folder. A reply of width 16, twice the input, shows that the library
  // and model were found there.
  make_app("app-\xff\xfe");
  CliResult result = call(arguments("scale2x", image(8, 8, base64::encode(random_opaque(8, 8)))));
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out.find("{\"width\":16,"), 0u) << result.out;
}

}  // namespace
}  // namespace brelvo
