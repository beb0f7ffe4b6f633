/*
 * Builds a ZIP in memory in two stages. First each content has its size and CRC taken and is
 * deflated in slices on several threads; then one pass lays out headers, data and directory.
 * Packing first means the compressed sizes are known before any header is written. The threads
 * share a slice counter and a failure flag, and each slice goes into its own slot, so joining the
 * slots in order restores the content's order.
 */
#include "storage/deflated_zip.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

namespace brelvo::storage {

namespace {

constexpr std::size_t kWindow = 32 * 1024;
constexpr std::size_t kMaxThreads = 8;

// The processors this process may run on: a process held to a few cores
// gains nothing from more threads.
std::size_t usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// One slice as part of the whole stream: primed with the window before
// it, ended on a byte boundary (a sync flush) unless it is the last.
bool deflate_slice(std::string_view data, std::size_t begin, std::size_t end, std::string& out) {
  z_stream stream{};
  // Negative window bits give a raw stream without zlib header or checksum, the form a ZIP member
  // needs; a header in each slice would also break the joined stream.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool fine = true;
  if (begin > 0) {
    // The reader has already decoded these bytes when it reaches this slice, so matches may point
    // into them. For the second slice `begin` is 1,048,576 and `from` is 1,015,808.
    const std::size_t from = begin > kWindow ? begin - kWindow : 0;
    fine = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(data.data() + from),
                                static_cast<uInt>(begin - from)) == Z_OK;
  }
  // Empty data has `begin` and `end` both 0, so its one slice counts as last and still writes the
  // closing block a deflate stream must end with.
  const bool last = end == data.size();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + begin));
  stream.avail_in = static_cast<uInt>(end - begin);
  out.resize(deflateBound(&stream, static_cast<uLong>(end - begin)) + 64);
  std::size_t written = 0;
  int status = Z_OK;
  while (fine) {
    // deflate cannot move on without output room, so a full buffer is doubled before the next
    // call; the bytes already written are kept.
    if (written == out.size()) out.resize(out.size() * 2);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    stream.avail_out = static_cast<uInt>(out.size() - written);
    status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    written = out.size() - stream.avail_out;
    if (status == Z_STREAM_ERROR) fine = false;
    // A sync flush is complete once it leaves room unused; a finish
    // once the stream says so.
    if (last ? status == Z_STREAM_END : stream.avail_out > 0 && stream.avail_in == 0) break;
  }
  deflateEnd(&stream);
  out.resize(written);
  return fine;
}

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

struct DosStamp {
  unsigned time = 0;
  unsigned day = 0;
};

// Local time in DOS form, seconds in steps of two: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 =
// 28079. Years count from 1980 and earlier ones are raised to it. Without a local time the day is
// still 1 and the month 1, since DOS dates have no zero for either.
DosStamp dos_stamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {0, (1 << 5) | 1};
  const int year = std::max(1980, local.tm_year + 1900);
  return {static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
          static_cast<unsigned>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

// `crc` and `size` describe the content before deflating, `data` is the raw stream after it.
// Entries stand at the same index as their member.
struct PackedMember {
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::string data;
};

// The fields a local header and a central directory entry share, from
// "version needed" to the name's length.
void put_shared_fields(std::string& out, const ZipMember& member, const PackedMember& packed,
                       DosStamp stamp) {
  put16(out, 20);      // version needed
  put16(out, 0x0800);  // names in UTF-8
  put16(out, 8);       // deflated
  put16(out, stamp.time);
  put16(out, stamp.day);
  put32(out, packed.crc);
  put32(out, static_cast<std::uint32_t>(packed.data.size()));
  put32(out, packed.size);
  put16(out, static_cast<unsigned>(member.first.size()));
}

std::string assemble(const std::vector<ZipMember>& members,
                     const std::vector<PackedMember>& packed) {
  const DosStamp stamp = dos_stamp_now();
  // The end record takes 22 bytes; each member takes 30 of local header, 46 of directory entry and
  // its name twice. A 5-byte name with 100 bytes of data gives 22 + 76 + 10 + 100 = 208.
  std::size_t total = 22;
  for (std::size_t i = 0; i < members.size(); ++i) {
    total += 76 + 2 * members[i].first.size() + packed[i].data.size();
  }
  std::string out;
  out.reserve(total);
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < members.size(); ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    put32(out, 0x04034b50);
    put_shared_fields(out, members[i], packed[i], stamp);
    put16(out, 0);  // no extra field
    out += members[i].first;
    out += packed[i].data;
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    put32(out, 0x02014b50);
    put16(out, 20);  // made by
    put_shared_fields(out, members[i], packed[i], stamp);
    for (int k = 0; k < 4; ++k) put16(out, 0);  // extra, comment, disk, internal attributes
    put32(out, 0);                              // external attributes
    put32(out, offsets[i]);
    out += members[i].first;
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(members.size()));
  put16(out, static_cast<unsigned>(members.size()));
  put32(out, directory_size);
  put32(out, directory);
  put16(out, 0);
  return out;
}

}  // namespace

Expected<std::string> deflate_in_slices(std::string_view data, const CancelFlag& cancel,
                                        std::string_view failure, std::string_view cancelled) {
  // Rounded up: 2.5 MiB gives 3 slices, the last one half full; empty data still gives 1.
  const std::size_t count =
      std::max<std::size_t>(1, (data.size() + kDeflateSliceBytes - 1) / kDeflateSliceBytes);
  std::vector<std::string> slices(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The atomic increment hands each index to one thread, so the slots need no lock. A failure or
    // cancel is noticed when a thread takes its next slice.
    for (std::size_t i = next++; i < count; i = next++) {
      if (failed.load() || cancel.is_cancelled()) return;
      const std::size_t begin = i * kDeflateSliceBytes;
      const std::size_t end = std::min(data.size(), begin + kDeflateSliceBytes);
      if (!deflate_slice(data, begin, end, slices[i])) failed = true;
    }
  };
  const std::size_t threads = std::min({count, usable_processors(), kMaxThreads});
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  // Must come before the slices are read or the function returns: the helpers hold references to
  // the locals here.
  for (std::thread& helper : helpers) helper.join();
  // Cancel is asked first, so it wins over a failure, and one that arrives after the last slice
  // still counts.
  if (cancel.is_cancelled()) return unexpected(std::string(cancelled));
  if (failed.load()) return unexpected(std::string(failure));
  std::size_t total = 0;
  for (const std::string& slice : slices) total += slice.size();
  std::string out;
  out.reserve(total);
  for (const std::string& slice : slices) out += slice;
  return out;
}

Expected<std::string> deflated_zip(const std::vector<ZipMember>& members, const CancelFlag& cancel,
                                   std::string_view failure, std::string_view cancelled) {
  // The count field has 16 bits and its all-ones value marks the 64-bit form of ZIP, which is not
  // written here, so 65,534 members is the most accepted.
  if (members.size() >= 0xffff) return unexpected(std::string(failure));
  std::vector<PackedMember> packed;
  for (const auto& [name, content] : members) {
    if (content.size() >= 0xffffffffu || name.size() >= 0xffff) {
      return unexpected(std::string(failure));
    }
    PackedMember entry;
    entry.size = static_cast<std::uint32_t>(content.size());
    entry.crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
    BRELVO_TRY(entry.data, deflate_in_slices(content, cancel, failure, cancelled));
    packed.push_back(std::move(entry));
  }
  return assemble(members, packed);
}

}  // namespace brelvo::storage
