// brelvo-cli as scripts use it: a real process with its own data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "brelvo-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Cli : public ::testing::Test {
 protected:
  fs::path data_dir() const { return temp_.path() / "share" / "vn.kestrum.studio"; }
  const fs::path& temp() const { return temp_.path(); }

  // Runs brelvo-cli with `args` and BRELVO_DATA_DIR set to `data`.
  CliRun run(std::vector<std::string> args, const fs::path* data = nullptr) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).rfind("BRELVO_DATA_DIR=", 0) != 0) env_text.emplace_back(*e);
    }
    env_text.push_back("BRELVO_DATA_DIR=" + (data ? *data : data_dir()).string());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    args.insert(args.begin(), BRELVO_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    fs::path out = temp() / "stdout", err = temp() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    CliRun result;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
  }

 private:
  TempFolder temp_;
};

TEST_F(Cli, LocalTimetableAvailablePrintsTrueAndCreatesTheDataFolder) {
  CliRun r = run({"call", "local_timetable_available"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_directory(data_dir()));
}

TEST_F(Cli, CancelWithAnIdPrintsNull) {
  CliRun r = run({"call", "cancel_local_maker", "--args", R"({"jobId":"x"})"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
}

TEST_F(Cli, AnArgumentFailureGoesToStandardErrorWithStatus1) {
  CliRun r = run({"call", "cancel_local_maker", "--args", "{}"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\"invalid args `jobId` for command `cancel_local_maker`: command cancel_local_maker "
            "missing required key jobId\"\n");
}

TEST_F(Cli, ArgumentsFromAFileAndAnswersToAFile) {
  fs::path args = temp() / "args.json";
  std::ofstream(args) << R"({"jobId":"from-file"})";
  fs::path out = temp() / "answer.json";
  CliRun r =
      run({"call", "cancel_local_image", "--args-file", args.string(), "--out", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(out), "null");
}

TEST_F(Cli, ARawBodyHasNoNamedArguments) {
  fs::path body = temp() / "body.bin";
  std::ofstream(body, std::ios::binary) << std::string("\x01\x02", 2);
  CliRun r = run({"call", "cancel_local_text", "--body-file", body.string(), "--header",
                  "x-artifact-name: YQ=="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\"invalid args `jobId` for command `cancel_local_text`: command cancel_local_text "
            "expected a value for key jobId but the IPC call used a bytes payload\"\n");
}

TEST_F(Cli, UnknownCommandsAreNotFound) {
  CliRun r = run({"call", "Load_design"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\"Command Load_design not found\"\n");
}

// The same refusal as the window's channel: a member given twice never
// reaches the command, and the message names the key, not its values.
TEST_F(Cli, ARepeatedMemberIsRefusedWhereTheCallIsParsed) {
  const std::string first(30, 'a');
  const std::string second(30, 'b');
  CliRun r = run({"call", "save_service_connection", "--args",
                  R"({"connection":{"url":"http://127.0.0.1:4318","token":")" + first +
                      R"(","token":")" + second + R"("}})"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("duplicate field `token`"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(first), std::string::npos);
  EXPECT_EQ(r.err.find(second), std::string::npos);
  EXPECT_FALSE(fs::exists(data_dir() / "service-connection.json"));
}

// The file commands through brelvo-cli, with the scripted dialogs.
class CliFiles : public Cli {
 protected:
  CliFiles() {
    std::ofstream(script()) << "";
    setenv("BRELVO_DIALOG_SCRIPT", script().c_str(), 1);
  }
  ~CliFiles() override { unsetenv("BRELVO_DIALOG_SCRIPT"); }
  fs::path script() const { return temp() / "dialogs"; }
  void answer(const std::string& lines) { std::ofstream(script()) << lines; }
};

TEST_F(CliFiles, SavesAnArtifactFromARawBodyAndAHeader) {
  fs::path body = temp() / "model.bin";
  std::ofstream(body, std::ios::binary) << "solid bytes";
  fs::path target = temp() / "chosen.stl";
  answer("save " + target.string() + "\n");
  CliRun r = run({"call", "save_artifact_binary", "--body-file", body.string(), "--header",
                  "x-artifact-name: bW9kZWwuc3Rs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"" + target.string() + "\"\n");
  EXPECT_EQ(slurp(target), "solid bytes");

  answer("cancel\n");
  r = run({"call", "save_artifact_binary", "--body-file", body.string(), "--header",
           "x-artifact-name: bW9kZWwuc3Rs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");

  r = run({"call", "save_artifact_binary", "--body-file", body.string(), "--header",
           "x-artifact-name: " + std::string(2049, 'A')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "{\"code\":\"INVALID_INPUT\",\"message\":\"Thiếu tên file xuất.\"}\n");
}

TEST_F(CliFiles, ExportsStlBytesAndSavesAProject) {
  fs::path body = temp() / "triangle.bin";
  const double triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::ofstream(body, std::ios::binary)
      .write(reinterpret_cast<const char*>(triangle), sizeof triangle);
  fs::path stl = temp() / "out.stl";
  CliRun r = run({"call", "export_local_stl", "--body-file", body.string(), "--out", stl.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(stl), 134u);

  fs::path project = temp() / "p.kvtproj";
  answer("save " + project.string() + "\n");
  const std::string args =
      R"({"saveAs":false,"project":{"schemaVersion":1,"id":"123e4567-e89b-12d3-a456-426614174000",)"
      R"("revision":2,"updatedAt":"2025-03-01T08:30:00Z","unit":"mm","product":"text-keychain",)"
      R"("name":"Móc","parameters":{"text":"Minh","widthMm":60,"baseThicknessMm":3.0,)"
      R"("textHeightMm":1.5,"fontId":"be-vietnam-pro-bold","baseColor":"#FFaa00",)"
      R"("textColor":"#000000"}}})";
  r = run({"call", "save_project", "--args", args});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"projectId":"123e4567-e89b-12d3-a456-426614174000","revision":2,"path":")" +
                       project.string() + "\"}\n");
  EXPECT_TRUE(fs::exists(project));
  r = run({"call", "recover_projects"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("123e4567-e89b-12d3-a456-426614174000"), std::string::npos) << r.out;
}

TEST_F(Cli, AFileWhereTheDataFolderBelongsFailsTheStartWith101) {
  fs::path blocked = temp() / "blocked";
  std::ofstream(blocked) << "a file";
  CliRun r = run({"call", "local_timetable_available"}, &blocked);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Không khởi chạy được Brelvo. ", 0), 0u) << r.err;
}

TEST_F(Cli, UsageErrorsEndWithStatus2) {
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"call"}).status, 2);
  EXPECT_EQ(run({"call", "cancel_local_maker", "--args"}).status, 2);
  EXPECT_EQ(run({"call", "cancel_local_maker", "--args", "[1]"}).status, 2);
  EXPECT_EQ(run({"call", "cancel_local_maker", "--args", "{nope"}).status, 2);
  EXPECT_EQ(run({"call", "cancel_local_maker", "--frobnicate", "x"}).status, 2);
  EXPECT_EQ(run({"call", "cancel_local_maker", "--header", "a:b"}).status, 2);
}

TEST_F(Cli, ListPrintsTheCommandTable) {
  CliRun r = run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int count = 0, now = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (line.find("\tnow\t") != std::string::npos) ++now;
  }
  EXPECT_EQ(count, 37);
  EXPECT_EQ(now, 11);
  EXPECT_NE(r.out.find("cancel_local_maker\tnow\tavailable\n"), std::string::npos);
  EXPECT_NE(r.out.find("build_local_maker\ttask\t"), std::string::npos);
}

// The installed-font commands through the real program: a fixture font in
// a font folder named by XDG_DATA_DIRS is listed, and its sample is the
// golden picture.
TEST_F(Cli, InstalledFontsAreListedAndSampled) {
  fs::path fonts = temp() / "system" / "fonts";
  fs::create_directories(fonts);
  fs::path fixtures = fs::path(BRELVO_SOURCE_DIR) / "tests/installed_fonts/fixtures";
  fs::copy_file(fixtures / "sample.ttf", fonts / "Sample.ttf");
  std::vector<std::pair<std::string, std::string>> env{
      {"XDG_DATA_DIRS", (temp() / "system").string()},
      {"XDG_DATA_HOME", (temp() / "nothing").string()},
      {"HOME", (temp() / "home").string()}};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& [name, value] : env) {
    const char* old = getenv(name.c_str());
    saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name.c_str(), value.c_str(), 1);
  }
  CliRun list = run({"call", "list_installed_fonts"});
  CliRun missing =
      run({"call", "installed_font_sample", "--args",
           R"({"id":"system:0000000000000000000000000000000000000000000000000000000000000000"})"});
  std::string id;
  std::size_t at = list.out.find("\"id\":\"");
  if (at != std::string::npos) id = list.out.substr(at + 6, 71);
  CliRun sample = run({"call", "installed_font_sample", "--args", "{\"id\":\"" + id + "\"}"});
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "[{\"id\":\"" + id +
                          "\",\"family\":\"Brelvo Fixture\",\"style\":\"Bold\",\"label\":\"Brelvo "
                          "Fixture — Bold\"}]\n");
  EXPECT_EQ(sample.status, 0) << sample.err;
  std::string golden = slurp(fixtures / "sample.svg");
  auto answer = nlohmann::json::parse(sample.out, nullptr, false);
  ASSERT_TRUE(answer.is_string()) << sample.out;
  EXPECT_EQ(answer.get<std::string>(), golden);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "\"Font máy tính không còn khả dụng. Hãy tải lại danh sách font.\"\n");
}

// The text commands answer through the command line: until the text
// geometry program ships, a build says so; the export and release read
// their arguments and the cache as always.
TEST_F(Cli, TextCommandsAnswer) {
  const std::string connection =
      R"("connection":{"url":"https://dich-vu.example","token":"tttttttttttttttttttttttt"})";
  const std::string project = R"("projectId":"6f1c2a9e-0b7d-4c3e-9a51-2d8f7e6b4c10")";
  const std::string job = R"("jobId":"11111111-1111-4111-8111-111111111111")";
  CliRun build = run({"call", "build_local_text", "--args",
                      "{" + connection + "," + project + "," + job +
                          R"(,"request":{"parameters":{"chu":"A"},"revision":1}})"});
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.err, "\"Bản cài đặt này chưa có chương trình dựng sản phẩm chữ.\"\n");
  CliRun exported = run({"call", "export_local_text", "--args",
                         "{" + connection + "," + project + "," + job + R"(,"format":"svg"})"});
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err, "\"Thiết kế đã thay đổi. Hãy dựng lại mô hình trước khi xuất.\"\n");
  CliRun released =
      run({"call", "release_local_text", "--args", "{" + connection + "," + project + "}"});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(released.out, "null\n");
}

}  // namespace
