// A ZIP package of named members, each deflated at zlib's level 6, the
// level the page's packer uses, with sizes and CRC in the headers (no data
// descriptors), in the order given. A member of megabytes is cut into
// slices that several threads deflate at once, each slice primed with the
// 32 KiB before it: the member stays one deflate stream, within a fraction
// of a percent of the single-thread size, in about a third of the time on
// three cores. A cancel is seen between slices; `cancelled` is then the
// failure text, `failure` that of a deflate that failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/zip_files.h"

namespace brelvo::storage {

inline constexpr std::size_t kDeflateSliceBytes = 1 << 20;

// The raw deflate stream of `data`, slice by slice.
Expected<std::string> deflate_in_slices(std::string_view data, const CancelFlag& cancel,
                                        std::string_view failure, std::string_view cancelled);

Expected<std::string> deflated_zip(const std::vector<ZipMember>& members, const CancelFlag& cancel,
                                   std::string_view failure, std::string_view cancelled);

}  // namespace brelvo::storage
