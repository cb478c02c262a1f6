// Mails the server sends (the confirmation numbers): through a configured
// mail command, which reads the whole message, headers included, on its
// standard input (for example "/usr/sbin/sendmail -t -i"); or, without one,
// as files in an outbox folder for an operator or a test to pick up.
#pragma once
#include <string>

namespace kx::idserver {

struct Mail {
    std::string to, subject, body;
};

// The message text: To and Subject headers, a blank line, the body, CR LF line ends.
std::string MailText(const Mail& mail);

class Mailer {
public:
    // `command` is split into arguments at blanks (double quotes group them)
    // and run without a shell; empty means the outbox folder.
    Mailer(std::string command, std::string outbox) : command_(std::move(command)), outbox_(std::move(outbox)) {}
    // False with the reason when the mail could not be handed over.
    bool Send(const Mail& mail, std::string* error) const;

private:
    bool RunCommand(const std::string& text, std::string* error) const;
    bool WriteOutbox(const Mail& mail, const std::string& text, std::string* error) const;
    std::string command_, outbox_;
};

}  // namespace kx::idserver
