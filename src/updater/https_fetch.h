// One HTTPS GET with libcurl: HTTPS only (also for redirects), the peer's
// certificate and host name always checked, a total time-out and a size
// limit. Progress is reported as the body arrives: once when the response
// starts (with its announced length, if any), then each received chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace brelvo::updater {

struct FetchOptions {
  // A certificate authority file to trust instead of the system's; only
  // tests set it.
  std::string ca_file;
  long timeout_ms = 0;  // 0: no limit
  std::size_t max_bytes = 1u << 20;
};

struct FetchProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

Expected<std::vector<std::uint8_t>> https_get(const std::string& url, const FetchOptions& options,
                                              const FetchProgress& progress = {});

}  // namespace brelvo::updater
