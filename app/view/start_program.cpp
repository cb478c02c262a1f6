#include "app/view/start_program.h"

#include "app/shell/app_title.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"

namespace kx::app {

namespace pf = kx::platform;

std::string QuotedParameter(const std::string& file) {
    if (file.find(' ') != std::string::npos && (file.empty() || file[0] != '"')) return "\"" + file + "\"";
    return file;
}

std::string ProbableCause(int r) {
    switch (r) {
    case 0:
    case 8: return "Probable cause: The operating system was out of memory or resources to complete the operation.";
    case 2: return "Probable cause: Some required executable files, dynamic-link library, or other components were not found.";
    case 3: return "Probable cause: A required path for the application to run was not found.";
    case 5: return "Probable cause: The operating system denied access to the application program.";
    case 11: return "Probable cause: The application program does not have correct format. (Not a Windows program?)";
    case 26: return "Probable cause: A sharing violation occurred.";
    case 27:
    case 31: return "Probable cause: The application program associated with a specified file extension was not found.";
    case 28:
    case 29:
    case 30: return "Probable cause: The system was too busy to complete the operation.";
    case 32: return "Probable cause: A required dynamic-link library was not found.";
    default: return "I do not understand what this message means.";
    }
}

std::string StartProgramFailureText(int shellResult) {
    return std::string(kAppTitle) +
           " has received an error message from the system while trying to start another application program. " +
           ProbableCause(shellResult);
}

int StartProgram(const std::string& file, const std::string& folder, const std::string& program, int mode,
                 bool ownerless, const ShellOpener& open) {
    const ShellOpener& shell = open ? open : ShellOpener(pf::ShellOpen);
    int result;
    if (mode == kStartWithProgram) {
        result = shell("open", program, QuotedParameter(file), folder);
    } else if (mode == kStartAsProgram) {
        result = shell("open", file, "", folder);
    } else {
        result = shell("view", file, "", folder);
        if ((result == 27 || result == 31) && !program.empty())
            result = shell("open", program, QuotedParameter(file), folder);
    }
    if (result > 32) return result;
    pf::Prompt p;
    p.text = StartProgramFailureText(result);
    p.title = kAppTitle;
    p.icon = pf::PromptIcon::Error;
    p.task_modal = ownerless;
    pf::CurrentPrompter().Ask(p);
    return result;
}

}  // namespace kx::app
