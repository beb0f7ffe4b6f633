// The jobs of the publisher service: their records, one worker line per
// builder (one job running, a few of each kind queued behind it),
// cancellation, and the finished build's mesh and files. The builds are
// the desktop's builder commands (maker, text products, keycaps and charms,
// timetables, the picture tools), called through the command dispatcher
// under the service's own connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo::service {

// A refused request: its HTTP status and the message for the page.
struct HttpFailure {
  int status = 400;
  std::string message;
};

template <class T>
using Answer = Expected<T, HttpFailure>;

// The family of builder commands behind a road: how a build is called,
// what it answers and how its files other than STL are made.
enum class BuilderKind {
  Maker,      // "KVTM" bytes; files from the maker export of the build's snapshot
  Text,       // JSON parts; files from the text export of the build's job
  Character,  // JSON parts and print objects; the 3MF is written here
  Timetable,  // "KVTT" bytes; the 3MF from the timetable export of the build's job
  Picture,    // a JSON picture, the mesh's `preview`; no files
};

// One kind of job and the builder commands that serve it.
struct JobRoad {
  std::string operation;  // "maker"
  BuilderKind kind = BuilderKind::Maker;
  std::string build_command;  // "build_local_maker"
  std::string export_command;
  std::string cancel_command;
  std::vector<std::string> formats;  // "stl" is made from the build's parts
};

const std::vector<JobRoad>& job_roads();

struct JobSettings {
  std::string token;
  std::string connection_url;
  std::size_t max_queued_jobs = 4;
  std::size_t max_kept_jobs = 64;
};

struct ArtifactFile {
  std::string bytes;
  std::string sha256;
};

class JobBoard {
 public:
  JobBoard(CommandDispatcher& dispatcher, JobSettings settings);
  ~JobBoard();  // cancels running builds, drops queued ones, joins the workers
  JobBoard(const JobBoard&) = delete;
  JobBoard& operator=(const JobBoard&) = delete;

  // The job record's JSON (202 reply). The same idempotency key answers
  // the job it made before.
  Answer<std::string> submit(const json::Json& request);
  std::optional<std::string> job_json(const std::string& id);
  std::optional<std::string> cancel(const std::string& id);
  Answer<std::string> mesh(const std::string& id);
  Answer<ArtifactFile> artifact(const std::string& id, const std::string& format);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Waits for one command's answer, delivered as the main window's call;
// setting `cancel` stops the job the call starts, even before it holds
// its builder.
CommandOutcome call_command(CommandDispatcher& dispatcher, std::string name, CallBody body,
                            CancelFlag cancel = {});

// The message of a failure value for the page.
std::string failure_message(const CommandFailure& failure);

}  // namespace brelvo::service
