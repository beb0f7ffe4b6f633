#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cancel_support.h"
#include "commands/command_table.h"
#include "dispatch_support.h"
#include "native_maker/maker_state.h"

namespace brelvo {
namespace {

using testing::call_and_wait;
using testing::DispatchRig;
using testing::make_call;
using testing::Recorder;

const std::set<std::string> kNowCommands = {
    "cancel_local_maker",     "cancel_local_text",      "cancel_local_keycaps",
    "cancel_local_timetable", "cancel_local_image",     "recover_projects",
    "accept_open_project",    "open_publisher_website", "local_timetable_available"};

const char* const kTaskCommands[] = {"load_service_connection",
                                     "save_service_connection",
                                     "open_project",
                                     "save_project",
                                     "checkpoint_project",
                                     "save_artifact",
                                     "save_artifact_binary",
                                     "export_local_stl",
                                     "checkpoint_design",
                                     "list_designs",
                                     "load_design",
                                     "read_resource_cache",
                                     "write_resource_cache",
                                     "build_local_maker",
                                     "export_local_maker",
                                     "release_local_maker",
                                     "save_local_maker_3mf",
                                     "build_local_text",
                                     "export_local_text",
                                     "release_local_text",
                                     "list_installed_fonts",
                                     "installed_font_sample",
                                     "build_local_charms",
                                     "build_local_keycaps",
                                     "build_local_character_product",
                                     "build_local_timetable",
                                     "export_local_timetable",
                                     "release_local_timetable",
                                     "process_local_image"};

TEST(CommandTable, HoldsThe38CommandsWithTheirRunModes) {
  std::set<std::string> names;
  for (const auto& spec : command_specs()) {
    names.insert(std::string(spec.name));
    EXPECT_EQ(spec.mode == RunMode::Now, kNowCommands.count(std::string(spec.name)) == 1)
        << spec.name;
    EXPECT_GE(spec.name.size(), 11u);
    EXPECT_LE(spec.name.size(), 29u);
    EXPECT_EQ(find_command_spec(spec.name), &spec);
  }
  EXPECT_EQ(names.size(), 38u);
  for (const char* name : kTaskCommands) EXPECT_EQ(names.count(name), 1u) << name;
  for (const auto& name : kNowCommands) EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_EQ(std::size(kTaskCommands), 29u);
}

TEST(CommandTable, FailureFormsFollowTheCommands) {
  const std::set<std::string> command_error_commands = {"open_project",
                                                        "save_project",
                                                        "checkpoint_project",
                                                        "recover_projects",
                                                        "accept_open_project",
                                                        "save_artifact",
                                                        "save_artifact_binary",
                                                        "checkpoint_design",
                                                        "list_designs",
                                                        "load_design",
                                                        "read_resource_cache",
                                                        "write_resource_cache",
                                                        "load_service_connection",
                                                        "save_service_connection",
                                                        "process_local_image",
                                                        "cancel_local_image"};
  for (const auto& spec : command_specs()) {
    std::string name(spec.name);
    if (name == "local_timetable_available") {
      EXPECT_EQ(spec.form, FailureForm::None);
    } else if (command_error_commands.count(name)) {
      EXPECT_EQ(spec.form, FailureForm::CommandError) << name;
      EXPECT_FALSE(spec.code.empty()) << name;
    } else {
      EXPECT_EQ(spec.form, FailureForm::BareText) << name;
    }
  }
}

TEST(CommandTable, MatchesWholeNamesExactlyAndCaseSensitively) {
  for (std::string_view name :
       {"Load_design", "LOAD_DESIGN", "load_design ", " load_design", "load_desig", "load_designs",
        "", "cancel_local_makeR", "cancel_local", "build_local_character_product_"}) {
    EXPECT_EQ(find_command_spec(name), nullptr) << '"' << name << '"';
  }
  // A name with an embedded NUL is not a prefix match either.
  EXPECT_EQ(find_command_spec(std::string_view("load_design\0", 12)), nullptr);
  ASSERT_NE(find_command_spec("load_design"), nullptr);
}

// A table whose every command answers its own name: "now" commands on the
// delivering thread before the dispatcher returns, tasks on a runtime
// thread.
CommandTable probe_table() {
  CommandRegistry registry;
  for (const auto& spec : command_specs()) {
    if (spec.mode == RunMode::Now) {
      registry.add_now(spec.name, [](const CommandContext&, const CommandInput& input) {
        return CommandOutcome(CommandReply::value(input.name));
      });
    } else {
      registry.add_task(spec.name, [](const CommandContext&, CommandInput input) {
        return TaskStep(CommandReply::value(input.name));
      });
    }
  }
  auto table = std::move(registry).build();
  EXPECT_TRUE(table.has_value());
  return std::move(table).value();
}

TEST(Dispatcher, RoutesEveryCommandNowOrAsATask) {
  DispatchRig rig(probe_table());
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (const auto& spec : command_specs()) {
    auto recorder = recorders.emplace_back(std::make_shared<Recorder>());
    Call call = make_call(std::string(spec.name), "{}", recorder);
    ASSERT_TRUE(main_window_guard(rig.dispatcher, call)) << spec.name;
    if (spec.mode == RunMode::Now) {
      EXPECT_EQ(recorder->answers(), 1) << spec.name << " answers before the dispatcher returns";
      EXPECT_EQ(recorder->thread(), std::this_thread::get_id()) << spec.name;
    } else {
      ASSERT_TRUE(recorder->wait()) << spec.name;
      EXPECT_NE(recorder->thread(), std::this_thread::get_id()) << spec.name;
    }
    EXPECT_EQ(recorder->text(), "ok \"" + std::string(spec.name) + "\"");
  }
  rig.runtime.shutdown();
  // Nothing answers twice, even once every task has ended.
  for (const auto& recorder : recorders) EXPECT_EQ(recorder->answers(), 1);
}

// Commands of the program's table that no module provides yet answer
// their not-available failure, in their own form and run mode.
TEST(Dispatcher, CommandsNotBuiltYetSayTheyAreNotAvailable) {
  DispatchRig rig;
  for (const auto& entry : rig.dispatcher.table().entries()) {
    if (entry.available) continue;
    auto recorder = std::make_shared<Recorder>();
    deliver_call(rig.dispatcher, make_call(std::string(entry.spec->name), "{}", recorder));
    ASSERT_TRUE(recorder->wait()) << entry.spec->name;
    EXPECT_EQ(recorder->thread() == std::this_thread::get_id(), entry.spec->mode == RunMode::Now)
        << entry.spec->name;
    EXPECT_EQ(recorder->text(), "failed " + failure_json(not_available_failure(*entry.spec)));
  }
}

TEST(Dispatcher, NotAvailableFailuresAreVietnameseInTheCommandsForm) {
  const CommandSpec& text_form = *find_command_spec("build_local_maker");
  EXPECT_EQ(failure_json(not_available_failure(text_form)),
            "\"Lệnh build_local_maker chưa có trong bản Brelvo này.\"");
  const CommandSpec& error_form = *find_command_spec("process_local_image");
  EXPECT_EQ(failure_json(not_available_failure(error_form)),
            "{\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"Lệnh process_local_image chưa có trong "
            "bản Brelvo này.\"}");
}

TEST(Dispatcher, LocalTimetableAvailableAnswersTrue) {
  DispatchRig rig;
  EXPECT_EQ(call_and_wait(rig.dispatcher, "local_timetable_available", "{}"), "ok true");
}

TEST(Dispatcher, UnknownNameIsLeftToTheShellWhichAnswersNotFound) {
  DispatchRig rig;
  auto recorder = std::make_shared<Recorder>();
  Call call = make_call("Load_design", R"({"kind":"maker","id":"x"})", recorder);
  EXPECT_FALSE(command_dispatcher(rig.dispatcher, call));
  EXPECT_TRUE(call.reply.pending()) << "an unknown call is released without an answer";
  EXPECT_EQ(recorder->answers(), 0);

  EXPECT_EQ(call_and_wait(rig.dispatcher, "Load_design", "{}"),
            "failed \"Command Load_design not found\"");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "", "{}"), "failed \"Command  not found\"");
}

