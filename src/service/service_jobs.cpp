#include "service/service_jobs.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "common/sha256.h"
#include "common/uuid.h"
#include "native_keycap/keycap_commands.h"
#include "native_text/text_catalog.h"
#include "records/character_records.h"
#include "records/maker_records.h"
#include "records/product_records.h"
#include "service/build_mesh.h"
#include "service/character_3mf.h"

namespace brelvo::service {

namespace {

constexpr std::string_view kRequestInvalid = "Yêu cầu job không hợp lệ";
constexpr std::string_view kOperationRefused = "Thao tác không được hỗ trợ";
constexpr std::string_view kQueueFull = "Hàng đợi đang đầy, hãy thử lại sau";
constexpr std::string_view kJobNotFound = "Không tìm thấy job";
constexpr std::string_view kJobNotDone = "Job chưa hoàn tất";
constexpr std::string_view kFormatRefused = "Định dạng file không được hỗ trợ";
constexpr std::string_view kStopping = "Service đang dừng";
constexpr std::string_view kCancelled = "Đã hủy";
constexpr std::string_view kBuildInvalid = "Bản dựng mô hình không hợp lệ";
constexpr std::string_view kExportInvalid = "File xuất không hợp lệ";
constexpr std::string_view kTextKeyRefused = "Thông số không hỗ trợ: ";
constexpr std::string_view kTimetableInvalid = "Thông số thời khóa biểu không hợp lệ";
constexpr std::string_view kMakerDesignInvalid = "Thiết kế Maker không hợp lệ";
constexpr std::string_view kPictureParametersInvalid = "Thông số xử lý ảnh không hợp lệ";
// Finished jobs that keep their parameters, to build again for a file.
constexpr std::size_t kMaxRebuildableJobs = 16;

Unexpected<HttpFailure> refuse(int status, std::string_view message) {
  return unexpected(HttpFailure{status, std::string(message)});
}

bool is_uuid_text(const json::Json& value) {
  return value.is_string() && uuid::parse(value.get<std::string>()).has_value();
}

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An export's file: raw bytes, or the JSON list of byte values the maker
// export answers.
Expected<std::string> export_bytes(const CommandReply& reply) {
  if (reply.form == CommandReply::Form::Bytes) return bytes_text(reply.bytes);
  auto value = json::parse(reply.json);
  if (!value || !value->is_array()) return unexpected(std::string(kExportInvalid));
  std::string out;
  out.reserve(value->size());
  for (const auto& byte : *value) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return unexpected(std::string(kExportInvalid));
    }
    out.push_back(static_cast<char>(byte.get<std::uint8_t>()));
  }
  return out;
}

// A line of work of one kind: one thread runs its tasks in order.
class WorkLine {
 public:
  WorkLine() : thread_([this] { run(); }) {}
  ~WorkLine() { stop(); }

  // False once the line stops.
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    wake_.notify_one();
    return true;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && !thread_.joinable()) return;
      stopping_ = true;
      tasks_.clear();
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

struct JobRecord {
  std::string job_id;
  std::string project_id;
  std::uint64_t revision = 0;
  std::string operation;
  std::string idempotency_key;
  json::Json parameters;
  bool preview_only = false;
  std::string status = "queued";
  std::string error;
  json::Json measurements;
  json::Json warnings = json::Json::array();
  std::vector<std::string> formats;
  std::string mesh_json;
  std::vector<std::uint8_t> stl_body;
  std::optional<ArtifactFile> stl;
  json::Json objects;  // a character build's print objects, for its 3MF
  // The stop request of the job's build call. A job shows "running" from
  // before its build holds the builder, when the builder's cancel command
  // would find no job to stop; the flag reaches the build whenever it
  // starts, and only that build (an export under the same job id is a
  // call of its own).
  CancelFlag build_cancel;
  bool cancel_requested = false;
  std::uint64_t sequence = 0;
};

bool final_status(const std::string& status) {
  return status == "succeeded" || status == "failed" || status == "cancelled";
}

std::string record_json(const JobRecord& job) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object()
      .key("jobId")
      .string(job.job_id)
      .key("projectId")
      .string(job.project_id)
      .key("revision")
      .u64(job.revision)
      .key("operation")
      .string(job.operation)
      .key("status")
      .string(job.status);
  if (!job.error.empty()) writer.key("error").string(job.error);
  writer.key("formats").begin_array();
  for (const auto& format : job.formats) writer.string(format);
  writer.end_array();
  writer.key("warnings").value(job.warnings);
  if (!job.measurements.is_null()) writer.key("measurements").value(job.measurements);
  if (job.stl) {
    writer.key("artifact")
        .begin_object()
        .key("format")
        .string("stl")
        .key("sha256")
        .string(job.stl->sha256);
    writer.end_object();
  }
  writer.end_object();
  return out;
}

