// What the updater tests share: a throw-away folder, throw-away minisign
// keys, a test certificate authority made with openssl, and a local HTTPS
// server (https_server.py) on 127.0.0.1 that serves the folder with a
// certificate of that authority.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brelvo::updater::testing {

namespace fs = std::filesystem;

// Returns the raw status of std::system, not the exit code: 0 means success, and exit code 1
// arrives as 256 on Linux.
inline int run_shell(const std::string& command) {
  return std::system(("set -e; " + command + " >/dev/null 2>&1").c_str());
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Collects the output of the base64 tool until end of file. With -w0 the tool does not wrap lines,
// so the result is one unbroken line.
inline std::string base64_of_file(const fs::path& path) {
  FILE* pipe = ::popen(("base64 -w0 " + path.string()).c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Single quotes keep spaces and dollar signs literal in the shell. The path must not contain a
// single quote itself, as that would end the quoting early.
inline std::string quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

// A key pair in `folder`: "<name>.pub" and "<name>.key" (no password).
inline void make_key_pair(const fs::path& folder, const std::string& name) {
  // With -W the secret key has no password, so minisign does not stop to ask for one; -f lets a
  // repeated call replace an existing pair.
  run_shell("minisign -G -W -f -p " + quote(folder / (name + ".pub")) + " -s " +
            quote(folder / (name + ".key")));
}

// Signs `file` into "<file>.minisig" with the given trusted comment.
inline void sign_file(const fs::path& file, const fs::path& secret_key,
                      const std::string& trusted_comment, bool legacy = false) {
  run_shell(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quote(secret_key) +
            " -m " + quote(file) + " -x " + quote(file.string() + ".minisig") + " -t '" +
            trusted_comment + "'");
}

// A certificate authority "<name>-ca.pem" and a server certificate for
// `san` ("IP:127.0.0.1", "DNS:wrong.example") signed by it.
inline void make_certificates(const fs::path& folder, const std::string& name,
                              const std::string& san) {
  std::string ca_key = quote(folder / (name + "-ca.key"));
  std::string ca = quote(folder / (name + "-ca.pem"));
  std::string key = quote(folder / (name + "-server.key"));
  std::string csr = quote(folder / (name + "-server.csr"));
  std::string cert = quote(folder / (name + "-server.pem"));
  std::string ext = quote(folder / (name + ".ext"));
  // The signing step below takes the subject alternative name from this file, not from the
  // request, so the file has to exist before that step runs.
  write_text(folder / (name + ".ext"), "subjectAltName=" + san + "\n");
  // The order matters: the last command signs the request with the authority's key, so both must
  // be on disk by then. -nodes leaves the keys unencrypted, which avoids a passphrase prompt.
  run_shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
            ca_key + " -out " + ca + " -days 2 -subj '/CN=Brelvo test CA " + name + "'");
  run_shell("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
            " -out " + csr + " -subj '/CN=brelvo test server'");
  run_shell("openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + ca_key +
            " -CAcreateserial -out " + cert + " -days 2 -extfile " + ext);
}

class HttpsServer {
 public:
  // Blocks until the script prints its port as the first line of its standard output. If the pipe,
  // the fork or the start of python3 fails, port() stays 0.
  HttpsServer(const fs::path& folder, const fs::path& cert, const fs::path& key) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::string script = std::string(BRELVO_SOURCE_DIR) + "/tests/updater/https_server.py";
      ::execlp("python3", "python3", script.c_str(), folder.c_str(), cert.c_str(), key.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so a child that exits without printing gives end of
    // file here instead of an endless wait.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = line.empty() ? 0 : std::atoi(line.c_str());
  }
  ~HttpsServer() {
    // The guard matters because kill with -1 would signal every process the user may signal.
    // Waiting afterwards reaps the child, so the server is gone when the destructor returns.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would hold the same process id and signal it a second time, when the id may already
  // belong to another process.
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brelvo::updater::testing