TEST(CommandGate, RefusesEveryOtherWindowBeforeLookingAtTheName) {
  DispatchRig rig;
  const std::string refusal = "failed \"Cửa sổ ngoài không được truy cập dữ liệu thiết kế.\"";
  const std::string sign_in = "puter-auth-6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f";
  for (std::string label : {sign_in, std::string("Main"), std::string("main "), std::string(""),
                            std::string("mainx")}) {
    for (std::string name : {"load_design", "local_timetable_available", "no_such_command",
                             "Load_design", "cancel_local_maker"}) {
      auto recorder = std::make_shared<Recorder>();
      Call call = make_call(name, R"({"jobId":"job-1"})", recorder, label);
      EXPECT_TRUE(main_window_guard(rig.dispatcher, call)) << label << " " << name;
      EXPECT_EQ(recorder->answers(), 1) << label << " " << name;
      EXPECT_EQ(recorder->text(), refusal) << label << " " << name;
    }
  }
}

TEST(CommandGate, ARefusedCallDoesNoWork) {
  DispatchRig rig;
  auto claim = runtime::claim_job(rig.state<MakerState>().job_slot, MakerJob{"job-1", {}});
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(call_and_wait(rig.dispatcher, "cancel_local_maker", R"({"jobId":"job-1"})",
                          "puter-auth-6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"),
            "failed \"Cửa sổ ngoài không được truy cập dữ liệu thiết kế.\"");
  EXPECT_FALSE(claim->job().cancel.is_cancelled());
}

