/*
 * Finds or builds the quantised snapshot of a request, and keeps one snapshot and one picture text
 * in a cache the caller has locked. load_maker_snapshot resolves the settings, asks request_digest
 * for the digest and builds only when the kept entry has another one. The digest can itself come
 * from the held picture, so a repeated build may skip decoding and hashing. For that, hold_picture
 * has to run first, and `held_as` has to be the job id it was given.
 */
#include "native_maker/maker_snapshot_cache.h"

#include <bit>
#include <cstring>

#include "maker/cancel.h"
#include "maker/input.h"

namespace brelvo {

namespace {

// Least significant byte first, whatever the machine's own order: 258 goes in as 2, 1 and six
// zeros.
void update_u64(sha256::Hasher& hasher, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(bytes, 8));
}

// Items 5 to 10 of the digest.
std::array<std::uint64_t, 6> digest_settings(const maker::QuantizeParams& params) {
  // The last three go in as bit patterns, so nothing is rounded: 0.0 and -0.0 count as different
  // settings and cost a rebuild at worst.
  return {params.k,
          params.denoise,
          params.smooth,
          std::bit_cast<std::uint64_t>(params.minA),
          std::bit_cast<std::uint64_t>(params.eps),
          std::bit_cast<std::uint64_t>(params.tension)};
}

// True when the cache holds the picture that build `job_id` of the
// project `owner_key` sent.
bool holds_picture_of(const MakerSnapshotCache& cache, std::string_view owner_key,
                      std::string_view job_id) {
  const auto& held = cache.picture;
  // An empty id stands for "no held picture", so it must not match even a picture held under an
  // empty id.
  return !job_id.empty() && held && held->owner_key == owner_key && held->job_id == job_id;
}

// The held picture when it is the request's own, under this project.
MakerHeldPicture* request_picture(MakerSnapshotCache& cache, std::string_view owner_key,
                                  std::string_view held_as) {
  // Points into the cache, so it is good only until the picture is replaced or dropped.
  return holds_picture_of(cache, owner_key, held_as) ? &*cache.picture : nullptr;
}

Expected<sha256::Digest> request_digest(MakerSnapshotCache& cache, std::string_view owner_key,
                                        const MakerRequest& request,
                                        const maker::QuantizeParams& params,
                                        std::string_view held_as, std::string_view text) {
  MakerHeldPicture* held = request_picture(cache, owner_key, held_as);
  const auto settings = digest_settings(params);
  // Only the settings are compared here. That `text` and the size are the held picture's own rests
  // on `held_as`: a wrong id would return another picture's digest.
  if (held && held->digest && held->digest->settings == settings) return held->digest->digest;
  // The decoded pixels serve only the digest; the snapshot builder
  // decodes the picture itself.
  BRELVO_TRY(std::vector<std::uint8_t> pixels,
             maker::decode_maker_image(request.image.width, request.image.height, text));
  BRELVO_TRY(sha256::Digest digest,
             snapshot_digest(owner_key, request.image.width, request.image.height, params, pixels));
  // One memo per picture: going from k = 4 to 6 and back to 4 decodes each time. A failed decode
  // returns earlier and leaves the former memo in place.
  if (held) held->digest = MakerHeldDigest{settings, digest};
  return digest;
}

std::uint64_t contour_bytes(const maker::Contour& contour) {
  return 16 * static_cast<std::uint64_t>(contour.capacity());
}

}  // namespace

Expected<sha256::Digest> snapshot_digest(std::string_view owner_key, std::uint64_t width,
                                         std::uint64_t height, const maker::QuantizeParams& params,
                                         std::span<const std::uint8_t> pixels) {
  sha256::Hasher hasher;
  // The key varies in length, so its size marks where it ends and the width begins. The pixels
  // come last and need no length.
  update_u64(hasher, owner_key.size());
  hasher.update(owner_key);
  update_u64(hasher, width);
  update_u64(hasher, height);
  for (std::uint64_t item : digest_settings(params)) update_u64(hasher, item);
  hasher.update(pixels);
  return hasher.finish();
}

