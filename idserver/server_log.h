// The server's log: one JSON object a line on standard error, for access
// lines and events alike (time first, then the fields in the order given).
// Values are what the caller passes; nothing secret is ever passed (no
// request bodies, confirmation numbers, tokens or contact addresses).
// While a LogBuffer lives, access lines are gathered and written a batch at a
// time (on a short timer, when the batch is large, with any other event, and
// when the LogBuffer ends), so a busy server does not make a write per request.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kx::idserver {

class LogLine {
public:
    explicit LogLine(const char* event);  // "request" lines may wait in the LogBuffer
    ~LogLine();  // writes the line
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    LogLine& Text(const char* key, const std::string& value);
    LogLine& Number(const char* key, int64_t value);
    LogLine& Real(const char* key, double value);

private:
    std::string line_;
    bool access_;
};

class LogBuffer {
public:
    explicit LogBuffer(std::chrono::milliseconds interval);
    ~LogBuffer();  // writes what is left
    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread flusher_;
};

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace kx::idserver
