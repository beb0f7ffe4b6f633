// The process side of the geometry host: program inflate, runtime lookup,
// start with the ready handshake, the reader thread, interrupt and close.
#include <fcntl.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "common/unicode.h"
#include "native_js_node/code_cache.h"
#include "native_js_node/host_state.h"
#include "native_js_node/runtime_fallback.h"

namespace brelvo::native_js {

GeometryHost::GeometryHost(std::unique_ptr<HostState> state) : state_(std::move(state)) {}
GeometryHost::GeometryHost(GeometryHost&&) noexcept = default;

GeometryHost& GeometryHost::operator=(GeometryHost&& other) noexcept {
  if (this != &other) {
    close_geometry_host(*this);
    state_ = std::move(other.state_);
  }
  return *this;
}

GeometryHost::~GeometryHost() {
  close_geometry_host(*this);
}

bool GeometryHost::interrupted() const {
  return !state_ || state_->interrupted;
}
bool GeometryHost::holds_input() const {
  return state_ && state_->input.is_open();
}
pid_t GeometryHost::process_id() const {
  return state_ ? state_->pid : -1;
}

HostState* host_state(GeometryHost& host) {
  return host.state_.get();
}

namespace {
// Host threads that may still start while a refusal lives; negative when
// no refusal lives.
std::atomic<int> threads_allowed{-1};
}  // namespace

HostThreadRefusal::HostThreadRefusal(int allowed) {
  threads_allowed.store(allowed);
}
HostThreadRefusal::~HostThreadRefusal() {
  threads_allowed.store(-1);
}

bool host_thread_refused() {
  int allowed = threads_allowed.load();
  while (allowed > 0 && !threads_allowed.compare_exchange_weak(allowed, allowed - 1)) {
  }
  return allowed == 0;
}

std::string_view host_bootstrap_script() {
  auto bytes = host_bootstrap_bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

namespace {

std::string text(std::string_view code) {
  return std::string(code);
}

// zlib's stream, released on every path.
struct GzipStream {
  z_stream z{};
  bool ready = false;
  GzipStream() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }
  ~GzipStream() {
    if (ready) inflateEnd(&z);
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
};

}  // namespace

Expected<std::string> inflate_geometry_program(std::span<const std::uint8_t> gzip) {
  if (gzip.empty() || gzip.size() > kProgramGzipLimit) return unexpected(text(kProgramLimit));
  GzipStream stream;
  if (!stream.ready) return unexpected(text(kProgramInvalid));

  // One byte past the limit is read, to tell "too long" from "exactly".
  constexpr std::size_t kReadLimit = kProgramTextLimit + 1;
  constexpr std::size_t kInputSlice = 32 * 1024;
  std::array<unsigned char, 64 * 1024> out{};
  std::string program;
  std::size_t offset = 0;
  int rc = Z_OK;
  while (program.size() < kReadLimit) {
    if (stream.z.avail_in == 0) {
      if (offset == gzip.size()) break;  // ended before the gzip trailer
      std::size_t slice = std::min(kInputSlice, gzip.size() - offset);
      stream.z.next_in = const_cast<unsigned char*>(gzip.data() + offset);
      stream.z.avail_in = static_cast<uInt>(slice);
      offset += slice;
    }
    stream.z.next_out = out.data();
    stream.z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&stream.z, Z_NO_FLUSH);
    std::size_t produced = out.size() - stream.z.avail_out;
    program.append(reinterpret_cast<const char*>(out.data()),
                   std::min(produced, kReadLimit - program.size()));
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return unexpected(text(kProgramInvalid));
  }

  if (program.size() > kProgramTextLimit) {
    // The text as far as read decides: a cut inside a character is invalid.
    if (!unicode::is_valid_utf8(program)) return unexpected(text(kProgramInvalid));
    return unexpected(text(kProgramLimit));
  }
  bool single_member = rc == Z_STREAM_END && stream.z.avail_in == 0 && offset == gzip.size();
  if (!single_member || !unicode::is_valid_utf8(program)) return unexpected(text(kProgramInvalid));
  return program;
}

Expected<std::filesystem::path> runtime_for_executable(const std::filesystem::path& executable) {
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty()) return unexpected(text(kRuntimeUnavailable));
  std::error_code error;
  std::filesystem::path beside = folder / "runtime" / "node";
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  if (kFallbackNodeRuntime.empty()) return unexpected(text(kRuntimeUnavailable));
  return std::filesystem::path(kFallbackNodeRuntime);
}

Expected<GeometryHost> open_geometry_host(std::span<const std::uint8_t> program_gzip) {
  auto executable = platform::executable_path();
  if (!executable) return unexpected(text(kRuntimeUnavailable));
  BRELVO_TRY(std::filesystem::path runtime, runtime_for_executable(*executable));
  return start_geometry_host(program_gzip, runtime);
}

