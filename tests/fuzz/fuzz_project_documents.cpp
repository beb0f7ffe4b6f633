// Fuzz entry for the project and design documents that come back from
// disk or from the page: the project validator, the design record check,
// the project journal's recovery and the design store's listing. The first
// byte picks the road; the rest is the document text.
//
// What must hold: a validated project validates again to itself and reads
// back from its own file text; a damaged or foreign file in the journal or
// the design folder never costs the user a saved project or design (the
// well-formed one stored beside it is still recovered and listed).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/json.h"
#include "fuzz/fuzz_support.h"
#include "storage/designs.h"
#include "storage/journal.h"
#include "storage/validation.h"

namespace {

using namespace brelvo;
namespace fs = std::filesystem;

constexpr const char* kKeptProject = "0f0e0d0c-0b0a-4908-8706-050403020100";

json::Json kept_project() {
  return json::Json{{"schemaVersion", 1},
                    {"id", kKeptProject},
                    {"revision", 7},
                    {"updatedAt", "2025-03-01T08:30:00Z"},
                    {"unit", "mm"},
                    {"product", "text-keychain"},
                    {"name", "Móc khóa"},
                    {"parameters",
                     {{"text", "Minh Anh"},
                      {"widthMm", 60},
                      {"baseThicknessMm", 3.0},
                      {"textHeightMm", 1.5},
                      {"fontId", "be-vietnam-pro-bold"},
                      {"baseColor", "#FFaa00"},
                      {"textColor", "#000000"}}}};
}

json::Json kept_design() {
  return json::Json{{"kind", "text"},
                    {"id", kKeptProject},
                    {"revision", 2},
                    {"name", "Bảng tên"},
                    {"updatedAt", "2025-03-01T08:30:00Z"},
                    {"document", {{"id", kKeptProject}, {"revision", 2}, {"schemaVersion", 1}}}};
}

const fs::path& data_folder() {
  return fuzzing::scratch_folder();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void validate_project(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return;
  auto checked = storage::validate_text_keychain_project(*value);
  if (!checked) {
    if (checked.error().code.empty() || checked.error().message.empty()) std::abort();
    return;
  }
  auto again = storage::validate_text_keychain_project(*checked);
  if (!again || !json::equal_by_kind(*again, *checked)) std::abort();
  auto reread = json::parse(storage::project_file_text(*checked));
  if (!reread) std::abort();
  auto from_file = storage::validate_text_keychain_project(*reread);
  if (!from_file || !json::equal_by_kind(*from_file, *checked)) std::abort();
}

void recover_beside_a_kept_project(std::string_view text) {
  const fs::path& data = data_folder();
  fs::remove_all(data / storage::kJournalFolder);
  if (!storage::ensure_journal_dir(data)) std::abort();
  if (!storage::write_project_file(
          data / storage::kJournalFolder / (std::string(kKeptProject) + "-7.kvtproj"),
          kept_project())) {
    std::abort();
  }
  write_file(data / storage::kJournalFolder / "123e4567-e89b-12d3-a456-426614174000-3.kvtproj",
             text);
  auto projects = storage::recover_projects(data);
  if (!projects) std::abort();
  bool kept = false;
  for (const auto& project : *projects) {
    if (!storage::validate_text_keychain_project(project)) std::abort();
    if (project.value("id", "") == kKeptProject) kept = true;
  }
  if (!kept) std::abort();
}

void list_beside_a_kept_design(std::string_view text) {
  const fs::path& data = data_folder();
  fs::remove_all(data / storage::kDesignsFolder);
  if (!storage::save_design_record(data, kept_design())) std::abort();
  const fs::path foreign =
      data / storage::kDesignsFolder / "maker-123e4567-e89b-12d3-a456-426614174000.json";
  write_file(foreign, text);
  auto read = storage::read_design_file(foreign);
  if (read && !storage::validate_design_record(*read)) std::abort();
  if (!read && read.error().message.empty()) std::abort();
  auto listed = storage::list_design_summaries(data);
  if (!listed) std::abort();
  bool kept = false;
  for (const auto& summary : *listed) kept = kept || summary.id == kKeptProject;
  if (!kept) std::abort();
  if (!storage::load_design_record(data, "text", kKeptProject)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      validate_project(text);
      break;
    case 1: {
      auto value = json::parse(text);
      if (value) (void)storage::validate_design_record(*value);
      break;
    }
    case 2:
      recover_beside_a_kept_project(text);
      break;
    default:
      list_beside_a_kept_design(text);
      break;
  }
  return 0;
}
