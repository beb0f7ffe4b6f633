#include "desktop/local_service_connection.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

#include "desktop/sync_commands.h"
#include "service/service_jobs.h"
#include "service/service_token.h"

namespace brelvo::desktop {
namespace {

Expected<LocalServiceAdoption> adopt(NativeState& native) {
  struct stat info {};
  const std::filesystem::path stored = native.data_dir / kConnectionFile;
  if (::lstat(stored.c_str(), &info) == 0) return LocalServiceAdoption::AlreadyStored;
  auto token = service::read_existing_token(service::service_data_dir(native.data_dir));
  if (!token) return LocalServiceAdoption::NoLocalService;
  json::Json connection{{"url", std::string(kBuiltInServiceAddress)}, {"token", *token}};
  CommandOutcome saved = save_service_connection_now(native, connection);
  if (!saved) return unexpected(service::failure_message(saved.error()));
  return LocalServiceAdoption::Saved;
}

// The save at start under way: begun when made, ended when it goes, run
// or not, so that no connection command waits for ever.
class SaveUnderWay {
 public:
  explicit SaveUnderWay(std::shared_ptr<NativeState> native) : native_(std::move(native)) {
    native_->connection_at_start.begin();
  }
  SaveUnderWay(SaveUnderWay&&) noexcept = default;
  SaveUnderWay& operator=(SaveUnderWay&&) = delete;
  ~SaveUnderWay() { end(); }

  NativeState& native() const { return *native_; }
  void end() {
    if (native_) native_->connection_at_start.end();
    native_.reset();
  }

 private:
  std::shared_ptr<NativeState> native_;
};

}  // namespace

void adopt_local_service_connection(CommandDispatcher& dispatcher, AdoptionReport report) {
  std::shared_ptr<NativeState> native = dispatcher.context().shared_state<NativeState>();
  if (!native) return report(unexpected(std::string(kProjectStateUnavailable)));
  const bool started = dispatcher.context().runtime().spawn_blocking(
      [under_way = SaveUnderWay(std::move(native)), report]() mutable {
        const Expected<LocalServiceAdoption> adopted = adopt(under_way.native());
        under_way.end();
        report(adopted);
      });
  if (!started) report(unexpected(std::string("the runtime is stopping")));
}

}  // namespace brelvo::desktop
