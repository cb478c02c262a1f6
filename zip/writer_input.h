// The bytes of one file as the writer stores them: read in the chunks the
// deflater asks for, each LF made CR LF when line-end conversion is on, with
// the CRC and count of what is stored. The writer (writer_output.cpp) and
// its workers (writer_pool.cpp) both read files through this one class, so
// the deflater sees the same chunks either way and writes the same bytes.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/engine.h"

namespace kx::zip {

class EntryInput : public DeflateInput {
public:
    explicit EntryInput(bool line_ends) : line_ends_(line_ends) {}

    int Read(uint8_t* buf, size_t size, size_t& got) override {
        got = 0;
        if (ZipAbortFlag.load()) return kZipInterrupted;
        if (size == 0) return 0;
        if (pending_lf_) {
            // The LF of a CR LF that did not fit the last call's space.
            pending_lf_ = false;
            buf[0] = '\n';
            got = 1;
            crc = Crc32(crc, buf, 1);
            ++count;
            return 0;
        }
        size_t want = line_ends_ ? std::max<size_t>(1, size / 2) : size;
        uint8_t* into = line_ends_ ? buf + (size - want) : buf;
        size_t raw = 0;
        if (int rc = ReadRaw(into, want, raw)) return rc;
        if (raw == 0) return 0;
        if (line_ends_) {
            // The block was read into the upper half, so the expansion
            // never overtakes what is still to be read.
            size_t w = 0;
            for (size_t i = 0; i < raw; ++i) {
                if (into[i] == '\n') {
                    buf[w++] = '\r';
                    if (w == size) {  // only when one byte of space was asked for
                        pending_lf_ = true;
                        break;
                    }
                }
                buf[w++] = into[i];
            }
            got = w;
        } else {
            got = raw;
        }
        crc = Crc32(crc, buf, got);
        count += got;
        raw_total += raw;
        AfterRead(raw);
        return 0;
    }

    uint32_t crc = 0;
    uint64_t count = 0;      // bytes stored
    uint64_t raw_total = 0;  // bytes read

protected:
    // Up to `want` bytes of the file into `into`; 0 with `got` = 0 at its end.
    virtual int ReadRaw(uint8_t* into, size_t want, size_t& got) = 0;
    virtual void AfterRead(size_t raw) {}

private:
    bool line_ends_;
    bool pending_lf_ = false;
};

// Reads `in` into `data` to its end, or until more than `raw_limit` bytes
// of the file are read (a file that grew); returns the input's stop code.
inline int ReadWhole(EntryInput& in, uint64_t raw_limit, std::string& data) {
    uint8_t block[65536];
    while (in.raw_total <= raw_limit) {
        size_t got = 0;
        if (int rc = in.Read(block, sizeof block, got)) return rc;
        if (got == 0) break;
        data.append(reinterpret_cast<const char*>(block), got);
    }
    return 0;
}

}  // namespace kx::zip
