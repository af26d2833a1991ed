#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/ManagerOrganizerCommand.h"
#include "organizer/ManagerUninstallCommand.h"
#include "organizer/OrganizerTree.h"
#include "platform/PkexecAdministratorRunner.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"

// The command-line mode end to end: a probe executable with the
// application's entry is installed into a temporary system tree as
// "/Applications/Orvanta Manager.app/Contents/MacOS/OrvantaManager", signed
// with the fake codesign, and started as a child process, as root or as an
// ordinary user.
namespace {

namespace fs = std::filesystem;
using organizer_test::BundleLayout;
using organizer_test::entry;
using test_support::ChildRun;

constexpr uid_t nobody = 65534;
const std::string installed = "/Applications/Orvanta Manager.app";
const std::string invalid = "Comando de organização inválido.\n";

class OrganizerCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ORGANIZER_REQUIRES_ROOT();
        // The probe's tools lie in the tree, where "nobody" reaches them.
        for (const char* tool : {"codesign", "ps"}) {
            tree.root().makeFolder("test-tools");
            fs::copy_file(test_support::fake(tool), tree.real(std::string("/test-tools/") + tool));
            fs::permissions(tree.real(std::string("/test-tools/") + tool), fs::perms(0755));
        }
        install(installed);
    }

    // Lays out a signed application bundle whose executable is the probe.
    void install(const std::string& bundle) {
        std::string real = tree.real(bundle);
        fs::create_directories(real + "/Contents/MacOS");
        for (std::string folder = real + "/Contents/MacOS"; folder.size() > tree.root().path().size();
             folder = fs::path(folder).parent_path().string())
            fs::permissions(folder, fs::perms(0755));
        fs::copy_file(ORGANIZER_COMMAND_PROBE, real + "/Contents/MacOS/OrvantaManager",
                      fs::copy_options::overwrite_existing);
        fs::permissions(real + "/Contents/MacOS/OrvantaManager", fs::perms(0755));
        tree.root().write(bundle + "/Contents/Info.plist", "<plist><dict/></plist>\n");
        tree.sign(bundle, "com.orvanta.manager");
    }

    ChildRun run(const std::vector<std::string>& arguments, std::optional<uid_t> user = std::nullopt,
                 const std::string& bundle = installed) {
        std::vector<std::string> all = {"--organize-installed-plugins"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test_support::runChild(tree.real(bundle + "/Contents/MacOS/OrvantaManager"), all, user, nobody);
    }

    // The preview runs as "nobody", who must reach the installed probe.
    organizer_test::OrganizerTree tree{test_support::TempRoot::Reach::everyone};
};

void expectFailure(const ChildRun& run, const std::string& errors) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, errors);
}

TEST_F(OrganizerCommand, PreviewRunsForAnyUserButRoot) {
    tree.legacy(entry(0), BundleLayout(entry(0).identifier, "1.0", "1", "old"));
    tree.legacy(entry(5), BundleLayout(entry(5).identifier, "2.0", "7", "new"));
    tree.organized(entry(5), BundleLayout(entry(5).identifier, "1.5", "3", "older"));
    const std::string plan = tree.organizer().preview().json();

    ChildRun user = run({"preview"}, nobody);
    EXPECT_EQ(user.status, 0) << user.errors;
    EXPECT_EQ(user.output, plan);  // compact, no line feed after it
    EXPECT_EQ(user.errors, "");
    EXPECT_EQ(OrganizationPlan::fromJSON(user.output).rows.size(), 2u);

    expectFailure(run({"preview"}), invalid);
}

// The folders on the way are looked at without being read: a user may
// preview through a folder they may search but not list.
TEST_F(OrganizerCommand, APreviewGoesThroughAFolderTheUserMaySearchButNotRead) {
    tree.legacy(entry(0), BundleLayout(entry(0).identifier, "1.0", "1", "old"));
    tree.legacy(entry(5), BundleLayout(entry(5).identifier, "2.0", "7", "new"));
    tree.organized(entry(5), BundleLayout(entry(5).identifier, "1.5", "3", "older"));
    ASSERT_EQ(::chmod(tree.real("/Applications/Orvanta").c_str(), 0711), 0);
    const std::string plan = tree.organizer().preview().json();
    ASSERT_EQ(OrganizationPlan::fromJSON(plan).rows.size(), 2u);

    ChildRun user = run({"preview"}, nobody);
    EXPECT_EQ(user.status, 0) << user.errors;
    EXPECT_EQ(user.output, plan);
    EXPECT_EQ(user.errors, "");
}

