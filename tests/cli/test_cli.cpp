// brelvo-cli as scripts use it: a real process with its own data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "../native_maker/picture_support.h"
#include "../support/unzip.h"
#include "common/json.h"
#include "maker/preview_wire.h"

#if BRELVO_HAVE_LIB3MF
#include "../support/external_tools.h"
#include "Model/COM/NMR_DLLInterfaces.h"

#if BRELVO_ADDRESS_SANITIZER
// Debian's lib3mf leaves a few buffers of its libzip reader unfreed; the
// leak check is about our code.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer asks this hook for its suppressions at run time. The one pattern drops a leak
  // when a frame of its allocation stack lies in a module whose name contains "libzip.so", so
  // leaks allocated by the tests themselves are still reported. It covers this test process, not
  // the programs the tests start.
  return "leak:libzip.so\n";
}
#endif
#endif

// POSIX leaves the declaration of this variable to the program. Both uses below read it at the
// time of the call, so a setenv made by a test before a run reaches the child process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::brelvo::testing::run_tool;
using ::brelvo::testing::write_stl;

// Owns one unique folder for as long as the object lives and removes it, with what is in it, at
// the end. A copy would hold the same path and remove the folder a second time, so an object of
// this type stays a plain member of its fixture.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters inside the buffer it is given, which is why the pattern
  // is a mutable string and is copied into path_ after the call. A failure is recorded with
  // ADD_FAILURE, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "brelvo-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    // The overload with an error code does not throw for a file it cannot remove. An exception
    // leaving a destructor would end the whole test program, and a leftover folder is no reason to
    // fail a test.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The result of one finished process. A status of -1 stands for a process that did not start or
// did not exit normally, for example one ended by a signal, so it cannot be confused with the
// statuses 0, 1, 2 and 101 that the tests expect.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a file byte for byte; binary mode and the stream buffer iterators keep white space and
// zero bytes. A file that cannot be opened reads as an empty string without an error, so a test
// that depends on the file has to check its content or size.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture object for each test, so a test starts with an empty temporary
// folder and removes it at its end. Runs within one test share that folder, and with it the data
// folder, which is how a later process can see what an earlier one saved.
class Cli : public ::testing::Test {
 protected:
  // The fixture does not create this folder or its parent "share". It is left to the program under
  // test, and the first test below checks that a plain call creates it.
  fs::path data_dir() const { return temp_.path() / "share" / "vn.kestrum.studio"; }
  const fs::path& temp() const { return temp_.path(); }

  // Runs brelvo-cli with `args` and BRELVO_DATA_DIR set to `data`.
  CliRun run(std::vector<std::string> args, const fs::path* data = nullptr,
             const fs::path* input = nullptr) {
    // The child gets a copy of the current environment with one variable replaced. An inherited
    // BRELVO_DATA_DIR is dropped first: with two entries of the same name in the block, the child
    // could pick up the wrong one and write to the developer's own data folder.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      // rfind with position 0 can match at the very start alone, so this is a prefix test. The "="
      // belongs to the prefix, which keeps a variable whose name merely begins with
      // BRELVO_DATA_DIR.
      if (std::string_view(*e).rfind("BRELVO_DATA_DIR=", 0) != 0) env_text.emplace_back(*e);
    }
    env_text.push_back("BRELVO_DATA_DIR=" + (data ? *data : data_dir()).string());
    // The pointers refer to the characters inside env_text. They are collected after the last
    // push_back, since a vector that grows moves its strings, and a short string holds its
    // characters within the object itself. The list ends with a null pointer, as posix_spawn
    // requires.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    args.insert(args.begin(), BRELVO_CLI_PATH);
    return run_program(std::move(args), envp.data(), input);
  }

  // What a slicer ("bambu" or "orca") loads of a 3MF, read by the rules
  // of its loader (tests/support/slicer_project.mjs): a file it refuses, or
  // project settings that do not load as the presets they name, fail here.
  nlohmann::json slicer_loads(const fs::path& file, const std::string& slicer) {
    // The script is run by node with the unchanged environment of the tests, and its standard
    // output is read as one JSON value. Parsing is done without exceptions: output that is no JSON
    // gives a discarded value, which is not an object, so the callers assert is_object before they
    // read members.
    CliRun r = run_program({"/usr/bin/node",
                            std::string(BRELVO_SOURCE_DIR) + "/tests/support/slicer_project.mjs",
                            file.string(), "--slicer", slicer});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    nlohmann::json project = nlohmann::json::parse(r.out, nullptr, false);
    if (project.is_object()) {
      // A project without this member also fails here: the index operator on a mutable JSON object
      // inserts null, and null is not equal to the empty array.
      EXPECT_EQ(project["settingsFaults"], nlohmann::json::array()) << file << " " << slicer;
    }
    return project;
  }

  // Runs a program (its path first) with the environment `envp`.
  CliRun run_program(std::vector<std::string> args, char* const* envp = environ,
                     const fs::path* input = nullptr) {
    // `args` is taken by value, so its strings are writable and live until the process has been
    // spawned, which the char* entries of argv need. posix_spawn does not search PATH, so args[0]
    // has to be the path of the program.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Output goes to files and not to pipes: a child that prints a lot cannot block on a full pipe
    // while this process waits for it. Each run truncates the same two files, so their text is
    // copied into the result before the next run starts.
    fs::path out = temp() / "stdout", err = temp() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input file the child inherits the standard input of the test process. The session
    // tests pass a file here, and its end is what finishes the session.
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    CliRun result;
    // posix_spawn returns the error number instead of setting errno. The file actions are only
    // needed during the call, so they are destroyed before the result is checked and both outcomes
    // free them.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status is valid only for a process that exited by itself. One ended by a signal is
    // reported as -1, so a crash fails the status checks of the tests.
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

// Three calls in three processes, with nothing built in the data folder. The build is refused at
// the first setting it misses, the export finds no built timetable and asks for a new build, and
// the release succeeds although there is nothing to release. The two failures are printed as JSON
// strings on standard error with status 1.
TEST_F(Cli, TimetableCommandsAnswerTheirChecksAndAnUnboundCache) {
  const std::string connection =
      R"("connection":{"url":"http://127.0.0.1:4318","token":"tttttttttttttttttttttttttttttttt"})";
  const std::string project = R"("projectId":"6f1c2a4e-8a55-4c1d-9d0e-3a1b2c3d4e5f")";
  const std::string job = R"("jobId":"00000001-0000-4000-8000-000000000000")";
  CliRun build =
      run({"call", "build_local_timetable", "--args",
           "{" + connection + "," + project + "," + job + R"(,"request":{"settings":{}}})"});
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.err, "\"MISSING_TIMETABLE_FIELD: settings.bang\"\n");
  CliRun exported = run({"call", "export_local_timetable", "--args",
                         "{" + connection + "," + project + "," + job + "}"});
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err,
            "\"Thiết kế đã thay đổi. Hãy dựng lại thời khóa biểu trước khi xuất.\"\n");
  CliRun released =
      run({"call", "release_local_timetable", "--args", "{" + connection + "," + project + "}"});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(released.out, "null\n");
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

// With --out the answer is written to the named file and standard output stays empty. The file
// holds the bare answer, "null", without the line feed that follows an answer on standard output.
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
  // The string is built with an explicit length, so the number of bytes in the body does not
  // depend on a terminating zero. The call that follows has a raw body where the command wants a
  // named argument, and the refusal says so instead of reporting a missing key.
  std::ofstream(body, std::ios::binary) << std::string("\x01\x02", 2);
  CliRun r = run({"call", "cancel_local_text", "--body-file", body.string(), "--header",
                  "x-artifact-name: YQ=="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\"invalid args `jobId` for command `cancel_local_text`: command cancel_local_text "
            "expected a value for key jobId but the IPC call used a bytes payload\"\n");
}

// Command names are matched with their case: the capital L is enough to make the name unknown.
// This is the failure of a well-formed call, so it ends with 1 and not with the status 2 of a
// usage error.
TEST_F(Cli, UnknownCommandsAreNotFound) {
  CliRun r = run({"call", "Load_design"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\"Command Load_design not found\"\n");
}

// The same refusal as the window's channel: a member given twice never
// reaches the command, and the message names the key, not its values.
TEST_F(Cli, ARepeatedMemberIsRefusedWhereTheCallIsParsed) {
  // The two tokens are long runs of different letters, so that neither can occur by chance in the
  // message. The searches below then show that no value is repeated on standard error, where a log
  // could keep it.
  const std::string first(30, 'a');
  const std::string second(30, 'b');
  CliRun r = run({"call", "save_service_connection", "--args",
                  R"({"connection":{"url":"http://127.0.0.1:4318","token":")" + first +
                      R"(","token":")" + second + R"("}})"});
  // The repeated key is found while the arguments are parsed, so the call ends like a usage error
  // with status 2. The absent connection file shows that the command did not save anything.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("duplicate field `token`"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(first), std::string::npos);
  EXPECT_EQ(r.err.find(second), std::string::npos);
  EXPECT_FALSE(fs::exists(data_dir() / "service-connection.json"));
}

// The file commands through brelvo-cli, with the scripted dialogs.
class CliFiles : public Cli {
 protected:
  // The base class is constructed first, so the temporary folder exists when the script is created
  // in it. The variable is set in this process, and run copies it into the environment of each
  // child. The destructor removes it before the folder goes, so later tests do not see a path that
  // no longer exists.
  CliFiles() {
    std::ofstream(script()) << "";
    setenv("BRELVO_DIALOG_SCRIPT", script().c_str(), 1);
  }
  ~CliFiles() override { unsetenv("BRELVO_DIALOG_SCRIPT"); }
  fs::path script() const { return temp() / "dialogs"; }
  // Each call replaces the whole script, because opening an ofstream truncates the file. The
  // temporary stream is closed at the end of the statement, so the lines are on disk before the
  // next run starts.
  void answer(const std::string& lines) { std::ofstream(script()) << lines; }
};