const JobRoad* find_road(std::string_view operation) {
  for (const auto& road : job_roads()) {
    if (road.operation == operation) return &road;
  }
  return nullptr;
}

// The build command's arguments, as the desktop page sends them for the
// same design.
json::Json build_arguments(const JobRoad& road, const JobRecord& job, json::Json connection) {
  json::Json args = json::Json::object();
  args["connection"] = std::move(connection);
  args["jobId"] = job.job_id;
  switch (road.kind) {
    case BuilderKind::Maker:
      args["request"] = job.parameters;
      args["projectId"] = job.project_id;
      args["knownPreview"] = nullptr;
      break;
    case BuilderKind::Text:
      args["request"] = json::Json{{"parameters", job.parameters}, {"revision", job.revision}};
      args["projectId"] = job.project_id;
      break;
    case BuilderKind::Character:
      args["product"] = road.operation;
      args["request"] = job.parameters;
      break;
    case BuilderKind::Timetable:
      args["request"] = job.parameters;
      args["projectId"] = job.project_id;
      break;
    case BuilderKind::Picture:
      for (const char* key : {"action", "image", "points"}) {
        if (job.parameters.contains(key)) args[key] = job.parameters[key];
      }
      break;
  }
  return args;
}

// The keys a text product's parameters may hold: the catalogue's defaults.
const json::Json& text_defaults() {
  static const json::Json defaults = [] {
    auto catalog = text_catalog::parse_catalog(text_catalog::catalog_text());
    if (!catalog || !catalog->is_object() || !catalog->contains("defaults")) return json::Json();
    return (*catalog)["defaults"];
  }();
  return defaults;
}

// Parameters the road's builder could never read are refused at submit,
// with the text the studio shows for them, instead of failing later with
// the reader's own words. The finer checks stay the builders'.
std::optional<std::string> parameters_problem(const JobRoad& road, const json::Json& parameters) {
  switch (road.kind) {
    case BuilderKind::Maker:
      if (!maker_request_spec().read(parameters)) return std::string(kMakerDesignInvalid);
      return std::nullopt;
    case BuilderKind::Text: {
      const json::Json& defaults = text_defaults();
      if (!defaults.is_object()) return std::nullopt;
      for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (!defaults.contains(it.key())) return std::string(kTextKeyRefused) + it.key();
      }
      return std::nullopt;
    }
    case BuilderKind::Character: {
      auto request = character_request_spec().read(parameters);
      if (!request || !character_request_passes(road.operation, *request)) {
        return std::string(kInvalidCharacterRequest);
      }
      return std::nullopt;
    }
    case BuilderKind::Timetable: {
      auto request = timetable_request_spec().read(parameters);
      if (!request || !request->settings.is_object()) return std::string(kTimetableInvalid);
      return std::nullopt;
    }
    case BuilderKind::Picture:
      // The picture command checks the values; a member it would never
      // receive is refused here.
      for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (it.key() != "action" && it.key() != "image" && it.key() != "points") {
          return std::string(kPictureParametersInvalid);
        }
      }
      if (!parameters.contains("action") || !parameters.contains("image")) {
        return std::string(kPictureParametersInvalid);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// A picture tool's answer is the mesh's `preview`, as the command wrote it.
Expected<BuiltMesh> picture_mesh(const std::string& picture) {
  auto value = json::parse(picture);
  if (!value || !value->is_object() || !value->contains("rgba")) {
    return unexpected(std::string(kBuildInvalid));
  }
  BuiltMesh mesh;
  mesh.mesh_json = "{\"preview\":" + picture + "}";
  mesh.warnings = json::Json::array();
  return mesh;
}

// The builder's answer as the service's mesh, or the reason it is none.
Expected<BuiltMesh> read_build(BuilderKind kind, const CommandReply& reply) {
  const bool bytes = reply.form == CommandReply::Form::Bytes;
  switch (kind) {
    case BuilderKind::Maker:
      if (bytes) return read_maker_container(reply.bytes);
      break;
    case BuilderKind::Timetable:
      if (bytes) return read_timetable_container(reply.bytes);
      break;
    case BuilderKind::Text:
    case BuilderKind::Character:
      if (!bytes) {
        auto value = json::parse(reply.json);
        if (value) return read_parts_reply(*value);
      }
      break;
    case BuilderKind::Picture:
      if (!bytes) return picture_mesh(reply.json);
      break;
  }
  return unexpected(std::string(kBuildInvalid));
}

// The export command's arguments: the maker exports the build's snapshot
// under an export job of its own; the text and timetable exports name the
// build's job, whose result their cache holds.
json::Json export_arguments(const JobRoad& road, json::Json connection,
                            const std::string& project_id, const std::string& job_id,
                            const std::string& format) {
  json::Json args = json::Json::object();
  args["connection"] = std::move(connection);
  args["projectId"] = project_id;
  if (road.kind == BuilderKind::Maker) {
    auto export_id = uuid::random_v4_text();
    args["snapshotKey"] = job_id;
    args["jobId"] = export_id ? *export_id : job_id;
  } else {
    args["jobId"] = job_id;
  }
  if (road.kind != BuilderKind::Timetable) args["format"] = format;
  return args;
}

}  // namespace