TEST_F(OrganizerCommand, RefusesEveryOtherForm) {
    const std::string token(64, 'a');
    struct Case {
        std::vector<std::string> arguments;
        bool asRoot;
    };
    const Case cases[] = {
        {{}, false},
        {{}, true},
        {{"preview", "extra"}, false},
        {{"preview", "extra"}, true},
        {{"backups"}, false},
        {{"apply", token}, false},
        {{"restore", "au-x.abcdef", token}, false},
        {{"apply"}, true},
        {{"apply", std::string(64, 'A')}, true},
        {{"apply", std::string(63, 'a')}, true},
        {{"apply", token + "\n"}, true},
        {{"apply", token, "extra"}, true},
        {{"backups", "extra"}, true},
        {{"restore", "au-x.abcdef"}, true},
        {{"restore", "au-x.abcdef", "XYZ"}, true},
        {{"Backups"}, true},
        {{""}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + (c.asRoot ? " as root" : " as nobody"));
        expectFailure(run(c.arguments, c.asRoot ? std::nullopt : std::optional<uid_t>(nobody)), invalid);
    }
    EXPECT_FALSE(fs::exists(tree.real("/Library/Application Support/Orvanta/Installer Backups")));
}

TEST_F(OrganizerCommand, AppliesListsAndRestoresAsRoot) {
    ChildRun empty = run({"backups"});
    EXPECT_EQ(empty.status, 0) << empty.errors;
    EXPECT_EQ(empty.output, "[]\n");

    ChildRun nothing = run({"apply", tree.organizer().preview().token()});
    EXPECT_EQ(nothing.status, 0) << nothing.errors;
    EXPECT_EQ(nothing.output, "Organização concluída. Contêineres processados: 0. Reabra sua DAW para atualizar a lista.\n");

    std::string legacy = tree.legacy(entry(2), BundleLayout(entry(2).identifier, "3.1", "31"));
    auto digest = tree.digest(legacy);
    ChildRun stale = run({"apply", std::string(64, '0')});
    expectFailure(stale, "A lista mudou. Confira a prévia novamente.\n");

    ChildRun applied = run({"apply", tree.organizer().preview().token()});
    EXPECT_EQ(applied.status, 0) << applied.errors;
    EXPECT_EQ(applied.output,
              "Organização concluída. Contêineres processados: 1. Reabra sua DAW para atualizar a lista.\n");
    EXPECT_FALSE(fs::exists(tree.real(legacy)));
    EXPECT_EQ(tree.digest("/Applications/Orvanta/Audio Units/" + entry(2).name), digest);

    ChildRun listed = run({"backups"});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    ASSERT_EQ(listed.output.back(), '\n');
    auto backups = OrganizerBackup::fromJSON(listed.output.substr(0, listed.output.size() - 1));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].destination, legacy);
    EXPECT_EQ(backups[0], tree.organizer().listBackups().at(0));

    expectFailure(run({"restore", backups[0].id, std::string(64, '0')}),
                  "O destino ou backup mudou. Confira a lista novamente.\n");
    ChildRun restored = run({"restore", backups[0].id, backups[0].token});
    EXPECT_EQ(restored.status, 0) << restored.errors;
    EXPECT_EQ(restored.output, "AU restaurado. O backup original foi preservado.\n");
    EXPECT_EQ(tree.digest(legacy), digest);
}

// A fault of the system that reaches the top of the root command is told in
// the command's own sentence, with the system's detail: here its list cannot
// be written.
TEST_F(OrganizerCommand, AFaultOfTheSystemIsToldWithItsDetail) {
    ChildRun full = test_support::runChild(tree.real(installed + "/Contents/MacOS/OrvantaManager"),
                                           {"--organize-installed-plugins", "backups"}, std::nullopt, std::nullopt,
                                           "/dev/full");
    expectFailure(full, "Não foi possível concluir a operação. standard output: No space left on device.\n");
}

TEST_F(OrganizerCommand, RootRunsOnlyTheInstalledCopy) {
    const std::vector<std::string> elsewhere = {"/Applications/Tools/Orvanta Manager.app",
                                                "/Applications/orvanta manager.app",
                                                "/Applications/Orvanta Manager 2.app"};
    for (const auto& bundle : elsewhere) {
        SCOPED_TRACE(bundle);
        install(bundle);
        expectFailure(run({"backups"}, std::nullopt, bundle), invalid);
        // An ordinary user may still preview from any copy.
        EXPECT_EQ(run({"preview"}, nobody, bundle).status, 0);
    }
}

