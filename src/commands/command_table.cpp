/*
 * Holds the fixed command table and finds a spec by name without allocating. The table keeps its
 * written order, which gives each command its index, while a separate array of indices, sorted at
 * compile time, serves the binary search. Sorting and searching share name_before, and the
 * candidate found is then compared in full. Returned specs point into the static table, so they
 * stay valid for the whole run.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brelvo {

namespace {

constexpr RunMode Now = RunMode::Now;
constexpr RunMode Task = RunMode::Task;
constexpr FailureForm C = FailureForm::CommandError;
constexpr FailureForm T = FailureForm::BareText;
// The resource-cache commands answer an interrupted step as a state failure.
constexpr std::string_view kStateUnavailable = "Không truy cập được trạng thái dự án.";

// Row order is the index that the registry's slots and the built entries rely on. Change
// kCommandCount together with the rows: an extra row does not compile, but a missing one leaves a
// blank spec at the end.
constexpr std::array<CommandSpec, kCommandCount> kCommands{{
    {"open_project", Task, C, "READ_FAILED"},
    {"save_project", Task, C, "WRITE_FAILED"},
    {"checkpoint_project", Task, C, "WRITE_FAILED"},
    {"recover_projects", Now, C, "READ_FAILED"},
    {"accept_open_project", Now, C, "READ_FAILED"},
    {"save_artifact", Task, C, "WRITE_FAILED"},
    {"save_artifact_binary", Task, C, "WRITE_FAILED"},
    {"export_local_stl", Task, T, ""},
    {"checkpoint_design", Task, C, "WRITE_FAILED"},
    {"list_designs", Task, C, "READ_FAILED"},
    {"load_design", Task, C, "READ_FAILED"},
    {"read_resource_cache", Task, C, "WRITE_FAILED", kStateUnavailable},
    {"write_resource_cache", Task, C, "WRITE_FAILED", kStateUnavailable},
    {"load_service_connection", Task, C, "READ_FAILED"},
    {"save_service_connection", Task, C, "WRITE_FAILED"},
    {"open_publisher_website", Now, T, ""},
    {"local_timetable_available", Now, FailureForm::None, ""},
    {"build_local_maker", Task, T, ""},
    {"export_local_maker", Task, T, ""},
    {"release_local_maker", Task, T, ""},
    {"cancel_local_maker", Now, T, ""},
    {"save_local_maker_3mf", Task, T, ""},
    {"build_local_text", Task, T, ""},
    {"export_local_text", Task, T, ""},
    {"release_local_text", Task, T, ""},
    {"cancel_local_text", Now, T, ""},
    {"list_installed_fonts", Task, T, ""},
    {"installed_font_sample", Task, T, ""},
    {"build_local_charms", Task, T, ""},
    {"build_local_keycaps", Task, T, ""},
    {"build_local_character_product", Task, T, ""},
    {"cancel_local_keycaps", Now, T, ""},
    {"build_local_timetable", Task, T, ""},
    {"export_local_timetable", Task, T, ""},
    {"release_local_timetable", Task, T, ""},
    {"cancel_local_timetable", Now, T, ""},
    {"process_local_image", Task, C, "LOCAL_IMAGE_FAILED"},
    {"cancel_local_image", Now, C, "LOCAL_IMAGE_FAILED"},
}};

// Length first, then bytes: most names are told apart by length alone.
constexpr bool name_before(std::string_view a, std::string_view b) {
  // For example, load_design (11 bytes) sorts before list_designs (12) despite its later second
  // letter, and list_designs sorts before open_project (also 12) by its bytes.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Sorts indices rather than specs so that kCommands keeps its order. An unsigned char holds an
// index up to 255, which limits the table to 256 commands.
constexpr std::array<unsigned char, kCommandCount> sorted_order() {
  std::array<unsigned char, kCommandCount> order{};
  for (std::size_t i = 0; i < kCommandCount; ++i) order[i] = static_cast<unsigned char>(i);
  std::sort(order.begin(), order.end(), [](unsigned char a, unsigned char b) {
    return name_before(kCommands[a].name, kCommands[b].name);
  });
  return order;
}

constexpr std::array<unsigned char, kCommandCount> kSorted = sorted_order();

}  // namespace

std::span<const CommandSpec, kCommandCount> command_specs() {
  return kCommands;
}

const CommandSpec* find_command_spec(std::string_view name) {
  const auto* it = std::lower_bound(kSorted.begin(), kSorted.end(), name,
                                    [](unsigned char index, std::string_view wanted) {
                                      return name_before(kCommands[index].name, wanted);
                                    });
  // Reached when the name sorts after every command, such as any name longer than the 29 bytes of
  // build_local_character_product; dereferencing the iterator would then be invalid.
  if (it == kSorted.end()) return nullptr;
  const CommandSpec& found = kCommands[*it];
  // lower_bound gives only the first name not before the wanted one. "open_projec" (11 bytes)
  // lands on list_designs and fails on size; "Open_project" lands there too and fails on bytes.
  // Comparing sizes first also keeps memcmp within both texts.
  if (found.name.size() != name.size() ||
      std::memcmp(found.name.data(), name.data(), name.size()) != 0) {
    return nullptr;
  }
  return &found;
}

// Works by address, so the spec must be a reference into the table itself, not a copy. The spec of
// checkpoint_project, the third row, gives 2.
std::size_t command_index(const CommandSpec& spec) {
  return static_cast<std::size_t>(&spec - kCommands.data());
}

std::string_view run_mode_name(RunMode mode) {
  return mode == RunMode::Now ? "now" : "task";
}

}  // namespace brelvo
