#include "desktop/gtk/desktop_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/app_setup.h"
#include "desktop/command_modules.h"
#include "desktop/front_end_assets.h"
#include "desktop/gtk/file_dialogs.h"
#include "desktop/gtk/shell.h"
#include "desktop/local_service_connection.h"
#include "platform/process.h"
#include "updater/updater.h"

namespace brelvo::gtk {
namespace {

// The page's one mark of the desktop host, set before any of its scripts
// runs, in the app's own pages only.
constexpr const char* kDesktopFlagScript =
    "Object.defineProperty(window, '__BRELVO_DESKTOP__', {value: true, enumerable: false});";

struct Options {
  bool automation = false;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  return options;
}

int start_failed(std::string_view error) {
  std::fprintf(stderr, "%s\n", start_failure_text(error).c_str());
  return kStartFailureStatus;
}

bool environment_flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

WebKitUserContentManager* content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  std::string pattern = std::string(desktop::kAppOrigin) + "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kDesktopFlagScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

WebKitWebContext* web_context(const std::filesystem::path& data_dir) {
  // The page's own storage (local storage, IndexedDB, caches) lives in the
  // application data folder.
  std::string data = (data_dir / "webview" / "data").string();
  std::string cache = (data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.main_view != nullptr) return nullptr;  // one window: the main one
  auto view = build_main_window(shell, shell.context->config.windows.front());
  if (!view) {
    std::fprintf(stderr, "automation: %s\n", view.error().c_str());
    return nullptr;
  }
  return *view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context->package.name.c_str());
  const desktop::SemanticVersion& version = shell.context->package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &shell);
}

std::string toolkit_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// A channel message for the page, delivered on the main thread: the page's
// `__BRELVO_CHANNEL__(id, message)` receives it (the page registers it
// before it passes a channel).
struct ChannelMessage {
  Shell* shell;
  std::uint32_t channel;
  std::string message;
};

void send_to_channel(Shell& shell, std::uint32_t channel, std::string message) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* sent = static_cast<ChannelMessage*>(data);
        if (sent->shell->main_view != nullptr) {
          std::string script = "window.__BRELVO_CHANNEL__&&window.__BRELVO_CHANNEL__(" +
                               std::to_string(sent->channel) + "," + sent->message + ")";
          webkit_web_view_evaluate_javascript(sent->shell->main_view, script.c_str(), -1, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      new ChannelMessage{&shell, channel, std::move(message)},
      [](gpointer data) { delete static_cast<ChannelMessage*>(data); });
}

// The self-updater of the program in `program`'s folder; what an earlier
// install left beside that folder goes first.
std::shared_ptr<const updater::Updater> program_updater(const desktop::AppContext& context,
                                                        const std::filesystem::path& program) {
  updater::UpdaterSettings settings = updater::updater_settings(context, program.parent_path());
  if (Status cleared = updater::finish_pending_install(settings.layout); !cleared) {
    std::fprintf(stderr, "updater: %s\n", cleared.error().c_str());
  }
  return std::make_shared<const updater::Updater>(std::move(settings));
}

