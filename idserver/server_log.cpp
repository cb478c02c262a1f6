#include "idserver/server_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace kx::idserver {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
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

LogLine::LogLine(const char* event) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm gm;
    gmtime_r(&ts.tv_sec, &gm);
    char b[64];
    size_t n = std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &gm);
    std::snprintf(b + n, sizeof b - n, ".%03ldZ", ts.tv_nsec / 1000000);
    line_ = "{\"time\":\"" + std::string(b) + "\",\"event\":" + JsonString(event);
}

LogLine::~LogLine() {
    line_ += "}\n";
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line_.data(), 1, line_.size(), stderr);
}

LogLine& LogLine::Text(const char* key, const std::string& value) {
    line_ += ",\"" + std::string(key) + "\":" + JsonString(value);
    return *this;
}

LogLine& LogLine::Number(const char* key, int64_t value) {
    line_ += ",\"" + std::string(key) + "\":" + std::to_string(value);
    return *this;
}

LogLine& LogLine::Real(const char* key, double value) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", value);
    line_ += ",\"" + std::string(key) + "\":" + b;
    return *this;
}

}  // namespace kx::idserver