TEST(Dispatcher, RawBodyCallsFailToReadNamedArguments) {
  DispatchRig rig;
  auto recorder = std::make_shared<Recorder>();
  deliver_call(rig.dispatcher, Call{"cancel_local_image", RawBody{{1, 2, 3}, {{"X-A", "b"}}},
                                    "main", testing::channel_to(recorder)});
  EXPECT_EQ(recorder->text(),
            "failed \"invalid args `jobId` for command `cancel_local_image`: command "
            "cancel_local_image expected a value for key jobId but the IPC call used a bytes "
            "payload\"");
}

// ---- handlers of a test table ----------------------------------------------

CommandTable table_with(void (*add)(CommandRegistry&)) {
  CommandRegistry registry;
  testing::register_cancel_commands(registry);
  add(registry);
  auto table = std::move(registry).build();
  EXPECT_TRUE(table.has_value()) << (table ? "" : table.error());
  return std::move(table).value();
}

TEST(Dispatcher, TasksHandRawBodiesAndHeadersToTheirHandler) {
  DispatchRig rig(table_with([](CommandRegistry& registry) {
    registry.add_task("write_resource_cache", [](const CommandContext&, CommandInput input) {
      const RawBody* body = input.raw_body();
      if (body == nullptr) return TaskStep(unexpected(std::string("no raw body")));
      const std::string* hash = body->header("x-resource-hash");
      std::string echo = (hash ? *hash : "-") + ":" + std::to_string(body->bytes.size());
      return TaskStep(CommandReply::raw(std::vector<std::uint8_t>(echo.begin(), echo.end())));
    });
  }));
  auto recorder = std::make_shared<Recorder>();
  deliver_call(rig.dispatcher,
               Call{"write_resource_cache", RawBody{{9, 9, 9, 9}, {{"X-Resource-Hash", "abc"}}},
                    "main", testing::channel_to(recorder)});
  ASSERT_TRUE(recorder->wait());
  EXPECT_EQ(recorder->text(), "bytes abc:4");
}

TEST(Dispatcher, BlockingWorkAnswersFromTheBlockingPool) {
  static std::thread::id worker_thread;
  DispatchRig rig(table_with([](CommandRegistry& registry) {
    registry.add_task("list_designs", [](const CommandContext&, CommandInput) {
      worker_thread = std::this_thread::get_id();
      return TaskStep::blocking(std::string("interrupted"),
                                [] { return CommandOutcome(CommandReply::json_text("[]")); });
    });
  }));
  auto recorder = std::make_shared<Recorder>();
  deliver_call(rig.dispatcher, make_call("list_designs", "{}", recorder));
  ASSERT_TRUE(recorder->wait());
  EXPECT_EQ(recorder->text(), "ok []");
  EXPECT_NE(recorder->thread(), worker_thread);
  EXPECT_NE(recorder->thread(), std::this_thread::get_id());
}

