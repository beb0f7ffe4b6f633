/*
 * Wraps the ONNX Runtime C API, loaded from a shared library at run time. Building a session
 * triggers the one load, whose result lies in a process-wide record that the other calls reach
 * through `api()`. Tensors are made over the caller's buffers, passed to a session's run, and its
 * outputs are read back as views. Owning wrappers release the handles, and every failure status is
 * released where it is tested.
 */
#include "local_image/onnx_runtime.h"

#include <dlfcn.h>
#include <onnxruntime_c_api.h>

#include <mutex>

namespace brelvo::local_image {

namespace {

// The process-wide outcome of the one load: the API table, the environment
// and the CPU memory description, or nothing after a failed load. The
// library stays loaded until the process ends.
struct LoadedRuntime {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  OrtMemoryInfo* cpu_memory = nullptr;
};

std::once_flag g_load_once;
LoadedRuntime g_runtime;

// May be called only after a successful load, since the table pointer is null before that.
const OrtApi& api() {
  return *g_runtime.api;
}

// True when the status is success; a failure status is released.
bool succeeded(OrtStatus* status) {
  // The C API reports success as a null status, so only a failure carries an object to release.
  if (status == nullptr) return true;
  api().ReleaseStatus(status);
  return false;
}

LoadedRuntime load_onnx_runtime(const std::string& library_path) {
  // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded afterwards.
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return {};
  using GetApiBase = const OrtApiBase* (*)();
  auto get_api_base = reinterpret_cast<GetApiBase>(dlsym(library, "OrtGetApiBase"));
  const OrtApiBase* base = get_api_base != nullptr ? get_api_base() : nullptr;
  // The table of a later API version begins with the one this header knows.
  const OrtApi* table = base != nullptr ? base->GetApi(kOrtApiVersion) : nullptr;
  if (table == nullptr) return {};
  LoadedRuntime runtime{.api = table};
  OrtStatus* status = table->CreateEnv(ORT_LOGGING_LEVEL_FATAL, "brelvo", &runtime.env);
  if (status != nullptr) {
    // The status is released through the local table because `g_runtime` is not assigned until
    // this function returns, so `succeeded` would use a null table.
    table->ReleaseStatus(status);
    return {};
  }
  status = table->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &runtime.cpu_memory);
  if (status != nullptr) {
    table->ReleaseStatus(status);
    // The environment already exists at this point and has no other owner, so it must be released
    // before giving up.
    table->ReleaseEnv(runtime.env);
    return {};
  }
  return runtime;
}

bool runtime_loaded() {
  // A non-null table also means the environment and the memory description are set, because the
  // loader returns the record only when all three were obtained.
  return g_runtime.api != nullptr;
}

// Frees the options on every way out of the session builder. Copying is deleted because two copies
// would release the same handle.
class SessionOptions {
 public:
  SessionOptions() = default;
  SessionOptions(const SessionOptions&) = delete;
  SessionOptions& operator=(const SessionOptions&) = delete;
  ~SessionOptions() {
    if (options != nullptr) api().ReleaseSessionOptions(options);
  }
  OrtSessionOptions* options = nullptr;
};

// Input and output names are read the same way, so the caller passes the matching pair of count
// and name functions.
std::vector<std::string> session_names(const OrtSession* session,
                                       OrtStatus* (*count_of)(const OrtSession*, size_t*),
                                       OrtStatus* (*name_at)(const OrtSession*, size_t,
                                                             OrtAllocator*, char**)) {
  std::vector<std::string> names;
  OrtAllocator* allocator = nullptr;
  std::size_t count = 0;
  // This is the runtime's own default allocator; it is borrowed and must not be released here.
  if (!succeeded(api().GetAllocatorWithDefaultOptions(&allocator))) return names;
  if (!succeeded(count_of(session, &count))) return names;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    // A failure part-way gives an empty list, so callers never see a partial set of names.
    if (!succeeded(name_at(session, i, allocator, &name))) return {};
    names.emplace_back(name);
    // The name was copied into the vector first, as its memory goes back to the allocator here.
    // `succeeded` is called just to release a possible failure status.
    succeeded(api().AllocatorFree(allocator, name));
  }
  return names;
}

template <class T>
Expected<OnnxValue, bool> make_tensor(std::span<T> data, std::span<const std::int64_t> shape,
                                      ONNXTensorElementDataType type) {
  // A tensor may be asked for before any session was built, when there is no table to call.
  if (!runtime_loaded()) return unexpected(false);
  OrtValue* value = nullptr;
  // The tensor uses the caller's buffer without copying it, so the buffer must outlive the value.
  // `type` has to describe T, and the shape must fit within the given bytes.
  if (!succeeded(api().CreateTensorWithDataAsOrtValue(g_runtime.cpu_memory, data.data(),
                                                      data.size_bytes(), shape.data(), shape.size(),
                                                      type, &value))) {
    return unexpected(false);
  }
  return OnnxValue(value);
}

}  // namespace

OnnxValue& OnnxValue::operator=(OnnxValue&& other) noexcept {
  // Without this test, assigning a value to itself would release the handle and then keep it.
  // Clearing the source leaves one owner.
  if (this != &other) {
    if (value_ != nullptr) api().ReleaseValue(value_);
    value_ = other.value_;
    other.value_ = nullptr;
  }
  return *this;
}

OnnxValue::~OnnxValue() {
  if (value_ != nullptr) api().ReleaseValue(value_);
}