const std::vector<JobRoad>& job_roads() {
  static const std::vector<JobRoad> roads = {
      JobRoad{"maker",
              BuilderKind::Maker,
              "build_local_maker",
              "export_local_maker",
              "cancel_local_maker",
              {"stl", "3mf", "svg"}},
      JobRoad{"text-keychain",
              BuilderKind::Text,
              "build_local_text",
              "export_local_text",
              "cancel_local_text",
              {"stl", "3mf", "svg"}},
      JobRoad{"keycap",
              BuilderKind::Character,
              "build_local_character_product",
              "",
              "cancel_local_keycaps",
              {"stl", "3mf"}},
      JobRoad{"charm",
              BuilderKind::Character,
              "build_local_character_product",
              "",
              "cancel_local_keycaps",
              {"stl", "3mf"}},
      JobRoad{"timetable",
              BuilderKind::Timetable,
              "build_local_timetable",
              "export_local_timetable",
              "cancel_local_timetable",
              {"stl", "3mf"}},
      JobRoad{"image-assist",
              BuilderKind::Picture,
              "process_local_image",
              "",
              "cancel_local_image",
              {}},
  };
  return roads;
}

std::string failure_message(const CommandFailure& failure) {
  if (const auto* error = std::get_if<CommandError>(&failure)) return error->message;
  return std::get<std::string>(failure);
}

CommandOutcome call_command(CommandDispatcher& dispatcher, std::string name, CallBody body,
                            CancelFlag cancel) {
  auto answered = std::make_shared<std::promise<CommandOutcome>>();
  auto answer = answered->get_future();
  deliver_call(dispatcher, Call{std::move(name), std::move(body), std::string(kMainWindowLabel),
                                ReplyChannel([answered](CommandOutcome outcome) {
                                  answered->set_value(std::move(outcome));
                                }),
                                std::move(cancel)});
  return answer.get();
}

struct JobBoard::Impl {
  Impl(CommandDispatcher& dispatcher, JobSettings settings)
      : dispatcher(dispatcher), settings(std::move(settings)) {
    for (const auto& road : job_roads())
      if (!lines.contains(road.build_command))
        lines.emplace(road.build_command, std::make_unique<WorkLine>());
  }

  json::Json connection() const {
    return json::Json{{"url", settings.connection_url}, {"token", settings.token}};
  }

  void run_job(const std::string& job_id);
  void finish(const std::string& job_id, const CommandOutcome& outcome, const JobRoad& road);
  void forget_old_parameters();
  Status hold_build_of(const JobRoad& road, const std::string& job_id);
  Answer<ArtifactFile> make_file(const JobRoad& road, const std::string& job_id,
                                 const std::string& project_id, const std::string& format);
  void forget_old_jobs();
  std::size_t waiting(const std::string& operation) const;

  CommandDispatcher& dispatcher;
  JobSettings settings;
  // One line per builder: keycaps and charms share theirs, as they share
  // the builder's one job slot.
  std::map<std::string, std::unique_ptr<WorkLine>> lines;

  std::mutex mutex;  // guards everything below
  std::map<std::string, JobRecord> jobs;
  std::map<std::string, std::string> by_idempotency_key;
  // Per line (its build command): the job whose build the builder holds.
  std::map<std::string, std::string> held_builds;
  std::uint64_t next_sequence = 0;
  bool stopping = false;
};

