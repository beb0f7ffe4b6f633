/*
 * Runs text builds and exports through a geometry host kept in a shared cache, holding the cache's
 * lock for the whole exchange. A build first makes the cache its project's own, then answers from
 * the last build when the request's digest is the same, and otherwise loads the fonts and calls
 * the host. An export works only on that last build, named by its job id. When an exchange with
 * the host fails, drop_host removes both the host and the last build, so the next build starts a
 * new host.
 */
#include "native_text/text_build.h"

#include "common/sha256.h"
#include "installed_fonts/installed_fonts.h"
#include "native_text/text_catalog.h"
#include "resources/font_pack_file.h"
#include "storage/font_pack.h"

#if BRELVO_HAS_TEXT_PROGRAM
#include "geometry_programs/text_program.h"
#endif

namespace brelvo::native_text {
namespace {

using json::Json;

std::string text_failure(std::string_view text) {
  return std::string(text);
}

// A host is never kept past a failed exchange, and the last build goes with
// the host that made it.
void drop_host(TextCache& cache) {
  // The host is closed while the cache still has it. If the last build stayed behind, an equal
  // request would be answered from it with no host left to export it.
  if (cache.host) native_js::close_geometry_host(*cache.host);
  cache.host.reset();
  cache.last_build.reset();
}

// Every part's "triangles" length; a part without an array counts past the
// limit on its own.
std::size_t count_output_triangle_values(const Json& parts) {
  // The sum stops at the first excess, so it cannot overflow, but it is then no full count and
  // serves only for comparing with the limit. A part without a list adds 9,000,001, which is too
  // much even as the first part.
  std::size_t total = 0;
  for (const auto& part : parts) {
    auto triangles = part.is_object() ? part.find("triangles") : part.end();
    bool is_list = part.is_object() && triangles != part.end() && triangles->is_array();
    total += is_list ? triangles->size() : kTriangleValueLimit + 1;
    if (total > kTriangleValueLimit) break;
  }
  return total;
}

// The first font that cannot be loaded fails the whole list, so the host is not called with some
// of its fonts absent.
Expected<std::vector<native_js::HostFont>> load_build_fonts(const Json& parameters,
                                                            std::span<const std::uint8_t> pack) {
  BRELVO_TRY(auto catalog, text_catalog::parse_catalog(text_catalog::catalog_text()));
  BRELVO_TRY(auto names, text_catalog::resolve_text_fonts(parameters, catalog));
  std::vector<native_js::HostFont> fonts;
  for (const auto& name : names) {
    BRELVO_TRY(auto font, load_text_font(name, pack));
    fonts.push_back(std::move(font));
  }
  return fonts;
}

// Build steps after the cache is locked.
Expected<Json> build_locked(TextCache& cache, const std::filesystem::path& resource_folder,
                            std::string_view project_key, std::string_view job_id,
                            const TextRequest& request, const CancelFlag& cancel) {
  // The cache serves one project at a time. The key is set before the steps that can fail, so even
  // a failed build leaves the cache with the new project.
  if (cache.project_key != project_key) {
    empty_text_cache(cache);
    cache.project_key = std::string(project_key);
  }
  std::string request_text = write_text_request_json(request);
  // Counts the bytes of the written JSON; exactly 8,388,608 still passes.
  if (request_text.size() > kTextRequestByteLimit)
    return unexpected(text_failure(kTextRequestLimit));
  // The job id is not part of the hashed text, so the same request under a new job finds the last
  // build.
  auto digest = sha256::hex_digest(std::string_view(request_text));
  if (!digest) return unexpected(text_failure(kInvalidTextRequest));
  std::string cache_key = std::move(digest).value();

  if (cache.last_build && cache.last_build->cache_key == cache_key) {
    // The kept build passes to the new job: an export naming the new id finds it, and one naming
    // the former id now fails with kBuildChanged.
    cache.last_build->job_id = std::string(job_id);
    return cache.last_build->result;
  }
  if (!cache.font_pack) {
    BRELVO_TRY(auto pack, resources::read_font_pack_file(resource_folder));
    cache.font_pack = std::move(pack.bytes);
  }
  if (!cache.host) {
    BRELVO_TRY(auto host, start_text_geometry_host(cache.program));
    cache.host.emplace(std::move(host));
  }
  // A font failure returns before the host is called, so the host and the last build both stay.
  BRELVO_TRY(auto fonts, load_build_fonts(request.parameters, *cache.font_pack));
  auto result = call_text_build_host(*cache.host, request, cache_key, fonts, cancel);
  if (!result) {
    drop_host(cache);
    return unexpected(std::move(result).error());
  }
  // The exchange itself succeeded, so a cancel seen only here keeps the host but throws the result
  // away.
  BRELVO_CHECK(check_text_cancelled(cancel));
  BRELVO_CHECK(check_text_output(*result));
  // Stored only after both checks, because a later equal request gets this result without passing
  // them again.
  cache.last_build = TextBuild{cache_key, std::string(job_id), *result};
  return result;
}

Expected<std::vector<std::uint8_t>> export_locked(TextCache& cache, std::string_view project_key,
                                                  std::string_view job_id, std::string_view format,
                                                  const CancelFlag& cancel) {
  // The project is compared first, and a mismatch empties the cache. After a release the kept key
  // is empty, so an export for a named project answers kStaleDesign, not kNothingToExport.
  if (cache.project_key != project_key) {
    empty_text_cache(cache);
    cache.project_key.clear();
    return unexpected(text_failure(kStaleDesign));
  }
  if (!cache.last_build) return unexpected(text_failure(kNothingToExport));
  if (cache.last_build->job_id != job_id) return unexpected(text_failure(kBuildChanged));
  if (!cache.host) return unexpected(text_failure(kNothingToExport));
  auto bytes = call_text_export_host(*cache.host, cache.last_build->cache_key, format, cancel);
  // A cancel that arrives after the bytes turns them into a failure, so it takes the same path as
  // a failed exchange: the host and last build go, and the text asks for a rebuild, which the next
  // export does need.
  if (bytes) bytes = check_export_cancelled(cancel, std::move(bytes).value());
  if (!bytes) {
    drop_host(cache);
    return unexpected(with_rebuild_request(std::move(bytes).error()));
  }
  return bytes;
}

std::span<const std::uint8_t> executable_text_program() {
#if BRELVO_HAS_TEXT_PROGRAM
  return geometry_programs::text_program();
#else
  return {};
#endif
}

}  // namespace

std::string with_rebuild_request(std::string failure) {
  failure += failure.ends_with('.') ? " " : ". ";
  failure += kRebuildRequest;
  return failure;
}

Status check_text_cancelled(const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return unexpected(text_failure(kTextCancelled));
  return {};
}

Expected<std::vector<std::uint8_t>> check_export_cancelled(const CancelFlag& cancel,
                                                           std::vector<std::uint8_t> bytes) {
  if (cancel.is_cancelled()) return unexpected(text_failure(kTextCancelled));
  return bytes;
}

Expected<native_js::GeometryHost> start_text_geometry_host(std::span<const std::uint8_t> program) {
  // The caller's program goes first; the executable's own only fills in for an empty one.
  if (program.empty()) program = executable_text_program();
  // A build made without Node.js carries no text geometry program.
  if (program.empty()) return unexpected(text_failure(kTextProgramMissing));
  return native_js::open_geometry_host(program);
}

Expected<native_js::HostFont> load_text_font(std::string_view name,
                                             std::span<const std::uint8_t> font_pack) {
  if (installed_fonts::is_system_font_id(name)) {
    BRELVO_TRY(auto bytes, installed_fonts::read_installed_font(name));
    return native_js::HostFont{std::string(name), std::move(bytes)};
  }
  BRELVO_TRY(auto member, font_pack::read_font_pack(font_pack, name));
  // The member's bytes are copied, so the font does not depend on the pack staying in memory.
  return native_js::HostFont{std::string(name), {member.begin(), member.end()}};
}

Status check_text_output(const Json& result) {
  auto parts = result.is_object() ? result.find("parts") : result.end();
  // `parts` is looked at only once the result is known to be an object, so the order of these
  // tests matters.
  if (!result.is_object() || parts == result.end() || !parts->is_array()) {
    return unexpected(text_failure(kInvalidTextOutput));
  }
  // 9,000,000 values pass and one more fails. A part without a "triangles" array is answered with
  // this same text.
  if (count_output_triangle_values(*parts) > kTriangleValueLimit) {
    return unexpected(text_failure(kTooManyTriangles));
  }
  return {};
}

Expected<Json> run_text_build(const std::filesystem::path& resource_folder,
                              std::string_view project_key, std::string_view job_id,
                              const TextRequest& request, const CancelFlag& cancel,
                              const TextCacheHandle& cache) {
  // Looked at before the lock, so a job already cancelled does not wait behind another build.
  BRELVO_CHECK(check_text_cancelled(cancel));
  auto guard = cache->lock();
  if (!guard) return unexpected(text_failure(kTextCacheUnavailable));
  // The guard lives until build_locked returns, so builds and exports sharing this cache use the
  // host one after the other.
  return build_locked(**guard, resource_folder, project_key, job_id, request, cancel);
}

Expected<std::vector<std::uint8_t>> run_text_export(std::string_view project_key,
                                                    std::string_view job_id,
                                                    std::string_view format,
                                                    const CancelFlag& cancel,
                                                    const TextCacheHandle& cache) {
  BRELVO_CHECK(check_text_cancelled(cancel));
  auto guard = cache->lock();
  if (!guard) return unexpected(text_failure(kTextCacheUnavailable));
  return export_locked(**guard, project_key, job_id, format, cancel);
}

Status run_text_release(std::string_view project_key, const TextCacheHandle& cache) {
  auto guard = cache->lock();
  if (!guard) return unexpected(text_failure(kTextCacheUnavailable));
  TextCache& held = **guard;
  // Compared under the lock, since another project's build may have taken the cache over while
  // this release waited; that project's entries then stay, and the release still succeeds.
  if (held.project_key == project_key) {
    empty_text_cache(held);
    held.project_key.clear();
  }
  return {};
}

}  // namespace brelvo::native_text