// The same export three times: with a chosen path, with a cancelled dialog and with an artifact
// name that is too long. Cancelling is a normal outcome, answered null with status 0. The name of
// 2049 characters is refused with an object of code and message, unlike the plain string errors of
// the commands above.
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
  // Three corners of three doubles, x, y and z, sent as raw memory. One triangle gives a binary
  // STL of 134 bytes: an 80 byte header, a 4 byte count and 50 bytes for the triangle. The size
  // would change if the body were read with another number type.
  const double triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::ofstream(body, std::ios::binary)
      .write(reinterpret_cast<const char*>(triangle), sizeof triangle);
  fs::path stl = temp() / "out.stl";
  CliRun r = run({"call", "export_local_stl", "--body-file", body.string(), "--out", stl.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(stl), 134u);

  fs::path project = temp() / "p.kvtproj";
  // saveAs is false, yet the path comes from the scripted dialog, as this project has no file so
  // far. The recover_projects call below runs in a new process, so it finds the id through what
  // the save left in the shared data folder.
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

// The data folder is given as the path of an ordinary file, so it cannot be created. The program
// then stops before it runs the command: nothing goes to standard output, and the status 101 keeps
// this apart from a failed command (1) and a usage error (2).
TEST_F(Cli, AFileWhereTheDataFolderBelongsFailsTheStartWith101) {
  fs::path blocked = temp() / "blocked";
  std::ofstream(blocked) << "a file";
  CliRun r = run({"call", "local_timetable_available"}, &blocked);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Không khởi chạy được Brelvo. ", 0), 0u) << r.err;
}

// In order: no subcommand, no command name, an option without its value, arguments that are an
// array and not an object, arguments that are not JSON, an unknown option, and a header with no
// body file. They share one status, so a script can tell a wrong call from a command that failed.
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
  // A line holds a command name, its kind and further text, separated by tabs. The search for
  // "now" includes both tabs, so a name that contains those letters is not counted. The totals are
  // fixed: adding a command or changing its kind means updating them here.
  std::istringstream lines(r.out);
  std::string line;
  int count = 0, now = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (line.find("\tnow\t") != std::string::npos) ++now;
  }
  EXPECT_EQ(count, 38);
  EXPECT_EQ(now, 9);
  EXPECT_NE(r.out.find("cancel_local_maker\tnow\tavailable\n"), std::string::npos);
  // The service connection waits for the system's key store: a task.
  EXPECT_NE(r.out.find("save_service_connection\ttask\t"), std::string::npos);
  EXPECT_NE(r.out.find("build_local_maker\ttask\t"), std::string::npos);
}

// The maker builder through brelvo-cli: a picture-only build of a real
// picture (a PNG icon of the system's theme), as a single call and in a
// session where the second build names the preview the first answered.
brelvo::json::Json header_of(const std::string& container) {
  // The container starts with the four letters KVTM, then the length of the JSON header as four
  // bytes, lowest first, then the header from byte 8. Anything shorter or with other letters
  // records a failure and gives a null value, so the caller's checks go on to fail without a read
  // past the end.
  if (container.size() < 8 || container.compare(0, 4, "KVTM") != 0) {
    ADD_FAILURE() << "not a KVTM container";
    return {};
  }
  // The bytes are widened through unsigned char, because a plain char from 0x80 up may be negative
  // and would set all higher bits. The bytes 2C 01 00 00, for example, give 0x2C + 0x01 * 256 =
  // 300.
  auto length = static_cast<std::uint32_t>(static_cast<unsigned char>(container[4]) |
                                           static_cast<unsigned char>(container[5]) << 8 |
                                           static_cast<unsigned char>(container[6]) << 16 |
                                           static_cast<unsigned char>(container[7]) << 24);
  auto header = brelvo::json::parse(std::string_view(container).substr(8, length));
  EXPECT_TRUE(header.has_value());
  return header ? *header : brelvo::json::Json();
}

// The arguments of a maker build of the icon picture. By default the build stops at the picture;
// passing false for image_only asks for the solid parts too. The connection and project are fixed,
// since later calls in a session have to name the same ones to reach the build.
std::string build_args(const std::string& job, const std::string& known = "",
                       bool image_only = true) {
  brelvo::json::Json args = {
      {"connection", {{"url", "http://127.0.0.1:4318/"}, {"token", std::string(32, 't')}}},
      {"request",
       brelvo::testing::maker_request(brelvo::testing::read_png(brelvo::testing::kIconPath))},
      {"projectId", "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"},
      {"jobId", job},
      {"imageOnly", image_only}};
  // The member is left out when no hash is given, so an ordinary build does not mention a known
  // preview at all, not even as an empty string.
  if (!known.empty()) args["knownPreview"] = known;
  return brelvo::json::dump(args);
}

// Two ids so that one session can hold an earlier and a later job. In the export tests the first
// is the build, named again as snapshotKey, and the second is the job of the export itself.
constexpr const char* kJob1 = "00000000-0000-4000-8000-000000000001";
constexpr const char* kJob2 = "00000000-0000-4000-8000-000000000002";