bool hold_picture(MakerSnapshotCache& cache, std::string_view owner_key, std::string_view job_id,
                  std::uint64_t width, std::uint64_t height, PictureText text) {
  // A refused text also drops the picture held before, so after false the cache holds none. A text
  // of exactly the limit is kept.
  if (!text || text->size() > cache.size_limit) {
    cache.picture.reset();
    return false;
  }
  // The digest starts empty because the former memo belonged to the former picture.
  cache.picture = MakerHeldPicture{std::string(owner_key), std::string(job_id), width, height,
                                   std::move(text),        std::nullopt};
  return true;
}

Expected<PictureText> held_picture_text(const MakerSnapshotCache& cache, std::string_view owner_key,
                                        std::string_view from_job, const Image& image) {
  // The size has to agree because the text will be decoded with the size the request declares.
  if (!holds_picture_of(cache, owner_key, from_job) || cache.picture->width != image.width ||
      cache.picture->height != image.height) {
    return unexpected(std::string(kMakerImageNotHeld));
  }
  // Shares the text instead of copying it, so a build can go on using it after the cache has taken
  // another picture.
  return cache.picture->rgba;
}

std::uint64_t estimate_snapshot_bytes(const maker::MakerSnapshot& snapshot) {
  // Capacities count rather than sizes, since spare room takes memory too: room for 1,000,000
  // labels adds 2,000,000 bytes.
  std::uint64_t total = 96;
  total += 2 * static_cast<std::uint64_t>(snapshot.labels.capacity());
  total += 40 * static_cast<std::uint64_t>(snapshot.palette.capacity());
  for (const auto& entry : snapshot.palette) total += entry.hex.size();
  total += 24 * static_cast<std::uint64_t>(snapshot.outlines.capacity());
  for (const auto& polygons : snapshot.outlines) {
    total += 48 * static_cast<std::uint64_t>(polygons.capacity());
    for (const auto& polygon : polygons) {
      total += contour_bytes(polygon.outer);
      total += 24 * static_cast<std::uint64_t>(polygon.holes.capacity());
      for (const auto& hole : polygon.holes) total += contour_bytes(hole);
    }
  }
  return total;
}

Expected<std::shared_ptr<const maker::MakerSnapshot>> load_maker_snapshot(
    MakerSnapshotCache& cache, std::string_view owner_key, const MakerRequest& request,
    const CancelFlag& cancel, std::string_view held_as,
    std::optional<std::string_view> picture_text) {
  using Shared = std::shared_ptr<const maker::MakerSnapshot>;
  // A given `picture_text` wins even when it is empty; the request's own text serves only when
  // none is given.
  const std::string_view text = picture_text.value_or(request.image.rgba);
  BRELVO_CHECK(maker::check_maker_cancel(cancel));
  BRELVO_TRY(maker::QuantizeParams params, maker::resolve_quantize_params(request));
  BRELVO_TRY(sha256::Digest digest,
             request_digest(cache, owner_key, request, params, held_as, text));
  // The project needs no check of its own, as the owner key is part of the digest.
  if (cache.entry && cache.entry->digest == digest) return Shared(cache.entry->snapshot);
  // Letting go of the old snapshot first means the cache does not keep it in memory beside the new
  // one. A build that then fails or is cancelled leaves no entry, while the failures above leave
  // the old one.
  cache.entry.reset();

  BRELVO_TRY(maker::MakerSnapshot built,
             maker::build_maker_snapshot(request.mode, request.values, request.image.width,
                                         request.image.height, text, cancel));
  // Catches a cancel that came too late for the build to notice, before anything is kept.
  BRELVO_CHECK(maker::check_maker_cancel(cancel));
  auto snapshot = std::make_shared<const maker::MakerSnapshot>(std::move(built));
  // The entry shares the snapshot and has to be filled before the pointer is moved into the answer
  // below. Above the limit the caller's pointer is the only one.
  if (estimate_snapshot_bytes(*snapshot) <= cache.size_limit) {
    cache.entry = MakerSnapshotEntry{std::string(owner_key), snapshot, digest};
  }
  return Shared(std::move(snapshot));
}

}  // namespace brelvo
