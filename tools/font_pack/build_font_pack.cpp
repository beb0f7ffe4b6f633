// Writes the "fonts-characters" font pack ("KVTFONT1") at build time from
// the member list and the TTF files that scripts/setup fetched:
//   build_font_pack <list.tsv> <fonts folder> <output pack>
// Each line of the list is: member name, package, version, style, SHA-256.
// A listed font that is missing, or whose digest differs, fails the build
// and leaves no pack behind.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxPackBytes = 67'108'864;
constexpr std::size_t kMaxTableBytes = 65'536;
constexpr std::size_t kMaxEntries = 200;

struct Member {
  std::string name;
  std::string sha256;
  std::string bytes;
};

std::string hex_sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

int fail(const std::string& text) {
  std::cerr << "build_font_pack: " << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: build_font_pack <list.tsv> <fonts folder> <output pack>");
  std::ifstream list(argv[1]);
  if (!list) return fail(std::string("cannot read ") + argv[1]);
  const fs::path folder = argv[2];
  const fs::path output = argv[3];

  std::vector<Member> members;
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = split_tabs(line);
    if (fields.size() != 5) return fail("bad list line: " + line);
    Member member{fields[0], fields[4], {}};
    // The same words the program answers for a member it cannot find.
    if (!read_file(folder / member.name, member.bytes)) {
      return fail("Không tìm thấy font " + member.name +
                  " trong gói tài nguyên. (run scripts/setup to fetch it)");
    }
    if (hex_sha256(member.bytes) != member.sha256) {
      return fail(member.name + " does not match its listed SHA-256");
    }
    members.push_back(std::move(member));
  }
  if (members.empty() || members.size() > kMaxEntries) return fail("the list needs 1..200 fonts");

  nlohmann::json table = nlohmann::json::array();
  std::uint64_t offset = 0;
  for (const Member& member : members) {
    table.push_back({{"name", member.name}, {"offset", offset}, {"length", member.bytes.size()}});
    offset += member.bytes.size();
  }
  const std::string table_text = table.dump();
  if (table_text.size() > kMaxTableBytes) return fail("the member table is too long");
  if (12 + table_text.size() + offset > kMaxPackBytes) return fail("the pack exceeds 64 MiB");

  std::string pack = "KVTFONT1";
  const auto length = static_cast<std::uint32_t>(table_text.size());
  for (int shift = 0; shift < 32; shift += 8) pack += static_cast<char>((length >> shift) & 0xFF);
  pack += table_text;
  for (const Member& member : members) pack += member.bytes;

  // Written beside the target and renamed, so a broken run leaves no pack.
  fs::create_directories(output.parent_path());
  const fs::path partial = output.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(pack.data(), static_cast<std::streamsize>(pack.size()));
    if (!out) return fail("cannot write " + partial.string());
  }
  std::error_code error;
  fs::rename(partial, output, error);
  if (error) return fail("cannot write " + output.string());
  return 0;
}