TEST_F(Cli, APictureOnlyMakerBuildWritesItsContainer) {
  fs::path args = temp() / "build.json";
  std::ofstream(args) << build_args(kJob1);
  fs::path out = temp() / "reply.kvtm";
  CliRun r =
      run({"call", "build_local_maker", "--args-file", args.string(), "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  brelvo::json::Json header = header_of(slurp(out));
  // The picture-only answer has the preview and palette but an empty list of parts. The hash is
  // computed again here from the size and the RGBA text of the header, which ties previewHash to
  // exactly the pixels that were sent; the session test relies on that hash to name a picture.
  EXPECT_EQ(header["preview"]["width"], 48);
  EXPECT_EQ(header["parts"], brelvo::json::Json::array());
  EXPECT_GE(header["palette"].size(), 2u);
  EXPECT_EQ(header["previewHash"],
            brelvo::maker::preview_hash(48, 48, header["preview"]["rgba"].get<std::string>()));
}

// Gives the numbers that follow the header. The caller passes a container with a whole header,
// normally one that header_of has accepted: the length is read here without a check, and the size
// subtraction is unsigned.
std::vector<float> floats_of(const std::string& container) {
  std::uint32_t header_length = 0;
  std::memcpy(&header_length, container.data() + 4, 4);  // little-endian, as this machine
  // The floats begin at the next multiple of four after the header. A header of 301 bytes ends at
  // 309, and (309 + 3) / 4 * 4 = 312, so three bytes of padding are skipped. One of 300 bytes ends
  // at 308, which is already a multiple, and nothing is skipped.
  std::size_t start = (8 + header_length + 3) / 4 * 4;
  std::vector<float> floats((container.size() - start) / 4);
  // Copying the bytes avoids reading floats through a char pointer of unknown alignment. The check
  // for an empty vector keeps memcpy from getting a null pointer, as a picture-only container may
  // have no floats.
  if (!floats.empty()) std::memcpy(floats.data(), container.data() + start, floats.size() * 4);
  return floats;
}

TEST_F(Cli, ANativeKeychainBuildAnswersClosedParts) {
  fs::path args = temp() / "build.json";
  std::ofstream(args) << build_args(kJob1, "", false);
  fs::path out = temp() / "keychain.kvtm";
  CliRun r =
      run({"call", "build_local_maker", "--args-file", args.string(), "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string container = slurp(out);
  brelvo::json::Json header = header_of(container);
  ASSERT_GE(header["parts"].size(), 2u);
  std::vector<float> floats = floats_of(container);
  // The parts lie one after another in a single run of floats. Despite its name, an entry of
  // triangleCounts is a number of floats, nine for each triangle, so a part of 12 triangles counts
  // 108. It serves directly as the length of the span and as the step to the next part.
  std::size_t start = 0;
  for (const auto& count : header["triangleCounts"]) {
    std::span<const float> part(floats.data() + start, count.get<std::size_t>());
    EXPECT_TRUE(brelvo::testing::is_closed_mesh(part)) << start;
    start += part.size();
  }
  // The counts have to use up the floats exactly. Without this check, a container with numbers
  // that belong to no part would pass, as the loop looks at the counted ranges alone.
  EXPECT_EQ(start, floats.size());
}

// The strap and charm-clicker modes are the maker geometry program's own:
// through brelvo-cli they build on the program, every part closed.
TEST_F(Cli, TheProgramOnlyModesBuildClosedPartsThroughTheProgram) {
  // Each mode is listed with part keys that must be among those it answers. Further parts are
  // allowed and the order is free, so the check does not depend on how many other parts the
  // picture leads to.
  const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
      {"strap", {"Than-duoi", "Than-tren"}},
      {"charmclick", {"De-ngam", "Than-clicker", "Than-dau-ngam", "Keycap-1"}}};
  for (const auto& [mode, keys] : modes) {
    // The same request as for a keychain with the mode replaced, so the picture and the other
    // settings stay equal. Files are named after the mode, which keeps the reply of the first mode
    // from being taken for that of the second.
    brelvo::json::Json args = *brelvo::json::parse(build_args(kJob1, "", false));
    args["request"]["mode"] = mode;
    fs::path file = temp() / (mode + ".json");
    std::ofstream(file) << brelvo::json::dump(args);
    fs::path out = temp() / (mode + ".kvtm");
    CliRun r =
        run({"call", "build_local_maker", "--args-file", file.string(), "--out", out.string()});
    ASSERT_EQ(r.status, 0) << mode << ": " << r.err;
    const std::string container = slurp(out);
    brelvo::json::Json header = header_of(container);
    std::vector<std::string> found;
    for (const auto& part : header["parts"]) found.push_back(part.value("editKey", ""));
    for (const auto& key : keys) {
      EXPECT_NE(std::find(found.begin(), found.end(), key), found.end()) << mode << " " << key;
    }
    std::vector<float> floats = floats_of(container);
    std::size_t start = 0;
    for (const auto& count : header["triangleCounts"]) {
      std::span<const float> part(floats.data() + start, count.get<std::size_t>());
      EXPECT_TRUE(brelvo::testing::is_closed_mesh(part)) << mode << " " << start;
      start += part.size();
    }
    EXPECT_EQ(start, floats.size()) << mode;
  }
}

// Builds that only the maker geometry program makes, through brelvo-cli:
// the MX keycap with its switch assembly, and a keychain with an imported
// STL block. Every part closes.
std::string program_build_args(const std::string& job, brelvo::json::Json request) {
  // Like build_args, but the caller supplies the whole request, which is moved in, and the build
  // is never picture-only. The braces make a JSON object because each inner list is a pair that
  // starts with a string.
  brelvo::json::Json args = {
      {"connection", {{"url", "http://127.0.0.1:4318/"}, {"token", std::string(32, 't')}}},
      {"request", std::move(request)},
      {"projectId", "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"},
      {"jobId", job},
      {"imageOnly", false}};
  return brelvo::json::dump(args);
}

// A 10 mm cube as ASCII STL, two triangles a face, outward.
std::string ascii_cube_stl() {
  // Six faces of the unit cube. The corners of a face are listed counter-clockwise as seen from
  // outside, so the normals point outward. For the first face, the steps (0,1,0) and (1,1,0) from
  // its first corner give the cross product (0,0,-1), away from the cube, which lies above z = 0.
  const int quads[6][4][3] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
  std::ostringstream out;
  out << "solid cube\n";
  // Writes one triangle and scales the unit corners by 10 to millimetres. The stated normal is
  // zero, so the direction of a face follows from the order of its corners alone.
  const auto facet = [&out](const int* a, const int* b, const int* c) {
    out << "facet normal 0 0 0\n outer loop\n";
    for (const int* p : {a, b, c}) {
      out << "  vertex " << p[0] * 10 << ' ' << p[1] * 10 << ' ' << p[2] * 10 << '\n';
    }
    out << " endloop\nendfacet\n";
  };
  // Each face is split along the diagonal from corner 0 to corner 2. Both triangles keep the
  // turning direction of the face, and the six faces give the 12 triangles that the keychain test
  // expects of the imported block.
  for (const auto& q : quads) {
    facet(q[0], q[1], q[2]);
    facet(q[0], q[2], q[3]);
  }
  out << "endsolid cube\n";
  return out.str();
}

// A decoded build. The spans in parts point into the floats vector of the same object. Moving the
// object keeps them valid, as a moved vector hands over its memory; after a copy, the spans of the
// copy would still point into the original. Changing the size of floats breaks them too.
struct ProgramBuild {
  brelvo::json::Json header;
  std::vector<std::span<const float>> parts;
  std::vector<float> floats;
};

class CliProgram : public Cli {
 protected:
  // Runs one build in its own process and decodes the reply. After a failed run it records the
  // failure and returns an empty build, so the caller's check on the parts fails instead of a
  // missing container being decoded. The file names are fixed, so a second call in one test
  // replaces the first reply.
  ProgramBuild program_build(brelvo::json::Json request) {
    fs::path args = temp() / "program-build.json";
    std::ofstream(args) << program_build_args(kJob1, std::move(request));
    fs::path out = temp() / "program-build.kvtm";
    CliRun r =
        run({"call", "build_local_maker", "--args-file", args.string(), "--out", out.string()});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    ProgramBuild build;
    if (r.status != 0) return build;
    const std::string container = slurp(out);
    build.header = header_of(container);
    build.floats = floats_of(container);
    // The floats are in their final place before the first span is made. Returning the local
    // object either builds it in the caller or moves it, and both keep the memory that the spans
    // refer to.
    std::size_t start = 0;
    for (const auto& count : build.header["triangleCounts"]) {
      build.parts.emplace_back(build.floats.data() + start, count.get<std::size_t>());
      start += count.get<std::size_t>();
    }
    return build;
  }
};

TEST_F(CliProgram, AnMxKeycapBuildsInTheProgramWithItsSwitchAssembly) {
  auto request = brelvo::testing::maker_request(
      brelvo::testing::read_png(brelvo::testing::kIconPath), "clicky");
  // The empty object asks for the switch assembly with no settings of its own. The header then
  // describes the assembly in a member apart from the list of parts, with its own four entries,
  // each part of the build itself being checked for closure above.
  request["assembly"] = brelvo::json::Json::object();
  ProgramBuild build = program_build(request);
  ASSERT_GE(build.parts.size(), 8u);
  for (std::size_t i = 0; i < build.parts.size(); ++i) {
    EXPECT_TRUE(brelvo::testing::is_closed_mesh(build.parts[i])) << build.header["parts"][i];
  }
  EXPECT_EQ(build.header["assembly"]["fit"]["chan"], "bệ đỡ vai");
  EXPECT_EQ(build.header["assembly"]["parts"].size(), 4u);
  EXPECT_EQ(build.header["assembly"]["parts"][0]["color"], "#2b2e33");
}

TEST_F(CliProgram, AKeychainTakesAnImportedStlBlock) {
  auto request = brelvo::testing::maker_request(
      brelvo::testing::read_png(brelvo::testing::kIconPath), "keychain", {{"impOn", true}});
  request["mesh"] = {{"name", "cube.stl"}, {"data", brelvo::base64::encode(ascii_cube_stl())}};
  ProgramBuild build = program_build(request);
  // The flag makes sure that the imported block is there at all: the loop alone would also pass
  // for a build that ignored the mesh. The size of 12 * 9 = 108 floats shows that the cube arrived
  // with its 12 triangles, neither thinned out nor refined.
  bool found = false;
  for (std::size_t i = 0; i < build.parts.size(); ++i) {
    EXPECT_TRUE(brelvo::testing::is_closed_mesh(build.parts[i])) << build.header["parts"][i];
    if (build.header["parts"][i]["name"] == "Khối nhập thêm") {
      found = true;
      EXPECT_EQ(build.parts[i].size(), 12u * 9u);
    }
  }
  EXPECT_TRUE(found) << build.header["parts"];
}

TEST_F(Cli, ASessionKeepsTheBuilderBetweenCalls) {
  // A first process builds the picture to learn its preview hash. The session then runs in a
  // second process, builds the same picture again and only after that names the hash, so the
  // answer without pixels rests on what this session has sent.
  fs::path first = temp() / "first.kvtm";
  {
    fs::path args = temp() / "build.json";
    std::ofstream(args) << build_args(kJob1);
    ASSERT_EQ(
        run({"call", "build_local_maker", "--args-file", args.string(), "--out", first.string()})
            .status,
        0);
  }
  const std::string hash = header_of(slurp(first))["previewHash"];
  fs::path second = temp() / "second.kvtm";
  fs::path body = temp() / "body.bin";
  std::ofstream(body, std::ios::binary) << "xy";
  fs::path input = temp() / "session.txt";
  {
    // Ten lines are written and nine answers expected, because the blank line gets none. The
    // answers therefore number 0 and 1 for the builds, 2 for the cancel after the blank line, and
    // 3 to 8 for the rest. The inner block closes the stream, which writes out its buffer before
    // the session reads the file.
    std::ofstream lines(input);
    lines << R"({"call":"build_local_maker","args":)" << build_args(kJob1) << R"(,"out":")"
          << (temp() / "again.kvtm").string() << "\"}\n";
    lines << R"({"call":"build_local_maker","args":)" << build_args(kJob2, hash) << R"(,"out":")"
          << second.string() << "\"}\n";
    lines << "\n";
    lines << R"({"call":"cancel_local_maker","args":{"jobId":"x"}})"
          << "\n";
    // The connection is given as an array of address and token, and it is not the one the builds
    // used. The command accepts this form but does not find a build for it, which it answers as
    // stale.
    lines << R"({"call":"export_local_maker","args":{"connection":["https://e.example","t"],)"
          << R"("projectId":"6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f","jobId":")" << kJob2
          << R"(","snapshotKey":")" << kJob1 << R"(","format":"3mf"}})"
          << "\n";
    lines << R"({"call":"cancel_local_text","bodyFile":")" << body.string()
          << R"(","headers":{"x-a":"b"}})"
          << "\n";
    lines << "not json\n";
    lines << R"({"args":{}})"
          << "\n";
    // A folder where a body file belongs is refused like a missing file;
    // the session goes on.
    lines << R"({"call":"cancel_local_text","bodyFile":")" << temp().string() << "\"}\n";
    lines << R"({"call":"cancel_local_maker","args":{"jobId":"x"}})"
          << "\n";
  }
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream printed(r.out);
  std::vector<std::string> answers;
  for (std::string line; std::getline(printed, line);) answers.push_back(line);
  ASSERT_EQ(answers.size(), 9u) << r.out;
  EXPECT_EQ(answers[7].rfind(R"({"error":"cannot read )", 0), 0u) << answers[7];
  EXPECT_EQ(answers[8], R"({"ok":null})");
  // The same folder as a body file, this time outside a session. A single call ends with status 2,
  // while the session answers the line with an error, keeps running and still answers the cancel
  // after it.
  CliRun folder = run({"call", "cancel_local_text", "--body-file", temp().string()});
  EXPECT_EQ(folder.status, 2) << folder.err;
  EXPECT_NE(folder.err.find("cannot read "), std::string::npos) << folder.err;
  EXPECT_EQ(answers[0], R"({"ok":null})");
  EXPECT_EQ(answers[1], R"({"ok":null})");
  EXPECT_EQ(answers[2], R"({"ok":null})");
  EXPECT_EQ(answers[3], R"({"error":"STALE_NATIVE_MAKER"})");
  EXPECT_EQ(
      answers[4].rfind(R"({"error":"invalid args `jobId` for command `cancel_local_text`)", 0), 0u)
      << answers[4];
  EXPECT_EQ(answers[5].rfind(R"({"error":"the line is no JSON)", 0), 0u) << answers[5];
  EXPECT_EQ(answers[6], R"({"error":"missing member call"})");

  brelvo::json::Json known = header_of(slurp(second));
  // The second build confirms the hash and leaves out the preview: the caller named that picture,
  // so the pixels need not be sent again.
  EXPECT_EQ(known["previewHash"], hash);
  EXPECT_FALSE(known.contains("preview"));
}

// A build names the picture that an earlier build of the same process
// sent: a picture sent to another process (another run of the program) is
// not held, and the page sends it again; once sent in this process, the
// named build answers the same container as the build that sent it.
TEST_F(Cli, ANamedPictureIsHeldOnlyByTheProcessItWasSentTo) {
  fs::path args = temp() / "build.json";
  std::ofstream(args) << build_args(kJob1, "", false);
  fs::path sent = temp() / "sent.kvtm";
  // This run ends before the session starts. Its reply is the reference for the comparison at the
  // end, and because it was another process, the picture it received is not available to the
  // session.
  ASSERT_EQ(run({"call", "build_local_maker", "--args-file", args.string(), "--out", sent.string()})
                .status,
            0);
  brelvo::json::Json named = *brelvo::json::parse(build_args(kJob2, "", false));
  // The named request has no pixels and refers by job id to the build that carried them.
  // Everything else stays as in the full request, since the two containers are compared byte for
  // byte.
  named["request"]["image"]["rgba"] = "";
  named["imageFrom"] = kJob1;
  fs::path again = temp() / "again.kvtm";
  fs::path input = temp() / "session.txt";
  {
    // The order is the point of the test: the named build before the picture has arrived, the full
    // build, then the same named build again. Only the full build in between differs, so it is
    // what turns the refusal into a success.
    std::ofstream lines(input);
    const std::string call = R"({"call":"build_local_maker","args":)";
    lines << call << brelvo::json::dump(named) << "}\n";
    lines << call << build_args(kJob1, "", false) << R"(,"out":")"
          << (temp() / "resent.kvtm").string() << "\"}\n";
    lines << call << brelvo::json::dump(named) << R"(,"out":")" << again.string() << "\"}\n";
  }
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"error\":\"MAKER_IMAGE_NOT_HELD\"}\n{\"ok\":null}\n{\"ok\":null}\n");
  EXPECT_EQ(slurp(again), slurp(sent));
}