TEST(Dispatcher, HandlersThatFailAbnormallyAnswerOnceWithAnInterruptedFailure) {
  DispatchRig rig(table_with([](CommandRegistry& registry) {
    registry.add_task("build_local_maker", [](const CommandContext&, CommandInput) -> TaskStep {
      throw std::runtime_error("boom");
    });
    registry.add_task("export_local_maker", [](const CommandContext&, CommandInput) {
      return TaskStep::blocking(std::string("Xuất Maker bị gián đoạn."),
                                []() -> CommandOutcome { throw std::runtime_error("boom"); });
    });
    registry.add_task("release_local_maker", [](const CommandContext&, CommandInput) {
      return TaskStep::blocking(std::string("Đóng cache Maker bị gián đoạn."), BlockingWork());
    });
    registry.add_now("recover_projects",
                     [](const CommandContext&, const CommandInput&) -> CommandOutcome {
                       throw std::runtime_error("boom");
                     });
    registry.add_task("process_local_image", [](const CommandContext&, CommandInput) -> TaskStep {
      throw std::runtime_error("boom");
    });
  }));
  EXPECT_EQ(call_and_wait(rig.dispatcher, "build_local_maker", "{}"),
            "failed \"Lệnh build_local_maker bị gián đoạn.\"");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "export_local_maker", "{}"),
            "failed \"Xuất Maker bị gián đoạn.\"");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "release_local_maker", "{}"),
            "failed \"Đóng cache Maker bị gián đoạn.\"");
  EXPECT_EQ(
      call_and_wait(rig.dispatcher, "recover_projects", "{}"),
      "failed {\"code\":\"READ_FAILED\",\"message\":\"Lệnh recover_projects bị gián đoạn.\"}");
  EXPECT_EQ(call_and_wait(rig.dispatcher, "process_local_image", "{}"),
            "failed {\"code\":\"LOCAL_IMAGE_FAILED\",\"message\":\"Lệnh process_local_image bị "
            "gián đoạn.\"}");
}

TEST(Dispatcher, ATaskCallAfterShutdownIsAnsweredNotLost) {
  DispatchRig rig;
  rig.runtime.shutdown();
  auto recorder = std::make_shared<Recorder>();
  deliver_call(rig.dispatcher, make_call("list_installed_fonts", "{}", recorder));
  EXPECT_EQ(recorder->answers(), 1);
  EXPECT_EQ(recorder->text(), "failed \"Lệnh list_installed_fonts bị gián đoạn.\"");
}

TEST(ReplyChannel, AnswersOnceAndADroppedChannelStillAnswers) {
  auto recorder = std::make_shared<Recorder>();
  {
    ReplyChannel channel = testing::channel_to(recorder);
    channel.answer(CommandReply::null());
    channel.answer(unexpected(std::string("second")));
    EXPECT_FALSE(channel.pending());
  }
  EXPECT_EQ(recorder->answers(), 1);
  EXPECT_EQ(recorder->text(), "ok null");

  auto dropped = std::make_shared<Recorder>();
  {
    ReplyChannel channel = testing::channel_to(dropped);
    channel.set_command(find_command_spec("save_project"));
    ReplyChannel moved = std::move(channel);
  }
  EXPECT_EQ(dropped->answers(), 1);
  EXPECT_EQ(dropped->text(),
            "failed {\"code\":\"WRITE_FAILED\",\"message\":\"Lệnh save_project bị gián đoạn.\"}");
}

TEST(CommandRegistry, RefusesUnknownNamesWrongKindsAndDuplicates) {
  CommandRegistry registry;
  auto now = [](const CommandContext&, const CommandInput&) {
    return CommandOutcome(CommandReply::null());
  };
  auto task = [](const CommandContext&, CommandInput) { return TaskStep(CommandReply::null()); };
  registry.add_now("Load_design", now);
  registry.add_now("list_designs", now);
  registry.add_task("cancel_local_text", task);
  registry.add_task("list_designs", task);
  registry.add_task("list_designs", task);
  auto table = std::move(registry).build();
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error(),
            "no command Load_design in the command table\n"
            "command list_designs runs task, not now\n"
            "command cancel_local_text runs now, not task\n"
            "command list_designs registered twice");
}

TEST(CommandRegistry, TheProgramsTableBuilds) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->entries().size(), 38u);
  for (const char* name :
       {"cancel_local_maker", "cancel_local_text", "cancel_local_keycaps", "cancel_local_timetable",
        "cancel_local_image", "local_timetable_available"}) {
    ASSERT_NE(table->find(name), nullptr);
    EXPECT_TRUE(table->find(name)->available) << name;
  }
}

}  // namespace
}  // namespace brelvo