TEST_F(OrganizerCommand, RootRunsOnlyAnUnchangedRootOwnedExecutable) {
    const std::string executable = tree.real(installed + "/Contents/MacOS/OrvantaManager");
    const std::string install = "Instale o Manager pelo instalador oficial.\n";

    ASSERT_EQ(::chmod(executable.c_str(), 0775), 0);
    expectFailure(run({"backups"}), install);
    ASSERT_EQ(::chmod(executable.c_str(), 0757), 0);
    expectFailure(run({"backups"}), install);
    ASSERT_EQ(::chmod(executable.c_str(), 0755), 0);
    ASSERT_EQ(::chown(executable.c_str(), 4242, 0), 0);
    expectFailure(run({"backups"}), install);
    ASSERT_EQ(::chown(executable.c_str(), 0, 0), 0);
    EXPECT_EQ(run({"backups"}).status, 0);

    // A folder on the way that others may write to.
    const std::string macos = tree.real(installed + "/Contents/MacOS");
    ASSERT_EQ(::chmod(macos.c_str(), 0777), 0);
    expectFailure(run({"backups"}), "Permissões inesperadas em MacOS.\n");
    ASSERT_EQ(::chmod(macos.c_str(), 0755), 0);

    // Anything changed after signing fails the signature test, said as the
    // Manager's own sentence, never as the check's error case.
    tree.root().write(installed + "/Contents/Info.plist", "<plist><dict><key>x</key></dict></plist>\n");
    expectFailure(run({"backups"}), install);
}

TEST_F(OrganizerCommand, RunsThroughTheAdministratorLine) {
    // The whole privileged path: the composed line, the pkexec stand-in, the
    // codesign test of the installed bundle, then the mode itself.
    // codesign --verify is silent when it passes (it reports only with -v);
    // the stand-in's notes on success are dropped so that they do not run
    // into the mode's own message on standard error.
    tree.root().write("/usr/bin/codesign", "#!/bin/sh\nnotes=$(" + ManagerUninstallCommand::shellQuote(test_support::fake("codesign")) +
                                               " \"$@\" 2>&1)\nstatus=$?\n[ $status -eq 0 ] || printf '%s\\n' \"$notes\" >&2\nexit $status\n");
    fs::permissions(tree.real("/usr/bin/codesign"), fs::perms(0755));
    platform::FileSystemRoot root(tree.root().path());
    platform::PkexecAdministratorRunner runner(test_support::fake("pkexec"));

    EXPECT_EQ(ManagerOrganizerCommand::run({"backups"}, runner, root), "[]");

    tree.legacy(entry(7), BundleLayout(entry(7).identifier));
    std::string token = tree.organizer().preview().token();
    EXPECT_EQ(ManagerOrganizerCommand::run({"apply", token}, runner, root),
              "Organização concluída. Contêineres processados: 1. Reabra sua DAW para atualizar a lista.");
    try {
        ManagerOrganizerCommand::run({"apply", token}, runner, root);
        ADD_FAILURE() << "a stale token was accepted";
    } catch (const InstalledPluginOrganizer::Issue& issue) {
        EXPECT_EQ(issue.message(), "A lista mudou. Confira a prévia novamente.");
    }
    auto backups = tree.organizer().listBackups();
    ASSERT_EQ(backups.size(), 1u);
    // An id with blanks and quotes still arrives as one argument: the mode
    // itself refuses it as no known backup.
    try {
        ManagerOrganizerCommand::run({"restore", backups[0].id + " 'x\" $(id)", backups[0].token}, runner, root);
        ADD_FAILURE() << "an unknown id was accepted";
    } catch (const InstalledPluginOrganizer::Issue& issue) {
        EXPECT_EQ(issue.message(), "Backup não reconhecido.");
    }

    platform::PkexecAdministratorRunner dismissed(test_support::fake("pkexec-dismissed"));
    try {
        ManagerOrganizerCommand::run({"backups"}, dismissed, root);
        ADD_FAILURE() << "a dismissed prompt succeeded";
    } catch (const InstalledPluginOrganizer::Issue& issue) {
        EXPECT_EQ(issue.message(), "Autorização cancelada.");
    }
}

}  // namespace