namespace {

std::uint32_t little_endian_u32(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// A plain reply is JSON text. An attached one is the JSON text of
// {"result": {...}} without its "bytes", a zero byte (never part of JSON
// text), then those bytes, which become the result's "bytes" byte string;
// or {"ready": true}, a zero byte and the program's code cache, which
// becomes the reply's "cache" byte string.
ReplyItem parse_reply_frame(std::string_view frame) {
  json::ParseOptions options;
  options.byte_arrays_as_binary = true;  // export replies carry whole files
  auto zero = frame.find('\0');
  auto value = json::parse(frame.substr(0, zero), options);
  if (!value) return text(kOutputInvalid);
  if (zero == std::string_view::npos) return std::move(*value);
  if (!value->is_object()) return text(kOutputInvalid);
  auto attached = frame.substr(zero + 1);
  const auto* first = reinterpret_cast<const std::uint8_t*>(attached.data());
  auto bytes = json::Json::binary(std::vector<std::uint8_t>(first, first + attached.size()));
  auto result = value->find("result");
  if (result == value->end()) {
    if (!value->contains("ready") || value->contains("cache")) return text(kOutputInvalid);
    (*value)["cache"] = std::move(bytes);
    return std::move(*value);
  }
  if (!result->is_object() || result->contains("bytes")) return text(kOutputInvalid);
  (*result)["bytes"] = std::move(bytes);
  return std::move(*value);
}

ReplyItem read_one_frame(int fd) {
  unsigned char header[4];
  if (platform::read_exact(fd, header, sizeof header) != platform::ReadOutcome::Complete)
    return text(kWorkerExited);
  std::uint32_t size = little_endian_u32(header);
  if (size > kOutputFrameLimit) return text(kOutputLimit);
  std::unique_ptr<char[]> body;
  try {
    // One buffer of exactly the announced size, allocated after the check.
    body = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
    return text(kOutputLimit);
  }
  if (size > 0 && platform::read_exact(fd, body.get(), size) != platform::ReadOutcome::Complete)
    return text(kWorkerExited);
  return parse_reply_frame(std::string_view(body.get(), size));
}

// Body of the reader thread: one item per reply frame until a failure, or
// until nobody receives. The output pipe and the sending end are released
// when it returns, which a waiting receiver sees as the channel closing.
void read_worker_frames(platform::FileDescriptor output, Sender<ReplyItem> sender) {
  try {
    for (;;) {
      ReplyItem item = read_one_frame(output.get());
      bool last = std::holds_alternative<std::string>(item);
      if (!sender.send(std::move(item)) || last) return;
    }
  } catch (...) {
    // Out of memory while handing over: the receiver sees the channel close.
  }
}

// The attached program frame: {"program":{"cache":C,"make_cache":B,
// "size":P}}, a zero byte, the program's text, then the code cache handed
// in (borrowed from the plan, which outlives the exchange).
FramePayload program_message(std::string program, const CodeCachePlan& plan) {
  const std::size_t cache_size = plan.cache ? plan.cache->size() : 0;
  std::string head = "{\"program\":{\"cache\":" + std::to_string(cache_size) +
                     ",\"make_cache\":" + (plan.make ? "true" : "false") +
                     ",\"size\":" + std::to_string(program.size()) + "}}";
  head += '\0';
  FramePayload payload;
  payload.append(std::move(head));
  payload.append(std::move(program));
  if (cache_size > 0) payload.borrow(*plan.cache);
  return payload;
}

// Larger pipe buffers let a frame of megabytes cross in a few writes and
// reads instead of one wake-up of either side per 64 KiB. Best effort: the
// system's bound may be lower, and the default still works.
void widen_pipe(int fd) {
#ifdef F_SETPIPE_SZ
  (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)fd;
#endif
}

bool is_ready_reply(const json::Json& reply) {
  if (!reply.is_object()) return false;
  auto ready = reply.find("ready");
  return ready != reply.end() && ready->is_boolean() && ready->get<bool>();
}

}  // namespace

Expected<GeometryHost> start_geometry_host(std::span<const std::uint8_t> program_gzip,
                                           const std::filesystem::path& runtime) {
  BRELVO_TRY(std::string program, inflate_geometry_program(program_gzip));

  platform::SpawnRequest request;
  request.executable = runtime;
  request.arguments = {"--eval", std::string(host_bootstrap_script())};
  request.removed_environment = {"NODE_OPTIONS", "NODE_PATH"};
  auto child = platform::spawn_piped(request);
  if (!child) {
    bool no_pipes = child.error().stage == platform::SpawnFailure::Stage::Pipes;
    return unexpected(text(no_pipes ? kPipeFailure : kRuntimeUnavailable));
  }

  widen_pipe(child->input.get());
  widen_pipe(child->output.get());
  auto state = std::make_unique<HostState>();
  state->pid = child->pid;
  state->input = std::move(child->input);
  auto ends = make_channel<ReplyItem>();
  state->replies = std::move(ends.receiver);
  // From here on, every failure path drops `host`, which stops the process.
  GeometryHost host(std::move(state));
  if (!start_host_thread(read_worker_frames, std::move(child->output), std::move(ends.sender)))
    return unexpected(text(kThreadUnavailable));

  const CodeCachePlan plan = plan_code_cache(runtime, program_gzip);
  BRELVO_TRY(json::Json reply, exchange_payload(host, program_message(std::move(program), plan),
                                                CancelFlag(), kProgramTimeLimit));
  if (!is_ready_reply(reply)) return unexpected(text(kInitInvalid));
  auto cache = reply.find("cache");
  if (cache != reply.end() && cache->is_binary())
    keep_code_cache(plan, std::move(cache->get_binary()));
  return host;
}

void interrupt_geometry_host(GeometryHost& host) {
  HostState* state = host_state(host);
  if (!state) return;
  state->interrupted = true;
  state->input.reset();
  // Once reaped, the id may belong to another process: never signal it again.
  if (!state->reaped) {
    platform::kill_process(state->pid);
    platform::wait_for_exit(state->pid);
    state->reaped = true;
  }
}

void close_geometry_host(GeometryHost& host) {
  HostState* state = host_state(host);
  if (!state) return;
  interrupt_geometry_host(host);
  state->replies.reset();
}

}  // namespace brelvo::native_js
