// Stored state of the desktop side: every file goes through the atomic
// writer (atomic_writer.h); files saved from the front end pass the export
// guards (export_files.h); projects are validated (validation.h), written
// and journalled with recovery (journal.h) and recorded in the
// recent-project index (recent_index.h).
#pragma once

#include "storage/atomic_writer.h"
#include "storage/export_files.h"
#include "storage/journal.h"
#include "storage/recent_index.h"
#include "storage/validation.h"
