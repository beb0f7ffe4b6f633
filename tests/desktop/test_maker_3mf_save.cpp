// save_local_maker_3mf over the real states: the page's package gets the
// kept mesh lines back in place of the stand-ins, only the build may have
// moved, every refusal comes before the dialog and writes nothing, and a
// cancel leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "../support/unzip.h"
#include "common/base64.h"
#include "common/zip_files.h"
#include "desktop/maker_3mf_save.h"
#include "file_command_support.h"
#include "native_maker/maker_state.h"

namespace brelvo {
namespace {

using testing::FileCommandRig;
using testing::raw_call;

constexpr const char* kExport = "00000000-0000-4000-8000-000000000010";
constexpr const char* kSave = "00000000-0000-4000-8000-000000000020";
// A part's mesh object and the print object made of it.
const std::string kPrintObject =
    "\n  <object id=\"3\"><components><component objectid=\"1\"/></components></object>";
const std::string kStandIn =
    "<model>\n <resources>\n  <object id=\"1\"><mesh>BOX</mesh></object>" + kPrintObject;
const std::string kReal =
    "<model>\n <resources>\n  <object id=\"1\"><mesh>REAL LINES</mesh></object>" + kPrintObject;
const std::string kBuild =
    "\n </resources>\n <build><item objectid=\"3\" transform=\"1 0 0 0 1 0 0 0 1 0 0 "
    "0\"/></build>\n</model>";
const std::string kMovedBuild =
    "\n </resources>\n <build><item objectid=\"3\" transform=\"1 0 0 0 1 0 0 0 1 128 128 "
    "0\"/></build>\n</model>";

std::vector<std::uint8_t> package(const std::string& model) {
  auto zipped = zip_files({{"[Content_Types].xml", "<Types/>"},
                           {"3D/3dmodel.model", model},
                           {"Metadata/project_settings.config", "{}"}},
                          ZipMethod::kStore, "x");
  EXPECT_TRUE(zipped);
  return std::vector<std::uint8_t>(zipped->begin(), zipped->end());
}

Headers headers(std::string name = "móc khóa.3mf", std::string exported = kExport) {
  const std::string encoded = base64::encode(std::string_view(name));
  return {{"x-artifact-name", encoded}, {"x-maker-export", exported}, {"x-maker-job", kSave}};
}

struct SaveRig : FileCommandRig {
  SaveRig() {
    auto locked = state<MakerState>().kept_models->lock();
    KeptMaker3mf kept;
    kept.stand_in_head = kStandIn;
    kept.model_head = kReal;
    (*locked)->entry =
        MakerKeptModel{"owner", kExport, std::make_shared<const KeptMaker3mf>(std::move(kept))};
  }
  std::filesystem::path target() const { return folder.path() / "out.3mf"; }
  std::string failed(std::string_view text) const {
    return "failed " + json::dump(json::Json(std::string(text)));
  }
  bool folder_has_only(std::size_t count) const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
      ++n;
    return n == count;
  }
};

TEST(Maker3mfSave, TheKeptMeshGoesBackUnderThePagesBuild) {
  SaveRig rig;
  rig.dialogs->push(rig.target().string());
  const std::string answer =
      raw_call(rig.dispatcher, "save_local_maker_3mf", package(kStandIn + kMovedBuild), headers());
  EXPECT_EQ(answer, "ok " + json::dump(json::Json(rig.target().string())));
  auto members = testing::unzip(testing::file_text(rig.target()));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members["3D/3dmodel.model"], kReal + kMovedBuild);
  EXPECT_EQ(members["Metadata/project_settings.config"], "{}");
  auto shown = rig.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "save");
  EXPECT_EQ(shown[0].default_name, "móc khóa.3mf");
  EXPECT_EQ(shown[0].filter.extensions, std::vector<std::string>{"3mf"});
}

// Each refusal in Vietnamese, before any dialog, and no file.
TEST(Maker3mfSave, RefusalsComeBeforeTheDialogAndWriteNothing) {
  SaveRig rig;
  Headers no_job = headers();
  no_job.pop_back();
  const std::vector<std::uint8_t> standing = package(kStandIn + kBuild);
  const struct {
    std::vector<std::uint8_t> body;
    Headers headers;
    std::string_view text;
  } cases[] = {
      {{}, headers(), kKept3mfPackageInvalid},
      {standing, headers("moc-khoa.stl"), kKept3mfNameInvalid},
      {standing, no_job, kKept3mfIdsInvalid},
      {standing, headers("moc-khoa.3mf", "not-an-id"), kKept3mfIdsInvalid},
      {standing, headers("moc-khoa.3mf", "00000000-0000-4000-8000-000000000099"), kKept3mfGone},
      {{'P', 'K', 3, 4, 0}, headers(), kKept3mfPackageInvalid},
      {package("<model>\n <resources>\n  <object id=\"1\"><mesh>B0X</mesh></object>" +
               kPrintObject + kBuild),
       headers(), kKept3mfModelChanged},
      // The parts joined into one mesh object.
      {package("<model>\n <resources>\n  <object id=\"3\"><mesh>BOX</mesh></object>" + kBuild),
       headers(), kKept3mfModelChanged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raw_call(rig.dispatcher, "save_local_maker_3mf", c.body, c.headers),
              rig.failed(c.text))
        << c.text;
  }
  EXPECT_TRUE(rig.dialogs->shown().empty());
  EXPECT_TRUE(rig.folder_has_only(1));  // the data folder
}

TEST(Maker3mfSave, ACancelledDialogSavesNothing) {
  SaveRig rig;
  rig.dialogs->push(std::nullopt);
  EXPECT_EQ(raw_call(rig.dispatcher, "save_local_maker_3mf", package(kStandIn + kBuild), headers()),
            "ok null");
  EXPECT_TRUE(rig.folder_has_only(1));
}

// "Hủy" while the dialog is open: the save stops before it writes, and
// neither the file nor a temporary one is left.
TEST(Maker3mfSave, ACancelLeavesNoFile) {
  SaveRig rig;
  rig.dialogs->hold_next();
  rig.dialogs->push(rig.target().string());
  auto answer = std::async(std::launch::async, [&] {
    return raw_call(rig.dispatcher, "save_local_maker_3mf", package(kStandIn + kBuild), headers());
  });
  ASSERT_TRUE(rig.dialogs->wait_until_open(1));
  EXPECT_EQ(testing::call_and_wait(rig.dispatcher, "cancel_local_maker",
                                   json::dump(json::Json{{"jobId", kSave}})),
            "ok null");
  rig.dialogs->release();
  EXPECT_EQ(answer.get(), rig.failed(kKept3mfCancelled));
  EXPECT_TRUE(rig.folder_has_only(1));
}

}  // namespace
}  // namespace brelvo
