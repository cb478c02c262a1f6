// Buffered output to the archive being written: a temporary file, or the
// old archive itself when it grows in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zip/deflate.h"

namespace kx::zip {

// Encrypts an entry's data on its way out (Write only, never WriteAt).
class OutputCipher {
public:
    virtual ~OutputCipher() = default;
    virtual void Encrypt(uint8_t* data, size_t length) = 0;
};

// Rewrites of earlier bytes serve the local headers, whose sizes are known
// only after their data. Positions are those of the archive being written.
class ArchiveOutput : public DeflateOutput {
public:
    ArchiveOutput() : buf_(new uint8_t[kBufferSize]) {}
    ~ArchiveOutput() override;
    void Attach(int fd, uint64_t start) { fd_ = fd; pos_ = start; written_back_ = start; }
    int fd() const { return fd_; }
    uint64_t position() const { return pos_ + used_; }
    bool Write(const uint8_t* data, size_t size) override;
    bool CanSeek() const override { return true; }
    // Bytes written from now on pass `cipher` (null: none).
    void EncryptWith(OutputCipher* cipher) { cipher_ = cipher; }
    bool Flush();
    bool WriteAt(uint64_t at, const uint8_t* data, size_t size);
    bool Close();    // flushes, syncs to disk and closes
    void Discard();  // closes without writing what is still buffered
    bool failed() const { return failed_; }
    // The system's reason for the first failed write ("" when there was none).
    const std::string& failure() const { return failure_; }
private:
    void Fail();
    static constexpr size_t kBufferSize = 16384;
    // Written data is handed to the disk in steps of this size while the
    // run goes on, so the closing sync has little left to wait for.
    static constexpr uint64_t kWriteBackStep = 8u << 20;
    int fd_ = -1;
    uint64_t pos_ = 0;  // file position of buf_[0]
    uint64_t written_back_ = 0;  // file position up to which write-back was started
    size_t used_ = 0;
    bool failed_ = false;
    std::string failure_;
    std::unique_ptr<uint8_t[]> buf_;
    OutputCipher* cipher_ = nullptr;
};

}  // namespace kx::zip
