/*
 * Runs the built kestrix program as a separate process and checks its exit codes before a real
 * command starts: 0 for help, and 2 for both an unknown command and a missing one.
 */
#include <gtest/gtest.h>

#include "support/testsupport.h"

using kx::test::ProgramPath;
using kx::test::RunCommand;

TEST(CliDispatch, HelpListsCommandsAndSucceeds) {
    auto r = RunCommand({ProgramPath("kestrix").string(), "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("usage: kestrix COMMAND"), std::string::npos);
}

TEST(CliDispatch, UnknownCommandAndNoCommandAreUsageErrors) {
    auto unknown = RunCommand({ProgramPath("kestrix").string(), "no-such-command"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.output.find("unknown command 'no-such-command'"), std::string::npos);
    EXPECT_EQ(RunCommand({ProgramPath("kestrix").string()}).exit_code, 2);
}
