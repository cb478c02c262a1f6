// The server's log: one JSON object a line on standard error, for access
// lines and events alike (time first, then the fields in the order given).
// Values are what the caller passes; nothing secret is ever passed (no
// request bodies, confirmation numbers, tokens or contact addresses).
#pragma once
#include <cstdint>
#include <string>

namespace kx::idserver {

class LogLine {
public:
    explicit LogLine(const char* event);
    ~LogLine();  // writes the line
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    LogLine& Text(const char* key, const std::string& value);
    LogLine& Number(const char* key, int64_t value);
    LogLine& Real(const char* key, double value);

private:
    std::string line_;
};

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace kx::idserver