// The installed-font commands through the real program: a fixture font in
// a font folder named by XDG_DATA_DIRS is listed, and its sample is the
// golden picture.
TEST_F(Cli, InstalledFontsAreListedAndSampled) {
  fs::path fonts = temp() / "system" / "fonts";
  fs::create_directories(fonts);
  fs::path fixtures = fs::path(BRELVO_SOURCE_DIR) / "tests/installed_fonts/fixtures";
  fs::copy_file(fixtures / "sample.ttf", fonts / "Sample.ttf");
  // These variables decide where fonts are searched. The two home entries lead to folders that do
  // not exist, so fonts of the user who runs the tests cannot appear in the list, which is
  // compared as a whole. They have to be set before run, which copies the environment at that
  // moment.
  std::vector<std::pair<std::string, std::string>> env{
      {"XDG_DATA_DIRS", (temp() / "system").string()},
      {"XDG_DATA_HOME", (temp() / "nothing").string()},
      {"HOME", (temp() / "home").string()}};
  // The old values are kept as optionals so that an unset variable is told apart from an empty
  // one, and is unset again instead of being set to an empty string.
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
  // The search text has 6 characters, so the id starts 6 after the match. An id is "system:" with
  // 7 characters and 64 more digits, 71 in all. If the list has no id, the string stays empty and
  // the checks below fail with the printed output.
  std::size_t at = list.out.find("\"id\":\"");
  if (at != std::string::npos) id = list.out.substr(at + 6, 71);
  CliRun sample = run({"call", "installed_font_sample", "--args", "{\"id\":\"" + id + "\"}"});
  // The environment is put back before the first check. An ASSERT that fails leaves the test
  // function at once, and would otherwise leave the changed HOME and font folders to the tests
  // that follow.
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
  // The sample is answered as a JSON string, so it is decoded before the comparison. The golden
  // file holds the SVG itself, without quotes or escapes.
  auto answer = nlohmann::json::parse(sample.out, nullptr, false);
  ASSERT_TRUE(answer.is_string()) << sample.out;
  EXPECT_EQ(answer.get<std::string>(), golden);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "\"Font máy tính không còn khả dụng. Hãy tải lại danh sách font.\"\n");
}

// Exports of a native keychain of a real picture through a session: the
// export re-runs the build on the maker geometry program, which must give
// the native parts, then writes the file; each file is checked with the
// tool its users open it with.
struct KeychainPart {
  std::string name;
  std::string color;
  std::vector<float> floats;
  int slot = 1;  // the program's: one past the part's colour layer
};

struct KeychainExport {
  std::vector<KeychainPart> parts;
  std::string file;
  std::vector<std::string> files;
};

class CliExports : public Cli {
 protected:
  KeychainExport export_keychain(const std::string& format) {
    return export_keychain_files({format});
  }

  // The build, then one export after another in one session; `file` is
  // the last one's, `files` every one's in order.
  KeychainExport export_keychain_files(const std::vector<std::string>& formats) {
    // The build and its exports go through one process, because an export works on a build that
    // the session still holds. The exports use a second job id and find the build through
    // snapshotKey.
    fs::path built = temp() / "keychain.kvtm";
    fs::path input = temp() / "session.txt";
    {
      std::ofstream lines(input);
      lines << R"({"call":"build_local_maker","args":)" << build_args(kJob1, "", false)
            << R"(,"out":")" << built.string() << "\"}\n";
      for (std::size_t i = 0; i < formats.size(); ++i) {
        // The same connection as the build's: the build belongs to it.
        lines
            << R"({"call":"export_local_maker","args":{"connection":{"url":"http://127.0.0.1:4318/",)"
            << R"("token":")" << std::string(32, 't') << R"("},)"
            << R"("projectId":"6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f","jobId":")" << kJob2
            << R"(","snapshotKey":")" << kJob1 << R"(","format":")" << formats[i] << R"("},"out":")"
            << export_path(i, formats[i]).string() << "\"}\n";
      }
    }
    CliRun r = run({"session"}, nullptr, &input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string answers;
    // One answer for the build and one for each export, hence the bound of <=. For "3mf", "svg",
    // "3mf" that is four lines. Comparing the whole output also catches an extra line or an error
    // in any place.
    for (std::size_t i = 0; i <= formats.size(); ++i) answers += "{\"ok\":null}\n";
    EXPECT_EQ(r.out, answers);
    KeychainExport out;
    out.parts = parts_of(built);
    for (std::size_t i = 0; i < formats.size(); ++i) {
      // The export answers the file's raw bytes.
      out.files.push_back(slurp(export_path(i, formats[i])));
    }
    if (!out.files.empty()) out.file = out.files.back();
    return out;
  }

  // The parts of a build's preview container.
  static std::vector<KeychainPart> parts_of(const fs::path& built) {
    // Cuts the container into parts with names, colours and their own copies of the floats, so the
    // result does not depend on the container. The static function needs just the path, which lets
    // other tests use it on a build file that they wrote themselves.
    std::vector<KeychainPart> parts;
    const std::string container = slurp(built);
    brelvo::json::Json header = header_of(container);
    std::vector<float> floats = floats_of(container);
    std::size_t start = 0;
    for (std::size_t i = 0; i < header["parts"].size(); ++i) {
      const brelvo::json::Json& part = header["parts"][i];
      std::size_t count = header["triangleCounts"][i].get<std::size_t>();
      // A count that reaches past the floats ends the loop before anything is copied. The list is
      // then shorter than the header says, which the callers see when they compare its size.
      if (start + count > floats.size()) break;
      parts.push_back(
          {part["name"], part["color"],
           std::vector<float>(floats.begin() + static_cast<std::ptrdiff_t>(start),
                              floats.begin() + static_cast<std::ptrdiff_t>(start + count)),
           part.value("layerIndex", 0) + 1});
      start += count;
    }
    return parts;
  }

  struct KeptSave {
    fs::path whole, kept, saved;
  };

  // In one session: the build, its whole 3MF, the 3MF with the mesh kept,
  // and the save of that package as it came (the page's road leaves the
  // model before its build as it is).
  KeptSave save_kept_keychain(bool svg_first = false) {
    KeptSave out{temp() / "whole.3mf", temp() / "kept.3mf", temp() / "saved.3mf"};
    const fs::path dialogs = temp() / "dialogs";
    std::ofstream(dialogs) << "save " << out.saved.string() << "\n";
    // Set before the run, because the child gets a copy of the environment made at its start, and
    // removed right after it. The scripted answer gives the save command the path at which the
    // test later looks for the file.
    setenv("BRELVO_DIALOG_SCRIPT", dialogs.c_str(), 1);
    const std::string exporting =
        R"({"call":"export_local_maker","args":{"connection":{"url":"http://127.0.0.1:4318/","token":")" +
        std::string(32, 't') +
        R"("},"projectId":"6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f","snapshotKey":")" + kJob1 + "\",";
    // The kept export has a job id of its own. The save names that id in its x-maker-export
    // header, so it refers to this export and not to the whole one made before it. The save itself
    // runs under a further id.
    const std::string kept_job = "00000000-0000-4000-8000-000000000003";
    const fs::path input = temp() / "session.txt";
    {
      std::ofstream lines(input);
      lines << R"({"call":"build_local_maker","args":)" << build_args(kJob1, "", false)
            << R"(,"out":")" << (temp() / "keychain.kvtm").string() << "\"}\n";
      lines << exporting << R"("jobId":")" << kJob2 << R"(","format":"3mf"},"out":")"
            << out.whole.string() << "\"}\n";
      // After an SVG the program holds the build and writes the 3MF whole.
      if (svg_first) {
        lines << exporting << R"("jobId":")" << kJob2 << R"(","format":"svg"},"out":")"
              << (temp() / "keychain.svg").string() << "\"}\n";
      }
      lines << exporting << R"("jobId":")" << kept_job
            << R"(","format":"3mf","keepMesh":true},"out":")" << out.kept.string() << "\"}\n";
      // The body file is the package that the line before this one writes. That works because the
      // session handles its lines in order, so the file is complete when the save reads it.
      lines << R"({"call":"save_local_maker_3mf","bodyFile":")" << out.kept.string()
            << R"(","headers":{"x-artifact-name":"bW9jLWtob2EuM21m","x-maker-export":")" << kept_job
            << R"(","x-maker-job":"00000000-0000-4000-8000-000000000004"}})"
            << "\n";
    }
    CliRun r = run({"session"}, nullptr, &input);
    unsetenv("BRELVO_DIALOG_SCRIPT");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(out.saved.string()), std::string::npos) << r.out;
    return out;
  }

  // The index is part of the name because a format may be asked for twice in one session. For
  // "3mf", "svg", "3mf" the files end in 0.3mf, 1.svg and 2.3mf, and the last export does not
  // replace the first.
  fs::path export_path(std::size_t index, const std::string& format) {
    return temp() / ("keychain-" + std::to_string(index) + "." + format);
  }
};

