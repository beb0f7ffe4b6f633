#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

extern char** environ;

namespace brelvo::platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

// Keeps a pipe end off descriptors 0 to 2, so that setting up the child's
// standard streams can never overwrite the other end of a pipe (possible
// when the program itself runs with a standard stream closed).
Expected<FileDescriptor, SpawnFailure> above_standard_streams(int fd) {
  if (fd > 2) return FileDescriptor(fd);
  FileDescriptor original(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return unexpected(SpawnFailure{SpawnFailure::Stage::Pipes, std::strerror(errno)});
  return FileDescriptor(moved);
}

Expected<Pipe, SpawnFailure> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return unexpected(SpawnFailure{SpawnFailure::Stage::Pipes, std::strerror(errno)});
  FileDescriptor write_end(fds[1]);
  BRELVO_TRY(FileDescriptor read, above_standard_streams(fds[0]));
  BRELVO_TRY(FileDescriptor write, above_standard_streams(write_end.release()));
  return Pipe{std::move(read), std::move(write)};
}

bool is_removed(std::string_view entry, const std::vector<std::string>& removed) {
  std::string_view name = entry.substr(0, entry.find('='));
  for (const auto& r : removed)
    if (name == r) return true;
  return false;
}

std::vector<char*> child_environment(const std::vector<std::string>& removed) {
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!is_removed(*e, removed)) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void prepare(SpawnSetup& setup, const Pipe& input, const Pipe& output) {
  posix_spawn_file_actions_adddup2(&setup.actions, input.read.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, output.write.get(), 1);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever this program has set for itself.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

Expected<PipedChild, SpawnFailure> spawn_piped(const SpawnRequest& request) {
  ignore_sigpipe();
  BRELVO_TRY(Pipe input, make_pipe());
  BRELVO_TRY(Pipe output, make_pipe());

  SpawnSetup setup;
  prepare(setup, input, output);

  std::string program = request.executable.string();
  std::vector<std::string> strings = request.arguments;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env = child_environment(request.removed_environment);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                         env.data());
  if (rc != 0) return unexpected(SpawnFailure{SpawnFailure::Stage::Start, std::strerror(rc)});
  // The child's ends close here, so that the child's exit ends our reads
  // and makes our writes fail.
  return PipedChild{pid, std::move(input.write), std::move(output.read)};
}

void kill_process(pid_t pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

std::optional<int> wait_for_exit(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
  });
}

ReadOutcome read_exact(int fd, void* buffer, std::size_t size) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::read(fd, at, size);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      return ReadOutcome::EndOfStream;
    } else if (errno != EINTR) {
      return ReadOutcome::Failed;
    }
  }
  return ReadOutcome::Complete;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace brelvo::platform
