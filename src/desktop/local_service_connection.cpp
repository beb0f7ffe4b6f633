#include "desktop/local_service_connection.h"

#include <sys/stat.h>

#include "desktop/sync_commands.h"
#include "service/service_jobs.h"
#include "service/service_token.h"

namespace brelvo::desktop {

Expected<LocalServiceAdoption> adopt_local_service_connection(
    CommandDispatcher& dispatcher, const std::filesystem::path& data_dir) {
  struct stat info {};
  const std::filesystem::path stored = data_dir / kConnectionFile;
  if (::lstat(stored.c_str(), &info) == 0) return LocalServiceAdoption::AlreadyStored;
  auto token = service::read_existing_token(service::service_data_dir(data_dir));
  if (!token) return LocalServiceAdoption::NoLocalService;
  json::Json args = json::Json::object();
  args["connection"] = json::Json{{"url", std::string(kBuiltInServiceAddress)}, {"token", *token}};
  CommandOutcome saved =
      service::call_command(dispatcher, "save_service_connection", std::move(args));
  if (!saved) return unexpected(service::failure_message(saved.error()));
  return LocalServiceAdoption::Saved;
}

}  // namespace brelvo::desktop