std::size_t JobBoard::Impl::waiting(const std::string& operation) const {
  std::size_t count = 0;
  for (const auto& [id, job] : jobs) {
    if (job.operation == operation && job.status == "queued") ++count;
  }
  return count;
}

// Keeps the newest finished jobs; running and queued ones always stay.
void JobBoard::Impl::forget_old_jobs() {
  while (jobs.size() > settings.max_kept_jobs) {
    auto oldest = jobs.end();
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
      if (final_status(it->second.status) &&
          (oldest == jobs.end() || it->second.sequence < oldest->second.sequence)) {
        oldest = it;
      }
    }
    if (oldest == jobs.end()) return;
    by_idempotency_key.erase(oldest->second.idempotency_key);
    jobs.erase(oldest);
  }
}

void JobBoard::Impl::run_job(const std::string& job_id) {
  json::Json args;
  const JobRoad* road = nullptr;
  CancelFlag cancel;
  {
    std::lock_guard lock(mutex);
    auto it = jobs.find(job_id);
    if (it == jobs.end() || it->second.status != "queued") return;
    JobRecord& job = it->second;
    road = find_road(job.operation);
    job.status = "running";
    cancel = job.build_cancel;
    args = build_arguments(*road, job, connection());
  }
  CommandOutcome outcome =
      call_command(dispatcher, road->build_command, std::move(args), std::move(cancel));
  finish(job_id, outcome, *road);
}

// A builder holds one build of its kind (the last that succeeded in its
// line), and only that build can be exported. A job whose build has since
// been replaced has it made again from its kept parameters, under its own
// job id, so every job that succeeded gives each format it lists, whatever
// ran after it; runs in the job's line, like the builds.
Status JobBoard::Impl::hold_build_of(const JobRoad& road, const std::string& job_id) {
  json::Json args;
  {
    std::lock_guard lock(mutex);
    if (held_builds[road.build_command] == job_id) return {};
    auto it = jobs.find(job_id);
    if (it == jobs.end() || it->second.parameters.is_null()) {
      return unexpected(std::string(kJobNotFound));
    }
    args = build_arguments(road, it->second, connection());
  }
  CommandOutcome outcome = call_command(dispatcher, road.build_command, std::move(args));
  std::lock_guard lock(mutex);
  held_builds[road.build_command] = outcome ? job_id : std::string();
  if (!outcome) return unexpected(failure_message(outcome.error()));
  return {};
}

// One file of a finished job, made in the job's line.
Answer<ArtifactFile> JobBoard::Impl::make_file(const JobRoad& road, const std::string& job_id,
                                               const std::string& project_id,
                                               const std::string& format) {
  CommandOutcome outcome;
  if (format == "stl") {
    std::vector<std::uint8_t> body;
    {
      std::lock_guard lock(mutex);
      auto it = jobs.find(job_id);
      if (it != jobs.end()) body = it->second.stl_body;
    }
    outcome = call_command(dispatcher, "export_local_stl", RawBody{std::move(body), {}});
  } else if (road.kind == BuilderKind::Character) {
    json::Json objects;
    {
      std::lock_guard lock(mutex);
      auto it = jobs.find(job_id);
      if (it != jobs.end()) objects = it->second.objects;
    }
    auto file = write_character_3mf(objects, "kestrum-" + road.operation);
    if (!file) return refuse(500, file.error());
    outcome = CommandReply::raw(std::vector<std::uint8_t>(file->begin(), file->end()));
  } else {
    if (auto held = hold_build_of(road, job_id); !held) return refuse(500, held.error());
    outcome = call_command(dispatcher, road.export_command,
                           export_arguments(road, connection(), project_id, job_id, format));
  }
  if (!outcome) return refuse(500, failure_message(outcome.error()));
  auto bytes = export_bytes(*outcome);
  if (!bytes) return refuse(500, bytes.error());
  auto digest = sha256::hex_digest(*bytes);
  if (!digest) return refuse(500, kExportInvalid);
  return ArtifactFile{std::move(bytes).value(), std::move(digest).value()};
}

