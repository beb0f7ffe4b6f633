#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../storage/temp_folder.h"
#include "resources/resource_cache.h"

namespace brelvo::resources {
namespace {

using testing::TempFolder;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

const std::vector<std::uint8_t> kPack = bytes_of("KVTPACK\x01 some opaque resource bytes");
const std::string kHash = sha256_hex(kPack);

CommandError bad_hash_form() {
  return command_error("INVALID_INPUT", "Mã tài nguyên không hợp lệ");
}
CommandError refused_body() {
  return command_error("INVALID_INPUT", "Tài nguyên sai hash hoặc vượt giới hạn");
}
CommandError invalid_entry() {
  return command_error("INVALID_INPUT", "Cache tài nguyên không hợp lệ");
}
CommandError wrong_hash() {
  return command_error("INVALID_INPUT", "Cache tài nguyên sai hash");
}

std::filesystem::path pack_file(const TempFolder& data, const std::string& hash) {
  return data.path() / "resources" / (hash + ".kvtpack");
}

TEST(ResourceCache, Sha256HexIsLowerCase) {
  EXPECT_EQ(sha256_hex(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ResourceCache, WriteThenReadByHash) {
  TempFolder data;
  ASSERT_TRUE(write_resource_pack(data.path(), kHash, kPack));
  auto read = read_resource_pack(data.path(), kHash);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, kPack);

  // The same pack again leaves one file with the same bytes.
  ASSERT_TRUE(write_resource_pack(data.path(), kHash, kPack));
  EXPECT_EQ(testing::folder_names(data.path() / "resources"),
            std::vector<std::string>{kHash + ".kvtpack"});
  EXPECT_EQ(testing::read_all(pack_file(data, kHash)), std::string(kPack.begin(), kPack.end()));
}

TEST(ResourceCache, NeverWrittenHashReadsAsNothing) {
  TempFolder data;
  auto read = read_resource_pack(data.path(), kHash);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
}

TEST(ResourceCache, HashOfTheWrongFormIsRefusedByBoth) {
  TempFolder data;
  std::string upper = kHash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string bad[] = {kHash.substr(1),
                             kHash + "0",
                             upper,
                             "",
                             kHash.substr(0, 63) + "g",
                             "../../../../../../../../etc/passwd" + std::string(30, 'a')};
  for (const auto& hash : bad) {
    auto read = read_resource_pack(data.path(), hash);
    ASSERT_FALSE(read) << hash;
    EXPECT_EQ(read.error(), bad_hash_form());
    auto write = write_resource_pack(data.path(), hash, kPack);
    ASSERT_FALSE(write) << hash;
    EXPECT_EQ(write.error(), bad_hash_form());
  }
  EXPECT_FALSE(std::filesystem::exists(data.path() / "resources"));
}

TEST(ResourceCache, EmptyWrongOrOversizedBodyIsRefusedAndNothingWritten) {
  TempFolder data;
  std::vector<std::uint8_t> empty;
  std::vector<std::uint8_t> over(kMaxPackBytes + 1, 0x5A);
  const std::pair<std::string, const std::vector<std::uint8_t>*> cases[] = {
      {sha256_hex(empty), &empty},
      {sha256_hex(bytes_of("other bytes")), &kPack},
      {sha256_hex(over), &over},
  };
  for (const auto& [hash, body] : cases) {
    auto write = write_resource_pack(data.path(), hash, *body);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), refused_body());
  }
  EXPECT_FALSE(std::filesystem::exists(data.path() / "resources"));
}

TEST(ResourceCache, PackOfExactly64MiBIsStoredAndRead) {
  TempFolder data;
  std::vector<std::uint8_t> full(kMaxPackBytes, 0xA5);
  std::string hash = sha256_hex(full);
  ASSERT_TRUE(write_resource_pack(data.path(), hash, full));
  auto read = read_resource_pack(data.path(), hash);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->size(), kMaxPackBytes);
}

TEST(ResourceCache, FileChangedOnDiskFailsWithWrongHashAndStays) {
  TempFolder data;
  ASSERT_TRUE(write_resource_pack(data.path(), kHash, kPack));
  testing::write_plain(pack_file(data, kHash), "tampered");
  auto read = read_resource_pack(data.path(), kHash);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), wrong_hash());
  EXPECT_TRUE(std::filesystem::exists(pack_file(data, kHash)));
}

TEST(ResourceCache, WhatIsNoSoundRegularFileIsRefusedOnReading) {
  TempFolder data;
  const auto folder = data.path() / "resources";
  std::filesystem::create_directories(folder);

  std::filesystem::create_directory(pack_file(data, kHash));
  auto directory = read_resource_pack(data.path(), kHash);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), invalid_entry());
  std::filesystem::remove(pack_file(data, kHash));

  ASSERT_EQ(::mkfifo(pack_file(data, kHash).c_str(), 0600), 0);
  auto fifo = read_resource_pack(data.path(), kHash);  // must not block
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), invalid_entry());
  std::filesystem::remove(pack_file(data, kHash));

  testing::write_plain(pack_file(data, kHash), "");
  auto empty = read_resource_pack(data.path(), kHash);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), invalid_entry());
}

TEST(ResourceCache, PlantedSymbolicLinkIsNotFollowed) {
  TempFolder data;
  std::filesystem::create_directories(data.path() / "resources");
  // A link to a file whose bytes do hash to the name: following it would
  // hand out a file outside the cache.
  const auto outside = data.path() / "outside.bin";
  testing::write_plain(outside, std::string(kPack.begin(), kPack.end()));
  std::filesystem::create_symlink(outside, pack_file(data, kHash));
  auto read = read_resource_pack(data.path(), kHash);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), invalid_entry());

  // Writing replaces the link itself; the file it pointed at is untouched.
  testing::write_plain(outside, "outside content");
  ASSERT_TRUE(write_resource_pack(data.path(), kHash, kPack));
  EXPECT_FALSE(std::filesystem::is_symlink(pack_file(data, kHash)));
  EXPECT_EQ(testing::read_all(outside), "outside content");
  EXPECT_TRUE(read_resource_pack(data.path(), kHash));
}

TEST(ResourceCache, FolderThatCannotBeCreatedFailsTheWrite) {
  TempFolder data;
  testing::write_plain(data.path() / "resources", "a file in the way");
  auto write = write_resource_pack(data.path(), kHash, kPack);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), command_error("WRITE_FAILED", "Không tạo được cache tài nguyên"));
  auto read = read_resource_pack(data.path(), kHash);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), command_error("READ_FAILED", "Không đọc được cache tài nguyên"));
}

}  // namespace
}  // namespace brelvo::resources
