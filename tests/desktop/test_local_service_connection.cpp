// A fresh data folder beside the local service stores its connection once,
// through save_service_connection; a stored one is never replaced.
#include <gtest/gtest.h>

#include "desktop/local_service_connection.h"
#include "desktop/sync_commands.h"
#include "file_command_support.h"
#include "service/service_token.h"

namespace brelvo {
namespace {

using desktop::LocalServiceAdoption;
using testing::call_and_wait;
using testing::FileCommandRig;

TEST(LocalServiceConnection, SavedOnceWhenTheServiceTokenExistsAndNothingIsStored) {
  FileCommandRig rig;
  auto none = desktop::adopt_local_service_connection(rig.dispatcher, rig.data());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, LocalServiceAdoption::NoLocalService);
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), "ok null");

  const std::string token =
      service::load_or_create_token(service::service_data_dir(rig.data())).value();
  auto saved = desktop::adopt_local_service_connection(rig.dispatcher, rig.data());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, LocalServiceAdoption::Saved);
  const std::string expected =
      "ok " +
      json::dump(json::Json{{"token", token}, {"url", std::string(kBuiltInServiceAddress)}});
  EXPECT_EQ(call_and_wait(rig.dispatcher, "load_service_connection", "{}"), expected);

  // A connection the user saved stays, whatever the service's token is.
  const std::string mine(30, 'm');
  call_and_wait(
      rig.dispatcher, "save_service_connection",
      json::dump(json::Json{
          {"connection", {{"url", std::string(kBuiltInServiceAddress)}, {"token", mine}}}}));
  EXPECT_EQ(desktop::adopt_local_service_connection(rig.dispatcher, rig.data()).value(),
            LocalServiceAdoption::AlreadyStored);
  EXPECT_NE(call_and_wait(rig.dispatcher, "load_service_connection", "{}").find(mine),
            std::string::npos);
}

}  // namespace
}  // namespace brelvo
