#include "storage/recent_index.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>

#include "common/unicode.h"

namespace brelvo::storage {
namespace {

using json::Json;

constexpr int kBusyTimeoutMs = 5000;

// Finalises the statement and closes the connection on every way out.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    if (db_ != nullptr) sqlite3_close(db_);
  }
  sqlite3** db_slot() { return &db_; }
  sqlite3* db() const { return db_; }
  sqlite3_stmt** statement_slot() { return &statement_; }
  sqlite3_stmt* statement() const { return statement_; }

  std::string error_text() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// Binds a text member, or NULL when it is missing or not a text (which the
// NOT NULL columns then refuse).
int bind_text_member(sqlite3_stmt* statement, int index, const Json& project, const char* key) {
  auto it = project.find(key);
  if (it == project.end() || !it->is_string()) return sqlite3_bind_null(statement, index);
  const std::string& text = it->get_ref<const std::string&>();
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

int bind_revision(sqlite3_stmt* statement, int index, const Json& project) {
  auto it = project.find("revision");
  if (it == project.end() || !it->is_number_integer()) return sqlite3_bind_null(statement, index);
  return sqlite3_bind_int64(statement, index, it->get<std::int64_t>());
}

int bind_values(sqlite3_stmt* statement, const Json& project, const std::string& path) {
  if (int rc = bind_text_member(statement, 1, project, "id")) return rc;
  if (int rc = sqlite3_bind_text64(statement, 2, path.data(), path.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8)) {
    return rc;
  }
  if (int rc = bind_revision(statement, 3, project)) return rc;
  return bind_text_member(statement, 4, project, "updatedAt");
}

}  // namespace

std::string path_text_lossy(const std::filesystem::path& path) {
  return unicode::to_utf8_lossy(path.native());
}

Expected<void, std::string> upsert_recent_index(const std::filesystem::path& data_folder,
                                                const Json& project,
                                                const std::filesystem::path& written) {
  std::filesystem::path database = data_folder / kRecentIndexFile;
  const std::string& database_name = database.native();
  if (!unicode::is_valid_utf8(database_name)) {
    return unexpected("invalid database path: not valid Unicode");
  }
  if (database_name.find('\0') != std::string::npos) {
    return unexpected("invalid database path: holds a NUL character");
  }

  Connection connection;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(database_name.c_str(), connection.db_slot(), flags, nullptr) != SQLITE_OK) {
    return unexpected(connection.error_text());
  }
  sqlite3_busy_timeout(connection.db(), kBusyTimeoutMs);
  if (sqlite3_exec(connection.db(), std::string(kRecentIndexSchema).c_str(), nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    return unexpected(connection.error_text());
  }
  if (sqlite3_prepare_v2(connection.db(), kRecentIndexUpsert.data(),
                         static_cast<int>(kRecentIndexUpsert.size()), connection.statement_slot(),
                         nullptr) != SQLITE_OK) {
    return unexpected(connection.error_text());
  }
  sqlite3_stmt* statement = connection.statement();
  if (int count = sqlite3_bind_parameter_count(statement); count != 4) {
    return unexpected("wrong number of parameters: expected 4, statement has " +
                      std::to_string(count));
  }
  if (bind_values(statement, project, path_text_lossy(written)) != SQLITE_OK) {
    return unexpected(connection.error_text());
  }
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) return unexpected("the update statement returned rows");
  if (rc != SQLITE_DONE) return unexpected(connection.error_text());
  return {};
}

Expected<void, CommandError> upsert_recent_project(const std::filesystem::path& data_folder,
                                                   const Json& project,
                                                   const std::filesystem::path& written) {
  auto result = upsert_recent_index(data_folder, project, written);
  if (!result) return unexpected(command_error_with_message("WRITE_FAILED", result.error()));
  return {};
}

void report_recent_index_unavailable(std::string_view reason) {
  // One write, so that lines of other threads do not cut into it.
  std::string line = "Recent project index unavailable: ";
  line.append(reason);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace brelvo::storage