void JobBoard::Impl::finish(const std::string& job_id, const CommandOutcome& outcome,
                            const JobRoad& road) {
  std::optional<BuiltMesh> built;
  std::string error;
  if (!outcome) {
    error = failure_message(outcome.error());
  } else if (auto mesh = read_build(road.kind, *outcome)) {
    built = std::move(mesh).value();
  } else {
    error = std::string(kBuildInvalid);
  }

  // The STL is the same file the desktop's STL export makes of these parts.
  std::optional<ArtifactFile> stl;
  if (built && !built->stl_body.empty()) {
    bool preview_only = false;
    {
      std::lock_guard lock(mutex);
      auto it = jobs.find(job_id);
      preview_only = it != jobs.end() && it->second.preview_only;
    }
    if (!preview_only) {
      auto file =
          call_command(dispatcher, "export_local_stl", RawBody{std::move(built->stl_body), {}});
      built->stl_body.clear();
      if (file && file->form == CommandReply::Form::Bytes) {
        auto digest = sha256::hex_digest(file->bytes);
        if (digest) stl = ArtifactFile{bytes_text(file->bytes), std::move(digest).value()};
      }
    }
  }

  std::lock_guard lock(mutex);
  auto it = jobs.find(job_id);
  if (it == jobs.end()) return;
  JobRecord& job = it->second;
  if (job.cancel_requested) {
    job.status = "cancelled";
    job.error = std::string(kCancelled);
  } else if (!built) {
    job.status = "failed";
    job.error = error;
  } else {
    job.status = "succeeded";
    job.formats = road.formats;
    job.measurements = std::move(built->measurements);
    job.warnings = std::move(built->warnings);
    job.mesh_json = std::move(built->mesh_json);
    job.stl_body = std::move(built->stl_body);
    job.stl = std::move(stl);
    job.objects = std::move(built->objects);
  }
  // Any build, finished or not, may have replaced what the builder held.
  held_builds[road.build_command] = job.status == "succeeded" ? job_id : std::string();
  // The parameters (the picture included) stay only while the job may
  // need its build made again for a file.
  if (job.status != "succeeded" || road.kind == BuilderKind::Character ||
      road.kind == BuilderKind::Picture) {
    job.parameters = json::Json();
  }
  forget_old_parameters();
  forget_old_jobs();
}

// Only the newest finished jobs keep their parameters, which can be
// large; an older one gives up the files only its builder could make, and
// its record stops listing them.
void JobBoard::Impl::forget_old_parameters() {
  std::vector<JobRecord*> keeping;
  for (auto& [id, job] : jobs) {
    if (job.status == "succeeded" && !job.parameters.is_null()) keeping.push_back(&job);
  }
  if (keeping.size() <= kMaxRebuildableJobs) return;
  std::sort(keeping.begin(), keeping.end(),
            [](const JobRecord* a, const JobRecord* b) { return a->sequence > b->sequence; });
  for (std::size_t i = kMaxRebuildableJobs; i < keeping.size(); ++i) {
    keeping[i]->parameters = json::Json();
    keeping[i]->formats = {"stl"};
  }
}

JobBoard::JobBoard(CommandDispatcher& dispatcher, JobSettings settings)
    : impl_(std::make_shared<Impl>(dispatcher, std::move(settings))) {}

JobBoard::~JobBoard() {
  std::vector<std::pair<std::string, std::string>> running;  // cancel command, job id
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (auto& [id, job] : impl_->jobs) {
      if (job.status == "running") {
        job.cancel_requested = true;
        job.build_cancel.cancel();
        running.emplace_back(find_road(job.operation)->cancel_command, id);
      }
    }
  }
  for (auto& [command, id] : running) {
    (void)call_command(impl_->dispatcher, command, json::Json{{"jobId", id}});
  }
  for (auto& [command, line] : impl_->lines) line->stop();
}

