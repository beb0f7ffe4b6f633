/*
 * Runs timetable builds and exports against a cache that serves one project at a time. A command
 * checks its arguments, claims the job slot, and moves the claim with shared handles to the cache
 * and program into a blocking step. That step takes the cache lock, works through the geometry
 * host kept in the cache, and gives up the slot after the lock is gone. A build records its
 * preview, key and job id, and an export is answered only for that recorded build. Releasing a
 * project needs the lock but no slot.
 */
#include "native_timetable/timetable_commands.h"

#include <set>
#include <utility>

#include "commands/cancel_command.h"
#include "common/sha256.h"
#include "common/uuid.h"
#include "installed_fonts/installed_fonts.h"
#include "native_timetable/timetable_state.h"
#include "platform/resource_dir.h"
#include "records/product_records.h"
#include "resources/font_pack_file.h"
#include "service_address/service_address.h"
#include "storage/connection.h"
#include "storage/font_pack.h"
#include "timetable/timetable_catalog.h"
#include "timetable/timetable_checks.h"
#include "timetable/timetable_preview.h"
#include "timetable/timetable_validation.h"

namespace brelvo {

namespace {

using Bytes = std::vector<std::uint8_t>;
using CacheGuard = runtime::PoisonableMutex<TimetableCache>::Guard;

constexpr std::string_view kInvalidJobId = "Mã tác vụ không hợp lệ.";
constexpr std::string_view kNoResourceFolder = "Không mở được thư mục tài nguyên.";
constexpr std::string_view kBuildInterrupted = "Dựng thời khóa biểu bị gián đoạn.";
constexpr std::string_view kExportInterrupted = "Xuất thời khóa biểu bị gián đoạn.";
constexpr std::string_view kReleaseInterrupted = "Đóng cache thời khóa biểu bị gián đoạn.";

// Two overloads serve constants and moved error texts. A bare string literal would convert equally
// well to either, so callers wrap literals in std::string_view to settle the choice.
Unexpected<CommandFailure> failure(std::string_view text) {
  return unexpected(CommandFailure(std::string(text)));
}

Unexpected<CommandFailure> failure(std::string text) {
  return unexpected(CommandFailure(std::move(text)));
}

// Everything the background work of a build or export is handed.
struct TimetableJob {
  // Holds the job slot for as long as the work runs; the command's blocking step releases it once
  // the outcome is known.
  runtime::JobClaim<runtime::RunningJob> claim;
  // The cache and program are held by shared pointer, so they outlive the command call that
  // started the background work.
  std::shared_ptr<runtime::PoisonableMutex<TimetableCache>> cache;
  std::shared_ptr<const TimetableProgram> program;
  std::string project_key;
  std::filesystem::path folder;

