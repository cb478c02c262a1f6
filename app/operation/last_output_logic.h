// The engine messages of the latest operation, as View Last Output shows
// them, and the reading of a message's first word that drives the status
// line and the operation's counters.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::app {

// Line ends made CR LF: a lone "\n" or "\r" becomes "\r\n"; a "\r" between
// two "\n" is dropped (so "\n\r\n" is two line ends, not three).
std::string ToCrLf(std::string_view text);

class LastOutputText {
public:
    static constexpr size_t kLimit = 32000;    // beyond this only the tail is kept
    static constexpr size_t kCutFrom = 10000;  // the cut ends at the first line end from here

    void Clear() { text_.clear(); count_ = 0; }
    void Append(std::string_view message);
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    int count() const { return count_; }  // messages since the last Clear

private:
    std::string text_;
    int count_ = 0;
};

enum class MessageKind { Other, Extracted, Tested, Added, Deleted };

struct MessageWord {
    MessageKind kind = MessageKind::Other;
    std::string_view name;  // the entry name to show in the status bar, within the message read
};

// Reading side: "extract", "unreduc", "unshrink", "inflat", "explod", "expand" -> Extracted; "testing" -> Tested.
MessageWord ReadUnzipMessage(std::string_view text);
// Writer side: "adding", "updating", "copying" -> Added; "deleting" -> Deleted.
MessageWord ReadZipMessage(std::string_view text);

}  // namespace kx::app
