// The local publisher service: what the page's online client reaches on
// this computer. It answers
//   GET  /v1/catalog                        the operations and capabilities
//   POST /v1/jobs                           submits a build (202, a job)
//   GET  /v1/jobs/<id>                      polls it
//   POST /v1/jobs/<id>/cancel               cancels it
//   GET  /v1/jobs/<id>/mesh                 the parts (and previews) of a finished build
//   GET  /v1/jobs/<id>/artifact?format=F    a file, with "X-Artifact-SHA256"
//   GET  /template-libraries/experience.json and the template packs
// Every /v1 request needs "Authorization: Bearer <token>" (401 otherwise);
// the template files are public, as on the publisher's own host. Builds run
// the desktop's builder commands through the command dispatcher, one job
// of a kind at a time with a small queue behind it; an export of a kind
// waits in the same line, so it never meets a build of its kind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "service/http_exchange.h"

namespace brelvo::service {

inline constexpr std::size_t kMaxJobBodyBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxQueuedJobs = 4;  // per kind, beside the running one
inline constexpr std::size_t kMaxKeptJobs = 64;

struct ServiceSettings {
  std::string token;
  // The connection under which the builders keep this service's work.
  std::string connection_url = "http://127.0.0.1:4318";
  // The folder of the template packs ("index.json" and the packs); none
  // when the program carries no template library.
  std::optional<std::filesystem::path> template_dir;
  // The folder of the template runtimes ("plyform/", the SCAD runtime),
  // served under "/template-runtime/"; none when none is carried.
  std::optional<std::filesystem::path> runtime_dir;
  std::size_t max_body_bytes = kMaxJobBodyBytes;
  std::size_t max_queued_jobs = kMaxQueuedJobs;
  std::size_t max_kept_jobs = kMaxKeptJobs;
};

class PublisherService {
 public:
  // The dispatcher must outlive the service.
  PublisherService(CommandDispatcher& dispatcher, ServiceSettings settings);
  ~PublisherService();  // cancels what runs and waits for the workers
  PublisherService(const PublisherService&) = delete;
  PublisherService& operator=(const PublisherService&) = delete;

  // Safe to call from many threads at once.
  HttpResponse handle(const HttpRequest& request);

  const ServiceSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The experience policy this service hands out: every app the program
// builds is enabled.
std::string experience_policy_json();

}  // namespace brelvo::service