// Tests that need an outside program call this first and skip themselves without it, so a machine
// that lacks the tool does not report a failure.
bool tool_present(const char* path) {
  return access(path, X_OK) == 0;
}

// Counts the places where the word starts. The search goes on one character after each match and
// not after its end, so overlapping matches count too: "aa" occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST_F(CliExports, TheKeychainSvgIsOneDocumentOfColourGroups) {
  KeychainExport exported = export_keychain("svg");
  const std::string& svg = exported.file;
  // The check for the opening text has to be fatal. It proves that the document is longer than
  // seven characters, without which size() - 7 on the next line would wrap around.
  ASSERT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_GE(count_of(svg, "<g id=\"mau-"), 2u);
  // The searches include the space after the tag name, so that longer names beginning with the
  // same letter are not counted. Equal counts show that the groups are closed and that there is
  // one path for each group.
  EXPECT_EQ(count_of(svg, "<g "), count_of(svg, "</g>"));
  EXPECT_EQ(count_of(svg, "<path "), count_of(svg, "<g "));
}

// The 3MF of the native build, its meshes written on the desktop around
// the program's frame, is the program's own writer's file of the same
// parts, member for member: after the SVG the program holds the build
// itself (checked equal to the native one) and writes the whole 3MF.
TEST_F(CliExports, TheDesktopWrites3mfMeshesAsTheProgramDoes) {
  // The position decides who writes the file: the first 3MF comes before the SVG, the second after
  // it. Index 0 is therefore the desktop's file, index 1 the SVG and index 2 the program's.
  KeychainExport exported = export_keychain_files({"3mf", "svg", "3mf"});
  ASSERT_EQ(exported.files.size(), 3u);
  auto desktop = brelvo::testing::unzip(exported.files[0]);
  auto program = brelvo::testing::unzip(exported.files[2]);
  ASSERT_GE(desktop.size(), 8u);
  // The size check shows that the model holds real meshes, so the equality below does not compare
  // two nearly empty files. Equal member counts, and each program member found in the desktop's
  // file, together mean that the two packages have the same members. EXPECT_TRUE with == keeps a
  // difference from printing the whole content.
  EXPECT_GT(desktop["3D/3dmodel.model"].size(), 100000u);
  ASSERT_EQ(desktop.size(), program.size());
  for (const auto& [name, content] : program) {
    ASSERT_TRUE(desktop.contains(name)) << name;
    EXPECT_TRUE(desktop[name] == content) << name;
  }
}

// The 3MF whose mesh the desktop keeps: the page gets stand-ins, and the
// file save_local_maker_3mf writes from that package holds the whole
// export's members, the model's mesh lines byte for byte (the page's move
// of the build is the desktop tests' and the page's).
TEST_F(CliExports, AKeptMeshIsSavedAsTheWholeExport) {
  KeptSave save = save_kept_keychain();
  auto stand_in = brelvo::testing::unzip(slurp(save.kept));
  auto expected = brelvo::testing::unzip(slurp(save.whole));
  auto written = brelvo::testing::unzip(slurp(save.saved));
  // A box of eight corners for each part's mesh object.
  EXPECT_LT(stand_in["3D/3dmodel.model"].size() * 10, expected["3D/3dmodel.model"].size());
  ASSERT_EQ(written.size(), expected.size());
  for (const auto& [name, content] : expected) EXPECT_TRUE(written[name] == content) << name;
}

// A 3MF the program wrote whole goes out whole even when the mesh was to
// be kept, and is saved as it came.
TEST_F(CliExports, AWholeExportAskedToKeepItsMeshIsSavedAsItCame) {
  KeptSave save = save_kept_keychain(true);
  // Here the package sent to the page is itself the reference, not the whole export. Its model is
  // over 100000 bytes, so it carries the real mesh although keepMesh was asked for, and the save
  // has nothing to replace.
  auto sent = brelvo::testing::unzip(slurp(save.kept));
  auto written = brelvo::testing::unzip(slurp(save.saved));
  EXPECT_GT(sent["3D/3dmodel.model"].size(), 100000u);
  ASSERT_EQ(written.size(), sent.size());
  for (const auto& [name, content] : sent) EXPECT_TRUE(written[name] == content) << name;
}

