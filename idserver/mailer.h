// Mails the server sends (confirmation numbers, address links): through a
// configured mail command, which reads the whole message, headers included,
// on its standard input (for example "/usr/sbin/sendmail -t -i"), within a
// time limit; or, without one, as files in an outbox folder for an operator
// or a test to pick up.
#pragma once
#include <cstdint>
#include <string>

namespace kx::idserver {

struct Mail {
    std::string from, to, subject, body;
};

// The message text: From, To, Subject, Date, Message-ID, MIME-Version and
// Content-Type headers, a blank line, the body; CR LF line ends. `now` is
// the Date (seconds since 1970); `unique` makes the Message-ID.
std::string MailText(const Mail& mail, int64_t now, const std::string& unique);

class Mailer {
public:
    // `command` is split into arguments at blanks (double quotes group them)
    // and run without a shell; empty means the outbox folder. A command
    // still running after `timeLimit` seconds is killed, with its children.
    Mailer(std::string command, std::string outbox, int timeLimit)
        : command_(std::move(command)), outbox_(std::move(outbox)), timeLimit_(timeLimit) {}
    // False with the reason when the message could not be handed over.
    bool Send(const std::string& message, std::string* error) const;

private:
    bool RunCommand(const std::string& text, std::string* error) const;
    bool WriteOutbox(const std::string& text, std::string* error) const;
    std::string command_, outbox_;
    int timeLimit_;
};

}  // namespace kx::idserver
