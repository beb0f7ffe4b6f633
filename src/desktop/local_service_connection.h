// The first start beside the local publisher service: when no connection
// is stored yet and the service's token file exists in its data folder
// (service/service_token.h), the connection to the built-in service
// address is saved through save_service_connection itself (its checks,
// its token protection, its 0600 writer), so the page connects by itself
// at start-up. A stored connection, even a forgotten-then-remade one, is
// never replaced.
#pragma once

#include <filesystem>

#include "commands/dispatcher.h"
#include "common/expected.h"

namespace brelvo::desktop {

enum class LocalServiceAdoption { AlreadyStored, NoLocalService, Saved };

// A failure carries the command's failure text (without the token).
Expected<LocalServiceAdoption> adopt_local_service_connection(
    CommandDispatcher& dispatcher, const std::filesystem::path& data_dir);

}  // namespace brelvo::desktop
