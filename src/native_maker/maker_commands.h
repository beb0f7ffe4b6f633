// Maker build service commands: build_local_maker (answers the "KVTM"
// container as raw bytes; with "imageFrom" a request without its picture
// text builds on the picture an earlier build of the project sent; with
// "knownParts", the job id of the build the page shows, a part repeating
// one of that build's is answered by its place there),
// export_local_maker (the file's raw bytes; with "keepMesh" a 3MF keeps
// its model here and answers stand-in meshes, for save_local_maker_3mf in
// desktop/maker_3mf_save.h) and release_local_maker (null). Each reads its
// arguments in order, checks the ids, derives the project's owner key and,
// for a build or an export, claims the maker job slot, then does its work
// on the blocking pool. cancel_local_maker answers at once (maker_state.h
// holds its operation). register_maker_commands adds MakerState and the
// four commands; desktop/command_modules.cpp calls it once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers MakerState and the maker commands, cancel_local_maker among them.
void register_maker_commands(CommandRegistry& registry);

}  // namespace brelvo