Answer<std::string> JobBoard::submit(const json::Json& request) {
  if (!request.is_object()) return refuse(400, kRequestInvalid);
  static const std::vector<std::string> kMembers = {"schemaVersion", "projectId",  "revision",
                                                    "operation",     "parameters", "idempotencyKey",
                                                    "previewOnly"};
  for (auto it = request.begin(); it != request.end(); ++it) {
    if (std::find(kMembers.begin(), kMembers.end(), it.key()) == kMembers.end()) {
      return refuse(400, kRequestInvalid);
    }
  }
  auto member = [&](const char* key) -> const json::Json* {
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
  };
  const json::Json* schema = member("schemaVersion");
  const json::Json* project = member("projectId");
  const json::Json* revision = member("revision");
  const json::Json* operation = member("operation");
  const json::Json* parameters = member("parameters");
  const json::Json* key = member("idempotencyKey");
  const json::Json* preview = member("previewOnly");
  if (!schema || !schema->is_number_unsigned() || schema->get<std::uint64_t>() != 1 || !project ||
      !is_uuid_text(*project) || !revision || !revision->is_number_unsigned() ||
      revision->get<std::uint64_t>() > 9007199254740991ull || !operation ||
      !operation->is_string() || !parameters || !parameters->is_object() || !key ||
      !is_uuid_text(*key) || (preview && !preview->is_boolean())) {
    return refuse(400, kRequestInvalid);
  }
  const JobRoad* road = find_road(operation->get<std::string>());
  if (road == nullptr) return refuse(400, kOperationRefused);
  if (auto problem = parameters_problem(*road, *parameters)) return refuse(400, *problem);

  std::lock_guard lock(impl_->mutex);
  if (impl_->stopping) return refuse(503, kStopping);
  const std::string idempotency_key = key->get<std::string>();
  if (auto known = impl_->by_idempotency_key.find(idempotency_key);
      known != impl_->by_idempotency_key.end()) {
    return record_json(impl_->jobs.at(known->second));
  }
  if (impl_->waiting(road->operation) >= impl_->settings.max_queued_jobs) {
    return refuse(429, kQueueFull);
  }
  auto job_id = uuid::random_v4_text();
  if (!job_id) return refuse(500, kStopping);
  JobRecord job;
  job.job_id = *job_id;
  job.project_id = project->get<std::string>();
  job.revision = revision->get<std::uint64_t>();
  job.operation = road->operation;
  job.idempotency_key = idempotency_key;
  job.parameters = *parameters;
  job.preview_only = preview && preview->get<bool>();
  job.sequence = impl_->next_sequence++;
  std::string reply = record_json(job);
  impl_->jobs.emplace(job.job_id, std::move(job));
  impl_->by_idempotency_key.emplace(idempotency_key, *job_id);
  std::weak_ptr<Impl> weak = impl_;
  impl_->lines.at(road->build_command)->post([weak, id = *job_id] {
    if (auto impl = weak.lock()) impl->run_job(id);
  });
  return reply;
}

std::optional<std::string> JobBoard::job_json(const std::string& id) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->jobs.find(id);
  if (it == impl_->jobs.end()) return std::nullopt;
  return record_json(it->second);
}

std::optional<std::string> JobBoard::cancel(const std::string& id) {
  std::string cancel_command;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->jobs.find(id);
    if (it == impl_->jobs.end()) return std::nullopt;
    JobRecord& job = it->second;
    if (job.status == "queued") {
      job.status = "cancelled";
      job.error = std::string(kCancelled);
      job.parameters = json::Json();
      return record_json(job);
    }
    if (job.status != "running") return record_json(job);
    job.cancel_requested = true;
    job.build_cancel.cancel();
    cancel_command = find_road(job.operation)->cancel_command;
  }
  // The builder's own cancel also stops what the flag cannot reach by
  // itself, such as a running solid evaluation.
  (void)call_command(impl_->dispatcher, cancel_command, json::Json{{"jobId", id}});
  return job_json(id);
}

Answer<std::string> JobBoard::mesh(const std::string& id) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->jobs.find(id);
  if (it == impl_->jobs.end()) return refuse(404, kJobNotFound);
  if (it->second.status != "succeeded") return refuse(409, kJobNotDone);
  return it->second.mesh_json;
}

Answer<ArtifactFile> JobBoard::artifact(const std::string& id, const std::string& format) {
  std::string project_id;
  const JobRoad* road = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->jobs.find(id);
    if (it == impl_->jobs.end()) return refuse(404, kJobNotFound);
    const JobRecord& job = it->second;
    if (job.status != "succeeded") return refuse(409, kJobNotDone);
    if (std::find(job.formats.begin(), job.formats.end(), format) == job.formats.end()) {
      return refuse(400, kFormatRefused);
    }
    if (format == "stl" && job.stl) return *job.stl;
    project_id = job.project_id;
    road = find_road(job.operation);
  }

  // Files are made in the line of their kind, so they never meet a build.
  auto done = std::make_shared<std::promise<Answer<ArtifactFile>>>();
  auto answer = done->get_future();
  std::weak_ptr<Impl> weak = impl_;
  bool posted =
      impl_->lines.at(road->build_command)->post([weak, done, road, id, project_id, format] {
        auto impl = weak.lock();
        if (!impl) return done->set_value(refuse(503, kStopping));
        done->set_value(impl->make_file(*road, id, project_id, format));
      });
  if (!posted) return refuse(503, kStopping);
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the line stopped before the file was made
    return refuse(503, kStopping);
  }
}

}  // namespace brelvo::service