  // Id and cancel flag are read through the claim instead of being copied, so they are used before
  // the claim is released.
  const std::string& job_id() const { return claim.job().job_id; }
  const CancelFlag& cancel() const { return claim.job().cancel; }
};

struct ClaimedJob {
  std::shared_ptr<TimetableState> state;
  std::string project_key;
  std::filesystem::path folder;
};

// The steps both a build and an export take before their background work:
// project key, resource folder, job slot.
Expected<TimetableJob, CommandFailure> claim_timetable_job(const CommandContext& context,
                                                           const Connection& connection,
                                                           const std::string& project_id,
                                                           const std::string& job_id,
                                                           const CancelFlag& cancel) {
  auto state = context.shared_state<TimetableState>();
  if (!state) return failure(kTimetableUnavailable);
  auto key = project_cache_key(connection, project_id);
  if (!key) return failure(std::move(key).error());
  auto folder = platform::application_resource_dir();
  if (!folder) return failure(kNoResourceFolder);
  // The slot is claimed after the key and folder are known, so those failures are reported as
  // themselves rather than as busy and leave no claim behind.
  auto claim = runtime::claim_job(state->job_slot, runtime::RunningJob{job_id, cancel});
  if (!claim) return failure(kTimetableBusy);
  return TimetableJob{std::move(claim).value(), state->cache, state->program,
                      std::move(key).value(), std::move(folder).value()};
}

// Loads one font by the name timetable_font_names gave it: installed-font ids are read from the
// system, other names are pack members. The pack is dereferenced without a test, so build_locked
// must have filled cache.font_pack first.
Expected<Bytes, std::string> load_timetable_font(const std::string& name,
                                                 const TimetableCache& cache) {
  if (installed_fonts::is_system_font_id(name)) return installed_fonts::read_installed_font(name);
  auto member = read_font_pack(*cache.font_pack, name);
  if (!member) return unexpected(std::move(member).error());
  return Bytes(member->begin(), member->end());
}

std::span<const std::uint8_t> program_part(
    const std::function<std::span<const std::uint8_t>()>& part) {
  // Calling an empty std::function would throw, so a part that was not set is passed on as an
  // empty span.
  return part ? part() : std::span<const std::uint8_t>();
}

// The host reports a stop while the program ran as "cancelled or out of
// time"; when this job was in fact cancelled the user is told just that.
std::string host_failure_text(std::string text, const CancelFlag& cancel) {
  // Both conditions are needed: a real timeout without a cancel keeps the host's wording, and so
  // does any other error that happens to arrive after a cancel.
  if (cancel.is_cancelled() && text == native_js::kCancelledOrTimedOut) {
    return std::string(native_js::kCancelledBeforeStart);
  }
  return text;
}

// Steps 3 onwards of a build, under the cache lock.
CommandOutcome build_locked(TimetableJob& job, TimetableCache& cache,
                            const TimetableRequest& request) {
  // The cache belongs to one project, so another project's host and last build are dropped before
  // anything is looked up. Otherwise the steps below could answer from the wrong design.
  if (cache.project_key != job.project_key) {
    cache.reset();
    cache.project_key = job.project_key;
  }
  const std::string text = write_timetable_request_json(request);
  // The size limit applies to the written text in bytes and is checked before hashing; a text of
  // exactly the limit passes.
  if (text.size() > kTimetableRequestLimit)
    return failure(std::string_view("TIMETABLE_REQUEST_LIMIT"));
  auto digest = sha256::hex_digest(text);
  if (!digest) return failure(std::string_view("INVALID_TIMETABLE_REQUEST"));
  const std::string cache_key = std::move(digest).value();

  // The same request text gives the same digest, so a repeat is answered from the stored preview
  // without fonts or host. The stored job id moves to the current job because export compares it:
  // if job A built and job B repeats the request, B can export afterwards and A no longer can.
  if (cache.last_build && cache.last_build->cache_key == cache_key) {
    cache.last_build->job_id = job.job_id();
    return CommandReply::raw(cache.last_build->preview);
  }
  // The pack is read once and stays in the cache for later builds. This has to happen before
  // load_timetable_font is called below.
  if (!cache.font_pack) {
    auto pack = resources::read_font_pack_file(job.folder);
    if (!pack) return failure(std::move(pack).error());
    cache.font_pack = std::move(pack->bytes);
  }
  // An open host is reused across builds of the project; a new one is opened only after a project
  // change, a release or a failed host call.
  if (!cache.host) {
    auto host = native_js::open_geometry_host(program_part(job.program->program_gzip));
    if (!host) return failure(std::move(host).error());
    cache.host.emplace(std::move(host).value());
  }
  auto catalog = timetable::parse_timetable_defaults();
  if (!catalog) return failure(std::move(catalog).error());
  auto names = timetable_font_names(request.settings, (*catalog)["fonts"]);
  if (!names) return failure(std::move(names).error());

  std::vector<native_js::HostFont> fonts;
  for (const std::string& name : *names) {
    auto bytes = load_timetable_font(name, cache);
    if (!bytes) return failure(std::move(bytes).error());
    fonts.push_back({name, std::move(bytes).value()});
  }
  auto wasm = program_part(job.program->manifold_wasm);
  // The WebAssembly module travels in the same list as the fonts, told apart by its entry name.
  fonts.push_back({std::string(kManifoldEntryName), Bytes(wasm.begin(), wasm.end())});

  json::Json message = timetable_request_to_value(request);
  // The host receives the key with the build, and export_locked later sends the same key to name
  // that build.
  message["_cacheKey"] = cache_key;
  message["_binary"] = true;
  auto result = native_js::call_geometry_host(*cache.host, message, fonts, job.cancel());
  if (!result) {
    // After a failed call the host is not used again, and the last build goes with it because an
    // export would need that host. The font pack and project key stay, so the next build only has
    // to open a new host.
    cache.host.reset();  // dropping the host closes it
    cache.last_build.reset();
    return failure(host_failure_text(std::move(result).error(), job.cancel()));
  }
  // A cancel that arrives after the host has answered still wins: the preview is neither stored
  // nor returned, while the host stays open.
  if (job.cancel().is_cancelled()) return failure(kTimetableCancelled);
  auto preview = timetable::encode_timetable_preview(std::move(result).value());
  if (!preview) return failure(std::move(preview).error());
  // The cache takes a copy of the preview, so the original can be moved into the reply on the next
  // line.
  cache.last_build = TimetableBuild{cache_key, job.job_id(), *preview};
  return CommandReply::raw(std::move(preview).value());
}

CommandOutcome run_build(TimetableJob& job, const TimetableRequest& request) {
  // Checked before waiting for the lock, so a job that is already cancelled neither waits nor
  // touches the cache.
  if (job.cancel().is_cancelled()) return failure(kTimetableCancelled);
  auto guard = job.cache->lock();
  if (!guard) return failure(kTimetableCacheUnavailable);
  return build_locked(job, **guard, request);
}

std::string byte_list_json(const Bytes& bytes) {
  std::string out;
  // Three digits and a comma for each byte plus two brackets is the upper bound. The bytes 0 and
  // 255 reserve 10 characters and give "[0,255]", which uses 7.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

// Exports the build recorded in the cache, with the lock held by run_export. The job id passed to
// an export must be the one stored with the last build, so a file cannot come from a newer build
// than the one the caller names.
CommandOutcome export_locked(TimetableJob& job, TimetableCache& cache) {
  // Unlike a build, an export does not bind the cache to its own project. It empties the cache and
  // leaves it unbound, since there is nothing of this project to export.
  if (cache.project_key != job.project_key) {
    cache.reset();
    cache.project_key.clear();
    return failure(kTimetableDesignChanged);
  }
  if (!cache.last_build) return failure(kTimetableNothingToExport);
  if (cache.last_build->job_id != job.job_id()) return failure(kTimetableBuildChanged);
  json::Json message = {{"operation", "export"}, {"_cacheKey", cache.last_build->cache_key}};
  if (!cache.host) return failure(kTimetableNothingToExport);
  auto result = native_js::call_geometry_host(*cache.host, message, {}, job.cancel());
  if (!result) {
    // Handled as in build_locked: the host and the build that depended on it are dropped together,
    // so a new build is needed before the next export.
    cache.host.reset();
    cache.last_build.reset();
    return failure(host_failure_text(std::move(result).error(), job.cancel()));
  }
  if (job.cancel().is_cancelled()) return failure(kTimetableCancelled);
  // Points into the result instead of copying, so a byte string held there can be moved out below.
  json::Json* list =
      result->is_object() && result->contains("bytes") ? &(*result)["bytes"] : nullptr;
  // The host's reader holds a list of nothing but bytes as one byte string.
  const bool held_as_bytes = list != nullptr && list->is_binary();
  if (list == nullptr || !(list->is_array() || held_as_bytes))
    return failure(std::string_view("INVALID_TIMETABLE_EXPORT"));
  // The limit is tested for either form before the list is converted.
  const std::size_t count = held_as_bytes ? list->get_binary().size() : list->size();
  if (count > kTimetableExportLimit) return failure(std::string_view("TIMETABLE_EXPORT_LIMIT"));
  // The cast to the plain vector base lets the buffer be moved without copying. The Expected is
  // spelled out because both arms of the conditional need one common type.
  auto bytes = held_as_bytes ? Expected<std::vector<std::uint8_t>, std::string>(std::move(
                                   static_cast<std::vector<std::uint8_t>&>(list->get_binary())))
                             : collect_timetable_export_bytes(*list);
  if (!bytes) return failure(std::move(bytes).error());
  return CommandReply::json_text(byte_list_json(*bytes));
}

CommandOutcome run_export(TimetableJob& job) {
  if (job.cancel().is_cancelled()) return failure(kTimetableCancelled);
  auto guard = job.cache->lock();
  if (!guard) return failure(kTimetableCacheUnavailable);
  return export_locked(job, **guard);
}

TaskStep build_local_timetable(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(TimetableRequest request, args.required("request", timetable_request_spec()));
  BRELVO_TRY(std::string project_id, args.required<json::Text>("projectId"));
  BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
  if (!uuid::is_uuid_text(job_id)) return failure(kInvalidJobId);
  // The checks come before the job slot, so a bad request is answered even
  // while another job runs; their layout is only a verdict.
  auto checked = timetable::parse_timetable_request(request);
  if (!checked) return failure(std::move(checked).error());
  // From here on the slot is taken. The claim lives in the job, which moves into the blocking
  // step, so it follows the work to its end.
  auto job = claim_timetable_job(context, connection, project_id, job_id, input.cancel);
  if (!job) return unexpected(std::move(job).error());
  return TaskStep::blocking(
      std::string(kBuildInterrupted),
      [job = std::move(job).value(), request = std::move(request)]() mutable -> CommandOutcome {
        auto outcome = run_build(job, request);
        job.claim.release();  // after the cache lock, never while holding it
        return outcome;
      });
}

TaskStep export_local_timetable(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(std::string project_id, args.required<json::Text>("projectId"));
  BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
  if (!uuid::is_uuid_text(job_id)) return failure(kInvalidJobId);
  auto job = claim_timetable_job(context, connection, project_id, job_id, input.cancel);
  if (!job) return unexpected(std::move(job).error());
  return TaskStep::blocking(std::string(kExportInterrupted),
                            [job = std::move(job).value()]() mutable -> CommandOutcome {
                              // run_export has returned by the time the claim is released, so its
                              // cache guard is already gone, just as in a build.
                              auto outcome = run_export(job);
                              job.claim.release();
                              return outcome;
                            });
}

TaskStep release_local_timetable(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(std::string project_id, args.required<json::Text>("projectId"));
  auto key = project_cache_key(connection, project_id);
  if (!key) return failure(std::move(key).error());
  auto state = context.shared_state<TimetableState>();
  if (!state) return failure(kTimetableUnavailable);
  return TaskStep::blocking(
      std::string(kReleaseInterrupted),
      [cache = state->cache, key = std::move(key).value()]() -> CommandOutcome {
        // Builds and exports hold this lock through their host calls, so a release waits for a
        // running one to finish.
        auto guard = cache->lock();
        if (!guard) return failure(kTimetableCacheUnavailable);
        // If the cache is bound to another project it is left alone, and the command still answers
        // null, so releasing twice is not an error.
        if ((*guard)->project_key == key) {
          (*guard)->reset();
          (*guard)->project_key.clear();
        }
        return CommandReply::null();
      });
}

}  // namespace

Expected<std::vector<std::uint8_t>, std::string> collect_timetable_export_bytes(
    const json::Json& list) {
  Bytes bytes;
  bytes.reserve(list.size());
  for (const auto& element : list) {
    // Negative numbers and fractions are not stored as unsigned, so -1 and 5.0 fail the first
    // test, and 256 fails the second. The first bad element fails the whole list.
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return unexpected(std::string("INVALID_TIMETABLE_EXPORT"));
    }
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return bytes;
}

Expected<std::vector<std::string>, std::string> timetable_font_names(const json::Json& settings,
                                                                     const json::Json& fonts) {
  // The set removes repeats and keeps byte order, so two settings that share a font send it once,
  // and the order of the settings does not affect the list.
  std::set<std::string> names;
  for (std::size_t i = 0; i < std::size(timetable::kFontSettings); ++i) {
    const json::Json value = timetable::font_setting(settings, i);
    if (!value.is_string()) return unexpected(std::string("INVALID_FONT"));
    const std::string& code = value.get_ref<const std::string&>();
    if (installed_fonts::is_system_font_id(code)) {
      // The id is kept unchanged because load_timetable_font tests the name again to decide where
      // to read the font from.
      names.insert(code);
      continue;
    }
    auto entry = timetable::find_timetable_font(fonts, code);
    // Presence is tested before indexing, and an unknown code or an entry without a text "tep"
    // fails the whole build instead of being skipped.
    if (!entry || !entry->contains("tep") || !(*entry)["tep"].is_string()) {
      return unexpected(std::string("INVALID_FONT"));
    }
    names.insert((*entry)["tep"].get<std::string>());
  }
  return std::vector<std::string>(names.begin(), names.end());
}

void register_timetable_commands(CommandRegistry& registry) {
  // The commands look this state up by type when they run, and answer kTimetableUnavailable if the
  // lookup gives nothing.
  registry.add_state<TimetableState>();
  registry.add_task("build_local_timetable", build_local_timetable);
  registry.add_task("export_local_timetable", export_local_timetable);
  registry.add_task("release_local_timetable", release_local_timetable);
  registry.add_now(
      "cancel_local_timetable",
      cancel_command<TimetableState>(std::string(kTimetableUnavailable), cancel_local_timetable));
}

}  // namespace brelvo