// Bambu Studio and OrcaSlicer load the 3MF the desktop wrote, and the file
// its kept mesh was saved as, as one print object whose parts are the
// build's parts, each closed and on the filament of its colour's slot.
TEST_F(CliExports, TheKeychain3mfLoadsInTheSlicersWithEveryPartOnItsSlot) {
  if (!tool_present("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  KeptSave save = save_kept_keychain();
  // The build file is written by the session in save_kept_keychain, so the parts can be read only
  // after that call. They give the expected names, slots and triangle counts for both packages.
  const std::vector<KeychainPart> parts = parts_of(temp() / "keychain.kvtm");
  ASSERT_GE(parts.size(), 2u);
  for (const fs::path& file : {save.whole, save.saved}) {
    for (const char* slicer : {"bambu", "orca"}) {
      nlohmann::json project = slicer_loads(file, slicer);
      ASSERT_TRUE(project.is_object()) << file << " " << slicer;
      EXPECT_EQ(project["route"], "project");
      ASSERT_EQ(project["objects"].size(), 1u) << slicer;
      const nlohmann::json& loaded = project["objects"][0]["parts"];
      ASSERT_EQ(loaded.size(), parts.size()) << slicer;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(loaded[i]["name"], parts[i].name) << slicer;
        EXPECT_EQ(loaded[i]["extruder"], parts[i].slot) << parts[i].name;
        // Nine floats make one triangle, so the number of floats divided by nine is what the
        // slicer should count. Parts are compared by position, which also fixes their order in the
        // file.
        EXPECT_EQ(loaded[i]["triangles"], parts[i].floats.size() / 9) << parts[i].name;
        EXPECT_EQ(loaded[i]["closed"], true) << parts[i].name;
      }
    }
  }
}

// A native build's 3MF, written from its own parts, is refused as the
// program refuses a build of its own when a part's slot is beyond the
// printer's (four on the U1): the export answers the program's code. With
// the colours mapped into the printer's slots the file is written, and
// the slicers load it with its settings as the presets they name.
TEST_F(CliExports, ANativeBuildWhosePartsLackTheirSlotsIsNotExported) {
  if (!tool_present("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  // Builds one line of the session from JSON values, so that quoting is left to the library. The
  // line feed is added after the dump, which itself puts no line break into the text.
  const auto session_line = [&](const std::string& call, brelvo::json::Json args,
                                const fs::path& out) {
    return brelvo::json::dump(brelvo::json::Json{
               {"call", call}, {"args", std::move(args)}, {"out", out.string()}}) +
           "\n";
  };
  brelvo::json::Json build = brelvo::json::parse(build_args(kJob1, "", false)).value();
  build["request"]["machine"] = "u1";
  // Eight colours are asked of a printer with four slots. The copy made next, with its own job id,
  // differs only in the slot map, so the two exports show the effect of that map alone.
  build["request"]["values"] = {{"k", 8}};
  brelvo::json::Json mapped = build;
  mapped["jobId"] = kJob2;
  brelvo::json::Json slots = brelvo::json::Json::object();
  // Spreads the eight colours over the four slots: 0 to 3 go to slots 1 to 4, and 4 to 7 go to 1
  // to 4 again. The keys are the colour numbers as text, since the keys of a JSON object are
  // strings.
  for (int colour = 0; colour < 8; ++colour) slots[std::to_string(colour)] = colour % 4 + 1;
  mapped["request"]["layers"] = {{"slots", slots}};
  const auto exporting = [&](const char* snapshot) {
    return brelvo::json::Json{
        {"connection", {{"url", "http://127.0.0.1:4318/"}, {"token", std::string(32, 't')}}},
        {"projectId", "6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"},
        {"jobId", "00000000-0000-4000-8000-000000000003"},
        {"snapshotKey", snapshot},
        {"format", "3mf"}};
  };
  const fs::path refused = temp() / "refused.3mf", accepted = temp() / "accepted.3mf";
  const fs::path input = temp() / "session.txt";
  // Each export follows its own build and names it as the snapshot. The temporary stream closes at
  // the end of the statement, so the file is complete before the session starts.
  std::ofstream(input) << session_line("build_local_maker", build, temp() / "u1.kvtm")
                       << session_line("export_local_maker", exporting(kJob1), refused)
                       << session_line("build_local_maker", mapped, temp() / "mapped.kvtm")
                       << session_line("export_local_maker", exporting(kJob2), accepted);
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> answers;
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  ASSERT_EQ(answers.size(), 4u) << r.out;
  EXPECT_EQ(answers[0], "{\"ok\":null}");
  const std::vector<KeychainPart> parts = parts_of(temp() / "u1.kvtm");
  // The first part in order whose slot is above 4. The test needs such a part: with a picture that
  // gives too few colours there would be nothing to refuse, so its absence is a failure of its
  // own.
  const auto beyond = std::find_if(parts.begin(), parts.end(),
                                   [](const KeychainPart& part) { return part.slot > 4; });
  ASSERT_NE(beyond, parts.end()) << "no colour beyond the fourth";
  // The error counts slots from zero, while the parts count from one. A first part in slot 5 is
  // reported as INVALID_FILAMENT_SLOT: 4.
  EXPECT_NE(answers[1].find("\"INVALID_FILAMENT_SLOT: " + std::to_string(beyond->slot - 1) + "\""),
            std::string::npos)
      << answers[1];
  EXPECT_EQ(answers[2], "{\"ok\":null}");
  ASSERT_EQ(answers[3], "{\"ok\":null}");
  for (const char* slicer : {"bambu", "orca"}) {
    nlohmann::json project = slicer_loads(accepted, slicer);
    ASSERT_TRUE(project.is_object()) << slicer;
    ASSERT_EQ(project["objects"].size(), 1u) << slicer;
    for (const auto& part : project["objects"][0]["parts"]) {
      EXPECT_GE(part["extruder"], 1) << slicer;
      EXPECT_LE(part["extruder"], 4) << slicer;
    }
  }
}

// The file the desktop packed itself, as the slicer gets it.
TEST_F(CliExports, TheKeptMeshFileSlicesInPrusaSlicer) {
  if (!tool_present("/usr/bin/prusa-slicer")) GTEST_SKIP() << "prusa-slicer is not installed";
  KeptSave save = save_kept_keychain();
  fs::path gcode = temp() / "saved.gcode";
  // The slicer is told not to arrange the model, so it slices the parts where the file places
  // them. The bed of 1000 by 1000 mm gives them room at that place. A G1 move in the output shows
  // that something was really sliced.
  ASSERT_EQ(
      run_tool({"/usr/bin/prusa-slicer", "--export-gcode", "--dont-arrange", "--bed-shape",
                "0x0,1000x0,1000x1000,0x1000", "--output", gcode.string(), save.saved.string()}),
      0);
  EXPECT_NE(slurp(gcode).find("G1 "), std::string::npos);
}

TEST_F(CliExports, TheKeychainScadRendersInOpenScadPartByPart) {
  if (!tool_present("/usr/bin/openscad")) GTEST_SKIP() << "openscad is not installed";
  KeychainExport exported = export_keychain("scad");
  std::istringstream lines(exported.file);
  // The first line is a comment and each following line is the complete mesh of one part. Writing
  // the header and a single line to a file of its own lets OpenSCAD render the parts separately,
  // so a bad mesh can be traced to its part.
  std::string header;
  std::getline(lines, header);
  ASSERT_EQ(header, "// Kestrum — dimensions in millimeters; computed meshes");
  std::size_t index = 0;
  // The index grows with each line that was read. The check inside the loop stops a file with too
  // many lines before the parts are read out of range, and the comparison after the loop catches
  // one with too few.
  for (std::string line; std::getline(lines, line); ++index) {
    ASSERT_LT(index, exported.parts.size());
    fs::path scad = temp() / ("part" + std::to_string(index) + ".scad");
    fs::path stl = temp() / ("part" + std::to_string(index) + ".stl");
    std::ofstream(scad) << header << "\n" << line << "\n";
    ASSERT_EQ(run_tool({"/usr/bin/openscad", "-o", stl.string(), scad.string()}), 0) << index;
    // OpenSCAD writes the STL as text here, with one "facet normal" for each triangle. The
    // rendered mesh has to keep the exact number of triangles of the part.
    EXPECT_EQ(count_of(slurp(stl), "facet normal"), exported.parts[index].floats.size() / 9)
        << exported.parts[index].name;
  }
  EXPECT_EQ(index, exported.parts.size());
}

TEST_F(CliExports, TheKeychainPartsSliceInPrusaSlicer) {
  if (!tool_present("/usr/bin/prusa-slicer")) GTEST_SKIP() << "prusa-slicer is not installed";
  KeychainExport exported = export_keychain("3mf");
  ASSERT_GE(exported.parts.size(), 2u);
  // The parts are sliced from the floats of the preview container, written as STL, and not from
  // the 3MF. This tests each solid alone, so a part that cannot be printed is not hidden by its
  // neighbours.
  for (std::size_t i = 0; i < exported.parts.size(); ++i) {
    fs::path stl = temp() / ("part" + std::to_string(i) + ".stl");
    fs::path gcode = temp() / ("part" + std::to_string(i) + ".gcode");
    write_stl(stl, exported.parts[i].floats);
    ASSERT_EQ(run_tool({"/usr/bin/prusa-slicer", "--export-gcode", "--output", gcode.string(),
                        stl.string()}),
              0)
        << exported.parts[i].name;
    EXPECT_NE(slurp(gcode).find("G1 "), std::string::npos) << exported.parts[i].name;
  }
}

#if BRELVO_HAVE_LIB3MF
std::string colour_of(NMR::PLib3MFModelResource* group, DWORD index) {
  BYTE r = 0, g = 0, b = 0, a = 0;
  NMR::lib3mf_basematerial_getdisplaycolor(group, index, &r, &g, &b, &a);
  // Seven characters and the terminating zero fill the buffer exactly: each colour is one byte and
  // prints as two digits. The alpha value is read because the call returns it, but it is left out
  // of the text.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  return text;
}

// The display colours of every base material of the model, in order.
std::vector<std::string> base_colours(NMR::PLib3MFModel* model) {
  using namespace NMR;
  std::vector<std::string> colours;
  PLib3MFModelResourceIterator* groups = nullptr;
  // A failed query gives an empty list, so the callers notice it through the number of colours.
  if (lib3mf_model_getbasematerials(model, &groups) != 0) return colours;
  BOOL more = false;
  // The iterator starts before the first group, so it is moved before each read and says through
  // `more` whether there is one. Each group and then the iterator itself are released, since the
  // library hands out references that the caller owns.
  while (lib3mf_resourceiterator_movenext(groups, &more) == 0 && more) {
    PLib3MFModelResource* group = nullptr;
    lib3mf_resourceiterator_getcurrent(groups, &group);
    DWORD count = 0;
    lib3mf_basematerial_getcount(group, &count);
    for (DWORD i = 0; i < count; ++i) colours.push_back(colour_of(group, i));
    lib3mf_release(group);
  }
  lib3mf_release(groups);
  return colours;
}
#endif

TEST_F(CliExports, TheKeychain3mfReadsBackInLib3mfWithEveryPartAndColour) {
#if BRELVO_HAVE_LIB3MF
  using namespace NMR;
  KeychainExport exported = export_keychain("3mf");
  fs::path file = temp() / "read.3mf";
  std::ofstream(file, std::ios::binary) << exported.file;
  PLib3MFModel* model = nullptr;
  ASSERT_EQ(lib3mf_createmodel(&model), 0);
  PLib3MFModelReader* reader = nullptr;
  ASSERT_EQ(lib3mf_model_queryreader(model, "3mf", &reader), 0);
  ASSERT_EQ(lib3mf_reader_readfromfileutf8(reader, file.c_str()), 0);
  std::vector<DWORD> triangles;
  PLib3MFModelResourceIterator* meshes = nullptr;
  ASSERT_EQ(lib3mf_model_getmeshobjects(model, &meshes), 0);
  BOOL more = false;
  while (lib3mf_resourceiterator_movenext(meshes, &more) == 0 && more) {
    PLib3MFModelResource* mesh = nullptr;
    lib3mf_resourceiterator_getcurrent(meshes, &mesh);
    DWORD count = 0;
    lib3mf_meshobject_gettrianglecount(mesh, &count);
    triangles.push_back(count);
    lib3mf_release(mesh);
  }
  lib3mf_release(meshes);
  // The colours are read while the model is still held and are plain strings, so they stay usable
  // after the reader and the model are released.
  const std::vector<std::string> colours = base_colours(model);
  lib3mf_release(reader);
  lib3mf_release(model);

  // A mesh object for each part with all its triangles, each part's
  // colour a base material of its own.
  ASSERT_EQ(triangles.size(), exported.parts.size());
  ASSERT_EQ(colours.size(), exported.parts.size());
  // Meshes and base materials are compared with the parts by position, so the file has to keep the
  // order of the build. The part's colour is turned to lower case first, because colour_of writes
  // lower-case digits.
  for (std::size_t i = 0; i < exported.parts.size(); ++i) {
    EXPECT_EQ(triangles[i], exported.parts[i].floats.size() / 9) << exported.parts[i].name;
    std::string expected = exported.parts[i].color;
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(colours[i], expected) << exported.parts[i].name;
  }
#else
  GTEST_SKIP() << "lib3mf-dev is not installed";
#endif
}

// The text commands end to end through one command-line session, with the
// program the executable carries and the fonts of this machine: a keychain
// with a two-line Vietnamese name in the pack font and a secondary line in
// an installed font, its STL and 3MF; a curved logo with an SVG picture and
// its SVG; then a capitalised format, refused before anything is sent, and
// the release.
TEST_F(Cli, TextProductsBuildAndExportThroughASession) {
  CliRun list = run({"call", "list_installed_fonts"});
  ASSERT_EQ(list.status, 0) << list.err;
  auto fonts = nlohmann::json::parse(list.out, nullptr, false);
  ASSERT_TRUE(fonts.is_array()) << list.out;
  // The secondary line of the text needs a font that is installed, and its id is looked up by
  // family and style, as the id itself is not known beforehand. Without this font the test is
  // skipped, because the build would have nothing valid to name.
  std::string installed;
  for (const auto& font : fonts) {
    if (font.value("family", "") == "DejaVu Sans" && font.value("style", "") == "Book")
      installed = font.value("id", "");
  }
  if (installed.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";

  const std::string connection =
      R"("connection":{"url":"https://dich-vu.example","token":"tttttttttttttttttttttttt"})";
  const std::string project = R"("projectId":"6f1c2a9e-0b7d-4c3e-9a51-2d8f7e6b4c10")";
  const std::string job = R"("jobId":"11111111-1111-4111-8111-111111111111")";
  const std::string common = connection + "," + project + "," + job;
  // The backslashes stay in the raw string on purpose. The picture is pasted into a JSON string,
  // where the quotes of the SVG have to be escaped.
  const std::string picture =
      R"(<svg xmlns=\"http://www.w3.org/2000/svg\"><circle cx=\"10\" cy=\"10\" r=\"9\" )"
      R"(fill=\"#f59e0b\"/><rect x=\"4\" y=\"4\" width=\"6\" height=\"6\" fill=\"#1f2937\"/></svg>)";
  fs::path stl = temp() / "text.stl", threemf = temp() / "text.3mf", svg = temp() / "text.svg";
  fs::path input = temp() / "session.txt";
  {
    std::ofstream lines(input);
    // Inside the raw string, the \n in the name is two characters, the JSON escape for a line
    // break. A real line break would cut this call into two session lines. The calls share one
    // connection, project and job, so that the exports find the build before them.
    lines << R"({"call":"build_local_text","args":{)" << common
          << R"(,"request":{"parameters":{"chu":"Nguyễn Thị\nMinh Khai","chuPhu":"Ha Noi 2026",)"
          << R"("fontPhu":")" << installed << R"("},"revision":1}}})"
          << "\n";
    lines << R"({"call":"export_local_text","args":{)" << common << R"(,"format":"stl"},"out":")"
          << stl.string() << "\"}\n";
    lines << R"({"call":"export_local_text","args":{)" << common << R"(,"format":"3mf"},"out":")"
          << threemf.string() << "\"}\n";
    // The second build replaces the keychain under the same job with a higher revision. The SVG
    // export after it therefore shows the logo, which is checked below by a colour that occurs in
    // its picture.
    lines << R"({"call":"build_local_text","args":{)" << common
          << R"(,"request":{"parameters":{"product":"logo-cong","svgData":")" << picture
          << R"("},"revision":2}}})"
          << "\n";
    lines << R"({"call":"export_local_text","args":{)" << common << R"(,"format":"svg"},"out":")"
          << svg.string() << "\"}\n";
    lines << R"({"call":"export_local_text","args":{)" << common << R"(,"format":"STL"}})"
          << "\n";
    lines << R"({"call":"release_local_text","args":{)" << connection << "," << project << "}}\n";
  }
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<nlohmann::json> answers;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) answers.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(answers.size(), 7u) << r.out.substr(0, 2000);

  const auto& keychain = answers[0]["ok"];
  ASSERT_TRUE(keychain.is_object()) << answers[0].dump().substr(0, 2000);
  std::size_t triangles = 0;
  std::vector<std::string> names;
  for (const auto& part : keychain["parts"]) {
    EXPECT_EQ(part["triangles"].size() % 9, 0u);
    triangles += part["triangles"].size() / 9;
    names.push_back(part["name"]);
  }
  EXPECT_GE(names.size(), 2u);
  // A text export answers a JSON array with one number for each byte, unlike the maker export,
  // which writes raw bytes. This turns the array back into bytes; an answer of another kind gives
  // an empty string, which fails the checks that follow.
  auto file_bytes = [](const fs::path& path) {
    std::string bytes;
    auto list = nlohmann::json::parse(slurp(path), nullptr, false);
    if (list.is_array())
      for (const auto& byte : list) bytes.push_back(static_cast<char>(byte.get<int>()));
    return bytes;
  };
  EXPECT_EQ(answers[1], nlohmann::json::parse(R"({"ok":null})"));
  std::string stl_bytes = file_bytes(stl);
  // The STL holds the parts in one mesh: 80 bytes of header, 4 of count and 50 for each triangle.
  // With 1000 triangles in all it would be 84 + 50000 = 50084 bytes.
  EXPECT_EQ(stl_bytes.size(), 84 + 50 * triangles);
  EXPECT_EQ(stl_bytes.substr(0, 6), "brelvo");
  EXPECT_EQ(file_bytes(threemf).substr(0, 2), "PK");

  const auto& logo = answers[3]["ok"];
  ASSERT_TRUE(logo.is_object()) << answers[3].dump().substr(0, 2000);
  EXPECT_GT(logo["measurements"]["rong"].get<double>(), 0.0);
  EXPECT_EQ(logo["warnings"], nlohmann::json::array());
  std::string drawing = file_bytes(svg);
  EXPECT_EQ(drawing.rfind("<?xml", 0), 0u);
  EXPECT_NE(drawing.find("fill=\"#f59e0b\""), std::string::npos);
  // The refused format does not end the session: the release on the next line is still answered
  // with null.
  EXPECT_EQ(answers[5]["error"], "INVALID_TEXT_FORMAT");
  EXPECT_EQ(answers[6], nlohmann::json::parse(R"({"ok":null})"));
}