OnnxSession::~OnnxSession() {
  if (session_ != nullptr) api().ReleaseSession(session_);
}

std::vector<std::string> OnnxSession::input_names() const {
  return session_names(session_, api().SessionGetInputCount, api().SessionGetInputName);
}

std::vector<std::string> OnnxSession::output_names() const {
  return session_names(session_, api().SessionGetOutputCount, api().SessionGetOutputName);
}

Expected<std::vector<OnnxValue>, bool> OnnxSession::run(
    const std::vector<std::string>& input_names, const std::vector<OrtValue*>& inputs,
    const std::vector<std::string>& output_names) const {
  // The API receives one length for both input arrays, so unequal sizes would read past the
  // shorter one.
  if (input_names.size() != inputs.size()) return unexpected(false);
  std::vector<const char*> in_names;
  // These pointers borrow the strings' own memory, which stays valid because the argument vectors
  // outlive the call.
  for (const std::string& name : input_names) in_names.push_back(name.c_str());
  std::vector<const char*> out_names;
  for (const std::string& name : output_names) out_names.push_back(name.c_str());
  std::vector<const OrtValue*> in_values(inputs.begin(), inputs.end());
  // Null entries ask the runtime to allocate the outputs itself.
  std::vector<OrtValue*> out_values(output_names.size(), nullptr);
  if (!succeeded(api().Run(session_, nullptr, in_names.data(), in_values.data(), in_values.size(),
                           out_names.data(), out_names.size(), out_values.data()))) {
    return unexpected(false);
  }
  std::vector<OnnxValue> outputs;
  outputs.reserve(out_values.size());
  // Each wrapper takes over one handle, in the order of `output_names`.
  for (OrtValue* value : out_values) outputs.emplace_back(value);
  return outputs;
}

Expected<OnnxSession, std::string> build_onnx_session(const std::string& library_path,
                                                      std::span<const std::uint8_t> model) {
  // Only the first call's path is used. Later calls wait for that load if it is still running and
  // then share its outcome, a failed one included.
  std::call_once(g_load_once, [&] { g_runtime = load_onnx_runtime(library_path); });
  if (!runtime_loaded()) return unexpected(std::string(kRuntimeLoadFailed));
  SessionOptions options;
  if (!succeeded(api().CreateSessionOptions(&options.options))) {
    options.options = nullptr;
    return unexpected(std::string(kSessionFailed));
  }
  // Two threads may work inside one operator, while one is set for running operators side by side.
  if (!succeeded(api().SetIntraOpNumThreads(options.options, 2)) ||
      !succeeded(api().SetInterOpNumThreads(options.options, 1))) {
    return unexpected(std::string(kThreadsFailed));
  }
  OrtSession* session = nullptr;
  if (!succeeded(api().CreateSessionFromArray(g_runtime.env, model.data(), model.size(),
                                              options.options, &session))) {
    return unexpected(std::string(kModelFailed));
  }
  return OnnxSession(session);
}

Expected<OnnxValue, bool> make_float_tensor(std::span<float> data,
                                            std::span<const std::int64_t> shape) {
  return make_tensor(data, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

Expected<OnnxValue, bool> make_int64_tensor(std::span<std::int64_t> data,
                                            std::span<const std::int64_t> shape) {
  return make_tensor(data, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

// The view borrows the tensor's memory, so `value` must stay alive and unchanged in ownership
// while the view is used.
Expected<FloatTensorView, bool> read_float_tensor(const OnnxValue& value) {
  if (value.get() == nullptr || !runtime_loaded()) return unexpected(false);
  int is_tensor = 0;
  if (!succeeded(api().IsTensor(value.get(), &is_tensor)) || is_tensor == 0) {
    return unexpected(false);
  }
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (!succeeded(api().GetTensorTypeAndShape(value.get(), &info))) return unexpected(false);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::size_t dims = 0;
  std::size_t count = 0;
  // The chain stops at the first failure, so the sizes are read only for float tensors. A shape of
  // 1 × 3 × 4 gives 3 dimensions and 12 elements.
  bool ok = succeeded(api().GetTensorElementType(info, &type)) &&
            type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT &&
            succeeded(api().GetDimensionsCount(info, &dims)) &&
            succeeded(api().GetTensorShapeElementCount(info, &count));
  FloatTensorView view;
  if (ok) {
    // The vector must have its full length first, as the API writes `dims` numbers into it.
    view.shape.resize(dims);
    ok = succeeded(api().GetDimensions(info, view.shape.data(), dims));
  }
  // Released before the result is judged, so success and failure share this one release.
  api().ReleaseTensorTypeAndShapeInfo(info);
  void* data = nullptr;
  if (!ok || !succeeded(api().GetTensorMutableData(value.get(), &data))) return unexpected(false);
  view.data = static_cast<const float*>(data);
  view.count = count;
  return view;
}

// Turns the flag into a failure that a caller can pass straight on between steps.
Expected<void, std::string> check_image_cancelled(const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return unexpected(std::string(kImageCancelled));
  return {};
}

}  // namespace brelvo::local_image

#if BRELVO_ADDRESS_SANITIZER
// Sanitizer builds: the runtime library keeps a few small allocations of
// its own for the life of the process and never frees them; they are not
// this program's to release. The list of used suppressions stays out of
// the program's own output.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its plain C name, and the pattern covers leaks whose call
  // stack passes through that library.
  return "leak:libonnxruntime.so.1\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
