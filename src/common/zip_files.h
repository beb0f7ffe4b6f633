// A ZIP archive of named texts, in memory, written with libarchive: each
// member deflated, or stored when its reader unpacks and packs the archive
// again anyway. `failure` is the text of the error a failed write answers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"

namespace brelvo {

enum class ZipMethod { kDeflate, kStore };

using ZipMember = std::pair<std::string, std::string>;  // name, content

Expected<std::string> zip_files(const std::vector<ZipMember>& files, ZipMethod method,
                                std::string_view failure);

}  // namespace brelvo