// The character-product commands through the command line, in one
// session: every failure frees the one job slot, so each next build gets
// its own answer; until the charm and keycap builders ship, a build that
// passes every check says that its builder is missing.
TEST_F(Cli, CharacterCommandsCheckTheirArgumentsInOrder) {
  using brelvo::json::Json;
  const Json parameters = {
      {"mode", "noi"},          {"height", 1},           {"bed", 200}, {"gap", 2},
      {"baseColor", "#ffffff"}, {"textColor", "#000000"}};
  Json charm_parameters = parameters;
  charm_parameters["size"] = 8;
  const Json glyphs =
      Json::parse(R"([{"name":"A","regions":[{"outer":[[0,0],[4,0],[2,5]],"holes":[]}]}])");
  auto request = [](const std::string& font) {
    return Json{{"text", "Chào"}, {"font", font},           {"size", 8},
                {"mode", "kham"}, {"height", 1.2},          {"bed", 180},
                {"gap", 3},       {"baseColor", "#102030"}, {"textColor", "#ffffff"}};
  };
  auto product = [&](const std::string& name, Json req, const std::string& job) {
    return Json{
        {"connection", {{"url", "http://127.0.0.1:4318/"}, {"token", std::string(32, 't')}}},
        {"product", name},
        {"request", std::move(req)},
        {"jobId", job}};
  };
  // Job ids are given here in two other spellings of a UUID, in braces with capitals and as a urn.
  // Both have to be accepted as they are, for the build and, in the braced form, for the cancel.
  const std::string braced = "{6F1D2C3E-9A4B-4C8D-8E2F-0A1B2C3D4E5F}";
  const std::string urn = "urn:uuid:6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f";
  Json custom = request("BeVietnamProBold");
  custom["fontData"] = "AAA";
  // Some calls carry two faults to fix the order of the checks. "Keycap" with the job id "abc" is
  // answered with the message about the parameters, and the same id with the correct product with
  // the one about the job id, so the product is checked first.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"build_local_charms",
       {{"input", {{"parameters", charm_parameters}, {"glyphs", glyphs}}}, {"jobId", braced}}},
      {"build_local_keycaps",
       {{"input", {{"parameters", parameters}, {"glyphs", glyphs}}}, {"jobId", urn}}},
      {"build_local_character_product", product("charm", request("BeVietnamProBold"), kJob1)},
      {"build_local_character_product", product("Keycap", request("BeVietnamProBold"), "abc")},
      {"build_local_character_product", product("keycap", request("BeVietnamProBold"), "abc")},
      {"build_local_character_product", product("keycap", request("../BeVietnamProBold"), kJob1)},
      {"build_local_character_product", product("keycap", custom, kJob1)},
      {"build_local_character_product", product("keycap", request("NoSuchFont"), kJob1)},
      {"cancel_local_keycaps", {{"jobId", braced}}},
      {"build_local_keycaps", {{"input", {{"parameters", parameters}}}, {"jobId", kJob1}}},
  };
  fs::path input = temp() / "characters.txt";
  {
    std::ofstream lines(input);
    for (const auto& [name, args] : calls)
      lines << brelvo::json::dump(Json{{"call", name}, {"args", args}}) << "\n";
  }
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream printed(r.out);
  std::vector<std::string> answers;
  for (std::string line; std::getline(printed, line);) answers.push_back(line);
  // The builds that succeed answer long meshes, so the list holds a short marker in their place.
  // An answer is replaced by its marker only after its shape was checked; otherwise the full text
  // stays and the comparison shows it.
  const std::vector<std::string> expected = {
      "charm built",
      "keycaps built",
      "charm built",
      R"({"error":"Thông số bộ ký tự không hợp lệ."})",
      R"({"error":"Mã tác vụ không hợp lệ."})",
      R"({"error":"Thông số bộ ký tự không hợp lệ."})",
      R"({"error":"Font riêng không hợp lệ."})",
      R"({"error":"Không tìm thấy font NoSuchFont.ttf trong gói tài nguyên."})",
      R"({"ok":null})",
      R"({"error":"invalid args `input` for command `build_local_keycaps`: missing field `glyphs`"})",
  };
  // The keycap builder ships: its build answers one keycap.
  ASSERT_GE(answers.size(), 2u) << r.out;
  const auto keycaps = nlohmann::json::parse(answers[1], nullptr, false);
  if (keycaps.contains("ok") && keycaps["ok"]["objects"].size() == 1) answers[1] = "keycaps built";
  // The charm builder ships too: both charm calls answer parts.
  ASSERT_GE(answers.size(), 3u) << r.out;
  // The first and third answers come from different commands, one with outlines from the caller
  // and one with a text and a font, and both have to contain at least one part.
  for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
    const auto charm = nlohmann::json::parse(answers[i], nullptr, false);
    if (charm.contains("ok") && !charm["ok"]["parts"].empty()) answers[i] = "charm built";
  }
  EXPECT_EQ(answers, expected) << r.out;
}

