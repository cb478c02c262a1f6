// RunZip: the writer's stages, one after the other, each on what the one
// before it left in the run.
#include "zip/writer.h"

#include <new>
#include <stdexcept>

#include "zip/entry_crypto.h"
#include "zip/writer_state.h"

namespace kx::zip {
namespace {

int RunStages(WriterRun& run) {
    const WriterSettings& s = run.settings;
    if (int rc = ParseOptions(run)) return rc;
    if (int rc = ReadOldArchive(run)) return rc;
    if (int rc = SelectEntries(run)) return rc;
    if (!AnyToChange(run) && run.new_files.empty() && !run.archive_exists) {
        // Update and freshen of a missing archive have nothing to do.
        if (s.action == WriterAction::kUpdate || s.action == WriterAction::kFreshen) return 0;
        return run.Error(kZipMissing, run.archive);
    }
    if (int rc = WriteArchive(run)) return rc;
    if (int rc = ReplaceArchive(run)) return rc;
    if (s.latest_time) SetLatestTime(run);
    if (s.move) MoveFiles(run);
    return 0;
}

}  // namespace

ZipError RunZip(ZipOptions* o) {
    o->result = 0;
    o->warnings = 0;
    WriterRun run(*o);
    // No exception leaves the engine: running out of memory is code 4, and
    // the error handler removes the temporary file either way.
    try {
        RunStages(run);
    } catch (const std::bad_alloc&) {
        run.Error(kZipNoMemory, "was processing list of files");
    } catch (const std::exception& e) {
        run.Error(kZipLogic, e.what());
    }
    WipeSecret(run.settings.password);
    o->result = run.result;
    return run.result;
}

}  // namespace kx::zip
