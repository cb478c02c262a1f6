// The flags and counters shared by the host and both sides of the engine.
#include "zip/engine.h"

namespace kx::zip {

std::atomic<bool> UnzipAbortFlag{false};
std::atomic<bool> ZipAbortFlag{false};
bool UnzipProgressEnabled = false;
uint64_t UnzipProgressCount = 0;
bool ZipProgressEnabled = false;
uint64_t ZipBytesTotal = 0;
uint64_t ZipBytesDone = 0;
uint64_t ZipAddedBytes = 0;
bool ShortNamesFlag = false;
bool PrintWriteFailed = false;
uint64_t CurrentEntrySize = 0;
uint64_t UnzipSkippedEntries = 0;
std::string TestDisplayName;
int64_t ArchivePreambleLength = 0;

}  // namespace kx::zip
