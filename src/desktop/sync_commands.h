// The small desktop commands: recover_projects (the journal's newest
// snapshot of every project), accept_open_project (links a pending open),
// open_publisher_website (the user's browser) and local_timetable_available
// (always true: the timetable builder is part of every build of the
// program) run now on the delivering thread; load_service_connection and
// save_service_connection (the connection file, its token sealed by the
// platform's token protection, written 0600) run on the blocking pool,
// because the key store they ask may be slow, answer its failures with
// texts that name it, and wait for the connection the shell saves at
// start (NativeState::connection_at_start).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "commands/command.h"
#include "common/json.h"
#include "desktop/native_state.h"

namespace brelvo {

// Settings of the build: the only service address the native side stores
// or answers, and the publisher's web page.
inline constexpr std::string_view kBuiltInServiceAddress = "http://127.0.0.1:4318";
inline constexpr std::string_view kPublisherWebsite = "https://kestrum.studio/";

inline constexpr std::string_view kConnectionFile = "service-connection.json";
inline constexpr mode_t kConnectionFileMode = 0600;
inline constexpr std::size_t kMaxConnectionFileBytes = 16'384;
inline constexpr std::size_t kMinTokenBytes = 24;
inline constexpr std::size_t kMaxTokenBytes = 8'192;

inline constexpr std::string_view kConnectionUnreadable = "Không đọc được kết nối đã lưu";
inline constexpr std::string_view kConnectionTooLarge = "Tệp kết nối vượt giới hạn";
inline constexpr std::string_view kStoredConnectionInvalid = "Kết nối đã lưu không hợp lệ";
inline constexpr std::string_view kConnectionInvalid = "Kết nối không hợp lệ";
// The token's sealing key lives in the system's key store (the Secret
// Service); these name it, so that the user knows what to unlock or start.
inline constexpr std::string_view kKeyStoreClosedOnSave =
    "Không lưu được kết nối: không mở được kho khóa của hệ thống (Secret Service). Hãy mở khóa "
    "kho khóa rồi thử lại.";
inline constexpr std::string_view kKeyStoreSilentOnSave =
    "Không lưu được kết nối: kho khóa của hệ thống (Secret Service) không trả lời.";
inline constexpr std::string_view kKeyStoreClosedOnLoad =
    "Chưa đọc được kết nối đã lưu: không mở được kho khóa của hệ thống (Secret Service). Hãy mở "
    "khóa kho khóa rồi mở lại Brelvo.";
inline constexpr std::string_view kKeyStoreSilentOnLoad =
    "Chưa đọc được kết nối đã lưu: kho khóa của hệ thống (Secret Service) không trả lời.";
inline constexpr std::string_view kStoredKeyGone =
    "Kết nối đã lưu không mở được: kho khóa của hệ thống không còn khóa bảo vệ của nó. Hãy kết "
    "nối lại bằng token.";
inline constexpr std::string_view kWebsiteFailed = "Không mở được website.";

// Registers the synchronous desktop commands.
void register_sync_commands(CommandRegistry& registry);

// The work of save_service_connection (its checks, the token sealed, the
// file written 0600; null forgets the connection) without waiting for the
// save at start: that save is this work.
CommandOutcome save_service_connection_now(NativeState& native,
                                           const std::optional<json::Json>& connection);

}  // namespace brelvo