// The setup step: the data folder and the managed states, the command
// handler, the web context, and the main window from the first window
// entry (in an automation run, when the driver's session asks for it).
Status app_setup(Shell& shell) {
  BRELVO_TRY(std::filesystem::path data_dir, resolve_app_data_dir());
  BRELVO_TRY(std::shared_ptr<ManagedStates> states, setup_app_states(data_dir));
  BRELVO_TRY(CommandTable table, build_command_table());
  shell.runtime = std::make_unique<runtime::Runtime>();
  shell.dispatcher =
      std::make_unique<CommandDispatcher>(std::move(table), std::move(states), *shell.runtime);
  // A fresh install beside the local service connects to it by itself;
  // the save may wait for the key store, so the window does not.
  desktop::adopt_local_service_connection(
      *shell.dispatcher, [](const Expected<desktop::LocalServiceAdoption>& adopted) {
        if (!adopted) {
          std::fprintf(stderr, "Local service connection not saved: %s\n", adopted.error().c_str());
        }
      });
  shell.built_ins = std::make_unique<desktop::BuiltInCommands>(
      *shell.context, desktop::BuiltInHooks{[&shell] {
                                              shell.restart_requested = true;
                                              g_idle_add(
                                                  [](gpointer) -> gboolean {
                                                    gtk_main_quit();
                                                    return G_SOURCE_REMOVE;
                                                  },
                                                  nullptr);
                                            },
                                            toolkit_version()});
  if (shell.program) {
    desktop::BuiltInHooks& hooks = shell.built_ins->hooks();
    hooks.updater = program_updater(*shell.context, *shell.program);
    hooks.send_to_channel = [&shell](std::uint32_t channel, std::string message) {
      send_to_channel(shell, channel, std::move(message));
    };
    hooks.run_in_background = [&shell](desktop::BackgroundJob job) {
      return shell.runtime->spawn_blocking(std::move(job));
    };
  }
  shell.bridge = std::make_unique<desktop::IpcBridge>(
      *shell.context, *shell.dispatcher, *shell.built_ins, [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      });

  shell.web_context = web_context(data_dir);
  shell.content_manager = content_manager();
  register_schemes(shell);

  if (shell.context->config.windows.empty())
    return unexpected(std::string("the configuration has no window"));
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
    g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started),
                     &shell);
    return {};
  }
  BRELVO_TRY(WebKitWebView * view, build_main_window(shell, shell.context->config.windows.front()));
  (void)view;
  return {};
}

// Starts the program found at its start-up path again: after an install
// that path holds the new version.
void restart(const std::optional<std::filesystem::path>& program, char** argv) {
  if (!program) {
    std::fputs("restart: the program's path is unknown\n", stderr);
    return;
  }
  ::execv(program->c_str(), argv);
  std::fprintf(stderr, "restart: %s\n", std::strerror(errno));
}

}  // namespace

int run_desktop_app(int argc, char** argv) {
  platform::ignore_sigpipe();
  Options options = read_options(argc, argv);
  std::vector<char*> original_argv(argv, argv + argc);
  original_argv.push_back(nullptr);

  // The application builder: GTK with its display.
  if (!gtk_init_check(&argc, &argv)) return start_failed("cannot open the display");

  // The file-dialog plugin; the updater takes its settings from the
  // configuration; the process plugin is the restart hook of the setup.
  std::shared_ptr<GtkFileDialogs> gtk_dialogs;
  if (std::shared_ptr<platform::DialogProvider> scripted =
          platform::scripted_dialogs_from_environment()) {
    platform::install_dialog_provider(scripted);
  } else {
    gtk_dialogs = std::make_shared<GtkFileDialogs>();
    platform::install_dialog_provider(gtk_dialogs);
  }

  desktop::FrontEndAssets assets(desktop::embedded_front_end());
  auto context = desktop::build_app_context_on_thread(assets);
  if (!context) {
    if (context.error().kind == desktop::ContextThreadFailure::CannotStart) {
      std::fprintf(stderr, "%s\n", context.error().detail.c_str());
    } else {
      std::fprintf(stderr, "The generated application context failed during its creation: %s\n",
                   context.error().detail.c_str());
    }
    return kStartFailureStatus;
  }

  Shell shell;
  shell.context = &*context;
  shell.program = platform::executable_path();
  shell.automation = options.automation;
  shell.devtools = environment_flag("BRELVO_DEVTOOLS");
  if (Status setup = app_setup(shell); !setup) return start_failed(setup.error());

  gtk_main();

  if (shell.main_window != nullptr) gtk_widget_destroy(shell.main_window);
  if (gtk_dialogs) gtk_dialogs->cancel_all();
  if (shell.runtime) shell.runtime->shutdown();
  if (shell.restart_requested) restart(shell.program, original_argv.data());
  return 0;
}

}  // namespace brelvo::gtk
