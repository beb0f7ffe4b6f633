// The application's own timetable geometry program and the Manifold
// WebAssembly module it is sent with every build.
#include <cstdint>
#include <memory>
#include <span>

#include "native_timetable/timetable_state.h"

#if BRELVO_HAS_TIMETABLE_PROGRAM
#include "geometry_programs/timetable_program.h"

namespace brelvo::timetable_assets {
std::span<const std::uint8_t> manifold_wasm();
}
#endif

namespace brelvo {

std::shared_ptr<const TimetableProgram> default_timetable_program() {
  auto program = std::make_shared<TimetableProgram>();
#if BRELVO_HAS_TIMETABLE_PROGRAM
  program->program_gzip = [] { return geometry_programs::timetable_program(); };
  program->manifold_wasm = [] { return timetable_assets::manifold_wasm(); };
#endif
  return program;
}

}  // namespace brelvo
