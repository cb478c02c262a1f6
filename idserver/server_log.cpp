#include "idserver/server_log.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace kx::idserver {

std::string JsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    char b[8];
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Bytes outside ASCII are escaped one by one, so a line stays valid whatever a client sent.
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

constexpr size_t kBatchBytes = 64 * 1024;  // a batch this large is written at once

std::mutex outMutex;    // one writer of standard error at a time, so lines stay whole and in order
std::string pending;    // access lines not yet written, guarded by outMutex
bool buffering = false; // guarded by outMutex

void WriteOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void FlushPending() {
    std::lock_guard<std::mutex> lock(outMutex);
    if (!pending.empty()) WriteOut(pending);
    pending.clear();
}

}  // namespace

LogLine::LogLine(const char* event) : access_(std::strcmp(event, "request") == 0) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The date and time to the second change once a second: made once a second per thread.
    thread_local time_t second = -1;
    thread_local char stamp[32];
    if (ts.tv_sec != second) {
        struct tm gm;
        gmtime_r(&ts.tv_sec, &gm);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &gm);
        second = ts.tv_sec;
    }
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03dZ", static_cast<int>(ts.tv_nsec / 1000000));
    line_.reserve(256);
    line_.append("{\"time\":\"").append(stamp).append(ms).append("\",\"event\":").append(JsonString(event));
}

LogLine::~LogLine() {
    line_ += "}\n";
    std::lock_guard<std::mutex> lock(outMutex);
    if (access_ && buffering && pending.size() + line_.size() < kBatchBytes) {
        pending += line_;
        return;
    }
    // Other events go out at once, after the access lines before them.
    pending += line_;
    WriteOut(pending);
    pending.clear();
}

LogBuffer::LogBuffer(std::chrono::milliseconds interval) {
    {
        std::lock_guard<std::mutex> lock(outMutex);
        buffering = true;
        pending.reserve(kBatchBytes);
    }
    flusher_ = std::thread([this, interval] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, interval, [this] { return stop_; });
            FlushPending();
        }
    });
}

LogBuffer::~LogBuffer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    flusher_.join();
    std::lock_guard<std::mutex> lock(outMutex);
    buffering = false;
    if (!pending.empty()) WriteOut(pending);
    pending.clear();
}

LogLine& LogLine::Text(const char* key, const std::string& value) {
    line_.append(",\"").append(key).append("\":").append(JsonString(value));
    return *this;
}

LogLine& LogLine::Number(const char* key, int64_t value) {
    line_.append(",\"").append(key).append("\":").append(std::to_string(value));
    return *this;
}

LogLine& LogLine::Real(const char* key, double value) {
    char b[32];
    const auto end = std::to_chars(b, b + sizeof b, value, std::chars_format::fixed, 3).ptr;
    line_.append(",\"").append(key).append("\":").append(b, end);
    return *this;
}

}  // namespace kx::idserver
