/*
 * Runs shell lines through the runner with fake pkexec programs and checks how each way of ending
 * is reported. The tests go through runLine, which builds a new runner for every call, so nothing
 * carries over from one line to the next. The result has two layers: an empty outer optional means
 * that the command could not be prepared at all, while a reply carries either the text of a
 * success or an error with a number and perhaps a message.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/PkexecAdministratorRunner.h"
#include "support/TempRoot.h"

namespace {

using platform::AdministratorCommand;
using platform::AdministratorReply;
using platform::PkexecAdministratorRunner;

const std::string fakes = ORVANTA_FAKES_DIR;

// The default limit of 1u << 20 is 1,048,576 bytes, well above the 300,000 the largest successful
// output here needs; only the size test passes a smaller one.
std::optional<AdministratorReply> runLine(const std::string& line, const std::string& pkexec = fakes + "/pkexec",
                                          std::size_t limit = 1u << 20) {
    PkexecAdministratorRunner runner(pkexec, limit);
    return runner.run(AdministratorCommand{"(not used here)", line});
}

TEST(PkexecAdministratorRunner, MapsEveryOutcome) {
    struct Case {
        std::string name;
        std::string line;
        std::string pkexec;
        std::optional<std::string> text;
        std::optional<std::int64_t> number;
        std::optional<std::string> message;
    };
    const std::string pass = fakes + "/pkexec";
    // pkexec itself ends with 126 for a dismissed dialog and 127 for a refused authorization, so a
    // command's own 126 or 127 has to come back as another number. With the passing fake `exit
    // 126` is expected as 125, while `exit 3` and `exit 4` keep their numbers.
    const std::vector<Case> cases = {
        {"output loses exactly one line feed", "printf 'a\\n\\n'", pass, "a\n", std::nullopt, std::nullopt},
        {"output without a line feed", "printf 'abc'", pass, "abc", std::nullopt, std::nullopt},
        {"no output is an empty text", "true", pass, "", std::nullopt, std::nullopt},
        {"standard error is not part of a success", "echo out; echo noise >&2", pass, "out", std::nullopt,
         std::nullopt},
        {"a failing command carries its status and error text", "echo partial; echo 'Falhou.' >&2; exit 3", pass,
         std::nullopt, 3, "Falhou."},
        {"a failure without error text", "exit 4", pass, std::nullopt, 4, std::nullopt},
        // The shell's own 127 for a missing tool must not read as pkexec's.
        {"a missing tool is the command's failure", "/nonexistent/codesign --verify", pass, std::nullopt, 125,
         std::nullopt /* checked below */},
        {"the command's own 126 is not a dismissal", "exit 126", pass, std::nullopt, 125, std::nullopt},
        {"the command's own 127 is not a refusal", "exit 127", pass, std::nullopt, 125, std::nullopt},
        {"a dismissed prompt", "echo never", fakes + "/pkexec-dismissed", std::nullopt,
         platform::administratorCancelledNumber, std::nullopt},
        {"a refused authorization", "echo never", fakes + "/pkexec-refused", std::nullopt, 127,
         "Error executing command as another user: Not authorized\n\nThis incident has been reported."},
        {"standard input is empty", "cat; echo done", pass, "done", std::nullopt, std::nullopt},
        {"a line ending in a comment still closes", "echo fine # trailing )", pass, "fine", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = runLine(c.line, c.pkexec);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->text, c.text);
        // A row without a number demands a success, so an unexpected error fails here and is not
        // skipped by the `continue` below.
        ASSERT_EQ(reply->error.has_value(), c.number.has_value());
        if (!reply->error) continue;
        EXPECT_EQ(reply->error->number, c.number);
        // The wording for a missing tool is the shell's and differs between shells, so only the
        // path is looked for.
        if (c.name == "a missing tool is the command's failure") {
            ASSERT_TRUE(reply->error->message.has_value());
            EXPECT_NE(reply->error->message->find("/nonexistent/codesign"), std::string::npos);
        } else {
            EXPECT_EQ(reply->error->message, c.message);
        }
    }
}

TEST(PkexecAdministratorRunner, MissingPkexecCannotPrepare) {
    test_support::TempRoot root;
    EXPECT_FALSE(runLine("true", root.at("no-pkexec-here")).has_value());
}

TEST(PkexecAdministratorRunner, OversizedOutputIsNoResult) {
    auto reply = runLine("head -c 5000 /dev/zero", fakes + "/pkexec", 4096);
    ASSERT_TRUE(reply.has_value());
    // 5000 bytes against a limit of 4096 give an error and no text, not the first 4096 bytes.
    EXPECT_FALSE(reply->text.has_value());
    ASSERT_TRUE(reply->error.has_value());
    // Exactly at the limit is still a result.
    reply = runLine("head -c 4096 /dev/zero", fakes + "/pkexec", 4096);
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->text.has_value());
    // The output is 4096 NUL bytes, so the text has to be carried by its length. It ends in no
    // line feed, and nothing is taken off.
    EXPECT_EQ(reply->text->size(), 4096u);
}

TEST(PkexecAdministratorRunner, LargeOutputOnBothStreamsDoesNotStall) {
    // Both pipes fill past their buffers; reading only one would deadlock.
    auto reply = runLine("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero | tr '\\0' x");
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->text.has_value());
    // Only the 300,000 letters from standard output count; the equal amount on standard error is
    // left out of a success.
    EXPECT_EQ(reply->text->size(), 300000u);
}

}  // namespace