// Keycaps end to end through the command line: outlines sent by the
// caller, then a text outlined from the "fonts-characters" pack; every
// part closed, on its plate, the bodies before the legends.
TEST_F(Cli, KeycapsBuildFromOutlinesAndFromAText) {
  using brelvo::json::Json;
  const Json parameters = {{"mode", "kham"}, {"height", 0.8},          {"bed", 120},
                           {"gap", 2},       {"baseColor", "#1f2937"}, {"textColor", "#f59e0b"}};
  Json ring = Json::array(), counter = Json::array();
  // Two rings of 24 points, 15 degrees apart. The outer one has a radius of 5 and runs
  // counter-clockwise; the hole has a radius of 3 and the negated angle, so it runs clockwise. At
  // k = 6 the points are (0, 5) and (0, -3).
  for (int k = 0; k < 24; ++k) {
    const double a = k * 2 * 3.141592653589793 / 24;
    ring.push_back({5 * std::cos(a), 5 * std::sin(a)});
    counter.push_back({3 * std::cos(-a), 3 * std::sin(-a)});
  }
  // The first glyph is a ring with a hole. The second has a name but no outline, which stands for
  // a character that leaves nothing to draw on its keycap.
  const Json glyphs = {{{"name", "O"}, {"regions", {{{"outer", ring}, {"holes", {counter}}}}}},
                       {{"name", "Ấ"}, {"regions", Json::array()}}};
  const Json request = {{"text", "Chào Việt"},
                        {"font", "BeVietnamProBold"},
                        {"size", 7},
                        {"mode", "noi"},
                        {"height", 1},
                        {"bed", 100},
                        {"gap", 3},
                        {"baseColor", "#102030"},
                        {"textColor", "#ffffff"}};
  const std::vector<Json> calls = {
      {{"call", "build_local_keycaps"},
       {"args", {{"input", {{"parameters", parameters}, {"glyphs", glyphs}}}, {"jobId", kJob1}}}},
      {{"call", "build_local_character_product"},
       {"args",
        {{"connection", {{"url", "http://127.0.0.1:4318/"}, {"token", std::string(32, 't')}}},
         {"product", "keycap"},
         {"request", request},
         {"jobId", kJob1}}}},
  };
  fs::path input = temp() / "keycaps.txt";
  {
    std::ofstream lines(input);
    for (const auto& call : calls) lines << brelvo::json::dump(call) << "\n";
  }
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<nlohmann::json> answers;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) answers.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(answers.size(), 2u) << r.out.substr(0, 2000);

  const auto& outlined = answers[0]["ok"];
  ASSERT_TRUE(outlined.is_object()) << answers[0].dump().substr(0, 2000);
  // The ring gives a body and a legend, the glyph without an outline just its body, so two keycaps
  // have 2 + 1 = 3 parts. The body comes first in each object, and the missing outline does not
  // cause a warning.
  ASSERT_EQ(outlined["objects"].size(), 2u);
  EXPECT_EQ(outlined["objects"][0]["name"], "O");
  EXPECT_EQ(outlined["objects"][0]["parts"][0]["name"], "Thân O");
  EXPECT_EQ(outlined["objects"][0]["parts"][1]["name"], "Chữ O");
  EXPECT_EQ(outlined["objects"][1]["parts"].size(), 1u);
  EXPECT_EQ(outlined["parts"].size(), 3u);
  EXPECT_EQ(outlined["measurements"]["rong"], 120);
  EXPECT_EQ(outlined["warnings"], nlohmann::json::array());

  const auto& text = answers[1]["ok"];
  ASSERT_TRUE(text.is_object()) << answers[1].dump().substr(0, 2000);
  std::vector<std::string> names;
  for (const auto& object : text["objects"]) {
    names.push_back(object["name"]);
    ASSERT_EQ(object["parts"].size(), 2u);
    EXPECT_EQ(object["parts"][0]["color"], "#102030");
    EXPECT_EQ(object["parts"][1]["color"], "#ffffff");
    for (const auto& part : object["parts"]) EXPECT_EQ(part["triangles"].size() % 9, 0u);
  }
  // Distinct visible characters in order; bed 100 holds 9 keycaps a plate.
  EXPECT_EQ(names, (std::vector<std::string>{"C", "h", "à", "o", "V", "i", "ệ", "t"}));
  EXPECT_EQ(text["objects"][7]["plate"], 0);
  EXPECT_NEAR(text["measurements"]["day"].get<double>(), 7, 1e-6);
}

}  // namespace

// The timetable builder through brelvo-cli with the program it carries: the
// default board is built and exported in one session; the preview holds the
// board's parts at its outer size and the 3MF reads back in lib3mf.
TEST_F(Cli, TheDefaultTimetableBoardIsBuiltAndExportedInOneSession) {
  // The test expects the resources beside the executable, as the program carries them. The board
  // needs this font pack, so without it the test is skipped and not failed.
  const fs::path pack =
      fs::path(BRELVO_CLI_PATH).parent_path() / "resources" / "fonts-characters.kvtpack";
  if (!fs::exists(pack)) GTEST_SKIP() << "the font pack was not built";
  std::ifstream catalog_file(fs::path(BRELVO_SOURCE_DIR) / "src/timetable/timetable_catalog.json");
  auto catalog = nlohmann::json::parse(catalog_file);
  // Build and export share the connection, project and job. An export without a matching build
  // gets the message about a changed design, as the timetable test further up shows. The export
  // sends no settings, since it works on the board that was built.
  const nlohmann::json common = {
      {"connection", {{"url", "http://127.0.0.1:4318"}, {"token", std::string(32, 't')}}},
      {"projectId", "6f1c2a4e-8a55-4c1d-9d0e-3a1b2c3d4e5f"},
      {"jobId", "00000001-0000-4000-8000-000000000000"}};
  nlohmann::json build = common;
  build["request"] = {{"settings", catalog["defaults"]}};
  const fs::path preview = temp() / "board.kvtt";
  const fs::path bytes = temp() / "board.json";
  const fs::path input = temp() / "session.txt";
  {
    std::ofstream lines(input);
    lines << nlohmann::json{{"call", "build_local_timetable"},
                            {"args", build},
                            {"out", preview.string()}}
                 .dump()
          << "\n";
    lines << nlohmann::json{{"call", "export_local_timetable"},
                            {"args", common},
                            {"out", bytes.string()}}
                 .dump()
          << "\n";
  }
  CliRun r = run({"session"}, nullptr, &input);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out, "{\"ok\":null}\n{\"ok\":null}\n") << r.err;

  const std::string container = slurp(preview);
  ASSERT_GT(container.size(), 8u);
  ASSERT_EQ(container.compare(0, 4, "KVTT"), 0);
  // The same layout as the maker container under other letters: four letters, the header length
  // with the lowest byte first, then the JSON. The casts to unsigned char keep bytes from 0x80 up
  // from becoming negative.
  const std::uint32_t length = static_cast<unsigned char>(container[4]) |
                               static_cast<unsigned char>(container[5]) << 8 |
                               static_cast<unsigned char>(container[6]) << 16 |
                               static_cast<unsigned char>(container[7]) << 24;
  auto header = nlohmann::json::parse(container.substr(8, length));
  EXPECT_EQ(header["measurements"]["rong"], 252);
  EXPECT_EQ(header["measurements"]["cao"], 210);
  EXPECT_GE(header["parts"].size(), 5u);
  EXPECT_EQ(header["parts"][0]["name"], "Nền bảng");

  auto list = nlohmann::json::parse(slurp(bytes));
  ASSERT_TRUE(list.is_array());
  std::string file;
  // The timetable export is an array of byte values, so the file is put together before it can be
  // read. The letters PK open a ZIP archive, which is what a 3MF is.
  for (const auto& b : list) file.push_back(static_cast<char>(b.get<int>()));
  ASSERT_EQ(file.compare(0, 2, "PK"), 0);
#if BRELVO_HAVE_LIB3MF
  using namespace NMR;
  const fs::path project = temp() / "board.3mf";
  std::ofstream(project, std::ios::binary) << file;
  // Bambu Studio loads every part of the board as a part of its object,
  // closed.
  if (access("/usr/bin/node", X_OK) == 0) {
    // This check is an extra where node is installed. Without it the test goes on with lib3mf
    // instead of being skipped, as the rest does not need the script.
    nlohmann::json loaded = slicer_loads(project, "bambu");
    ASSERT_TRUE(loaded.is_object());
    // The parts are counted over the objects of the project, so a part that the slicer dropped
    // shows up in the total even if the remaining ones are closed.
    std::size_t parts = 0;
    for (const auto& object : loaded["objects"]) {
      for (const auto& part : object["parts"]) {
        EXPECT_EQ(part["closed"], true) << part["name"];
        ++parts;
      }
    }
    EXPECT_EQ(parts, header["parts"].size());
  }
  PLib3MFModel* model = nullptr;
  ASSERT_EQ(lib3mf_createmodel(&model), 0);
  PLib3MFModelReader* reader = nullptr;
  ASSERT_EQ(lib3mf_model_queryreader(model, "3mf", &reader), 0);
  ASSERT_EQ(lib3mf_reader_readfromfileutf8(reader, project.c_str()), 0);
  // One closed mesh per part, every part's colour among the base
  // materials.
  PLib3MFModelResourceIterator* meshes = nullptr;
  ASSERT_EQ(lib3mf_model_getmeshobjects(model, &meshes), 0);
  std::size_t count = 0;
  BOOL more = false;
  while (lib3mf_resourceiterator_movenext(meshes, &more) == 0 && more) {
    PLib3MFModelResource* mesh = nullptr;
    lib3mf_resourceiterator_getcurrent(meshes, &mesh);
    BOOL closed = false;
    // The library reports whether the edges of the mesh are shared by pairs of triangles with
    // matching direction, which is what a closed solid needs. The count in the message is the
    // position of the failing mesh.
    lib3mf_meshobject_ismanifoldandoriented(mesh, &closed);
    EXPECT_TRUE(closed) << count;
    lib3mf_release(mesh);
    ++count;
  }
  lib3mf_release(meshes);
  // Taken before the model is released, because base_colours reads from it. The number has to
  // equal that of the parts, so the file carries a base material for each part, even where two
  // parts have the same colour.
  const std::size_t colours = base_colours(model).size();
  lib3mf_release(reader);
  lib3mf_release(model);
  EXPECT_EQ(count, header["parts"].size());
  EXPECT_EQ(colours, header["parts"].size());
#endif
}
