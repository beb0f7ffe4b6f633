// The first start beside the local publisher service: when no connection
// is stored yet and the service's token file exists in its data folder
// (service/service_token.h), the connection to the built-in service
// address is saved with save_service_connection's own work (its checks,
// its token protection, its 0600 writer), so the page connects by itself
// at start-up. A stored connection, even a forgotten-then-remade one, is
// never replaced. The save asks the system's key store, which may take
// its whole time limit, so it runs on the blocking pool and the caller's
// thread (the window's) goes on at once; load_service_connection and
// save_service_connection wait for it (NativeState::connection_at_start).
#pragma once

#include <functional>

#include "commands/dispatcher.h"
#include "common/expected.h"

namespace brelvo::desktop {

enum class LocalServiceAdoption { AlreadyStored, NoLocalService, Saved };

// What the save at start came to; a failure carries the command's failure
// text (without the token). Called on the blocking pool.
using AdoptionReport = std::function<void(const Expected<LocalServiceAdoption>&)>;

// Starts the save at start and returns; `report` is called once it has
// ended, after the connection commands were let go.
void adopt_local_service_connection(CommandDispatcher& dispatcher, AdoptionReport report);

}  // namespace brelvo::desktop
