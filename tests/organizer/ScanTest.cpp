/*
 * Builds throwaway application folders on disk, runs the organizer's read-only scan over them and
 * checks what the scan decides. A test lays out bundles through the tree, breaks one property at a
 * time with chmod, chown, links or ACLs, then asks an organizer for a whole plan, a single copy or
 * a folder check. Failures are compared by their exact user-facing text, with "no failure"
 * standing for success. The plan's token is a hash of its sorted JSON, so the tests tie a change
 * on disk to a change of token. The last test needs no disk and feeds the plan's JSON reader
 * directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "organizer/OrganizerTree.h"
#include "platform/Rename.h"
#include "platform/Sha256.h"
#include "support/AccessAcl.h"
#include "updates/BundleDigestPacing.h"

namespace {

using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::OrganizerTree;
using Action = OrganizationRow::Action;
namespace fs = std::filesystem;

// One message covers several causes: in the decision table a wrong identifier, loose permissions,
// a link, a missing signature and a foreign owner all end in it. The specific reason is visible
// only through copy() and checkedDirectory().
const char* const unverifiable = "Não foi possível verificar as cópias. Confira este item manualmente.";

using organizer_test::issueOf;

TEST(OrganizerScan, AnEmptyApplicationsFolderGivesAnEmptyPlan) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    auto plan = tree.organizer().preview();
    EXPECT_TRUE(plan.rows.empty());
    EXPECT_EQ(plan.actionable(), 0);
    EXPECT_EQ(plan.sortedJSON(), "{\"rows\":[]}");
    // The token is the SHA-256 of the sorted JSON text, so even an empty plan has a definite
    // token.
    EXPECT_EQ(plan.token(), platform::sha256Hex(std::string("{\"rows\":[]}")));
}

TEST(OrganizerScan, DecisionTable) {
    // Entry 11 is given to another user below, and chown to a foreign uid needs root.
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    auto id = [](std::size_t i) { return entry(i).identifier; };
    // 0: legacy only.
    tree.legacy(entry(0), {id(0), "1.2", "3"});
    // 1: identical copies in both places, whatever the versions say.
    tree.legacy(entry(1), {id(1), "1.0", "1", "same"});
    tree.organized(entry(1), {id(1), "1.0", "1", "same"});
    // 2: the organized copy is newer.
    tree.legacy(entry(2), {id(2), "1.0", "1", "old"});
    tree.organized(entry(2), {id(2), "1.1", "1", "new"});
    // 3: the legacy copy is newer.
    tree.legacy(entry(3), {id(3), "2.0", "1", "new"});
    // The builds point the other way on purpose: 2.0 build 1 must beat 1.5 build 9, which holds
    // only if the version is compared before the build.
    tree.organized(entry(3), {id(3), "1.5", "9", "old"});
    // 4: equal versions, the build decides.
    tree.legacy(entry(4), {id(4), "1.0", "7", "b7"});
    // 1.0 and 1.0.0 count as equal, so build 7 against 5 makes the legacy copy the newer one. The
    // message still shows each version as its bundle spells it.
    tree.organized(entry(4), {id(4), "1.0.0", "5", "b5"});
    // 5: same version and build, different contents.
    tree.legacy(entry(5), {id(5), "1.0", "1", "one"});
    // Neither version nor build can choose here, and the differing payloads rule out a duplicate.
    // Both copies are readable, so this is the one manual row that carries fingerprints.
    tree.organized(entry(5), {id(5), "1.0", "1", "two"});
    // 6: only in the organized folder: no row.
    tree.organized(entry(6), {id(6)});
    // 7: Info.plist names another bundle (signed as the table says).
    tree.legacy(entry(7), {"com.orvanta.other", "1.0", "1", "p", id(7)});
    // 8: group-writable legacy copy.
    tree.legacy(entry(8), {id(8)});
    // The bundle is held to a stricter rule than its parent: in AncestorRules the same 0775 on
    // /Applications passes while the group is root's.
    fs::permissions(tree.real("/Applications/" + entry(8).name), fs::perms(0775));
    // 9: the legacy path is a symbolic link to a real bundle.
    tree.makeBundle("/Applications/Elsewhere/" + entry(9).name, {id(9)});
    // The link's target is a properly signed bundle, so the link itself is what makes this row
    // manual.
    fs::create_directory_symlink(tree.real("/Applications/Elsewhere/" + entry(9).name),
                                 tree.real("/Applications/" + entry(9).name));
    // 10: unsigned.
    tree.legacy(entry(10), {id(10), "1.0", "1", "p", ""});
    // 11: owned by another user.
    tree.legacy(entry(11), {id(11)});
    // chown is not recursive: the bundle's top folder alone changes owner, and that is enough to
    // refuse the copy.
    ASSERT_EQ(::chown(tree.real("/Applications/" + entry(11).name).c_str(), 1000, 1000), 0);

    auto organizer = tree.organizer();
    auto plan = organizer.preview();
    struct Expected {
        std::size_t entry;
        Action action;
        bool legacyFingerprint;
        bool destinationFingerprint;
        std::string message;
    };
    // Rows come in the order of the entries, and entry 6 has none. From there on the row number
    // and the entry number part: plan.rows[6] is entry 7.
    const Expected expected[] = {
        {0, Action::move, true, false, "Mover a versão 1.2 para Orvanta \u203A Audio Units."},
        {1, Action::archiveDuplicate, true, true, "Arquivar a cópia idêntica que está em Aplicativos."},
        {2, Action::archiveDuplicate, true, true, "Manter a versão 1.1 e arquivar a 1.0."},
        {3, Action::keepNewerLegacy, true, true, "Organizar a versão 2.0 e arquivar a 1.5."},
        {4, Action::keepNewerLegacy, true, true, "Organizar a versão 1.0 e arquivar a 1.0.0."},
        {5, Action::manual, true, true,
         "Duas cópias diferentes têm a mesma versão e build. Ambas foram preservadas."},
        {7, Action::manual, false, false, unverifiable},
        {8, Action::manual, false, false, unverifiable},
        {9, Action::manual, false, false, unverifiable},
        {10, Action::manual, false, false, unverifiable},
        {11, Action::manual, false, false, unverifiable},
    };
    // This must stop the test on a mismatch, because the loop indexes `expected` by row and a
    // longer plan would read past its end.
    ASSERT_EQ(plan.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const auto& row = plan.rows[i];
        const auto& want = expected[i];
        EXPECT_EQ(row.name, entry(want.entry).name);
        EXPECT_EQ(row.action, want.action) << row.name;
        EXPECT_EQ(row.legacyFingerprint.has_value(), want.legacyFingerprint) << row.name;
        EXPECT_EQ(row.destinationFingerprint.has_value(), want.destinationFingerprint) << row.name;
        EXPECT_EQ(row.message, want.message) << row.name;
    }
    // One move, two archived duplicates and two newer legacy copies make 5; the six manual rows do
    // not count.
    EXPECT_EQ(plan.actionable(), 5);
    // Fingerprints: device, inode and the bundle digest.
    struct stat info{};
    ASSERT_EQ(::lstat(tree.real("/Applications/" + entry(0).name).c_str(), &info), 0);
    EXPECT_EQ(*plan.rows[0].legacyFingerprint, std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                                                   *tree.digest("/Applications/" + entry(0).name));
    // The same disk gives the same bytes and token; the JSON reads back.
    auto again = organizer.preview();
    EXPECT_EQ(again.sortedJSON(), plan.sortedJSON());
    EXPECT_EQ(again.token(), plan.token());
    // Both spellings of the JSON must read back to an equal plan, absent fingerprints included.
    EXPECT_EQ(OrganizationPlan::fromJSON(plan.json()), plan);
    EXPECT_EQ(OrganizationPlan::fromJSON(plan.sortedJSON()), plan);
}

TEST(OrganizerScan, CopyFailuresNameTheirReason) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    // Made before any bundle exists and used throughout: copy() looks at the disk on each call, so
    // the organizer keeps no earlier view of it.
    auto organizer = tree.organizer();
    const auto& e = entry(0);
    // The last field signs the bundle for the expected identifier, so it is the name in Info.plist
    // that fails, not the signature.
    tree.legacy(e, {"com.orvanta.other", "1.0", "1", "p", e.identifier});
    EXPECT_EQ(issueOf([&] { organizer.copy("/Applications/" + e.name, e); }), "Versão do plugin não reconhecida.");
    fs::remove_all(tree.real("/Applications/" + e.name));
    // The identifier is right this time; the letter in "1.0a" makes the version unreadable, which
    // gives the same message.
    tree.legacy(e, {e.identifier, "1.0a", "1"});
    EXPECT_EQ(issueOf([&] { organizer.copy("/Applications/" + e.name, e); }), "Versão do plugin não reconhecida.");
    fs::remove_all(tree.real("/Applications/" + e.name));
    tree.legacy(e, {e.identifier});
    fs::permissions(tree.real("/Applications/" + e.name), fs::perms(0757));
    EXPECT_EQ(issueOf([&] { organizer.copy("/Applications/" + e.name, e); }),
              "A cópia em /Applications/" + e.name + " está em um local ou estado inesperado.");
    // An absent copy is not a failure: the result is empty and nothing is thrown.
    EXPECT_FALSE(organizer.copy("/Applications/Nothing.app", e).has_value());
}

// Runs `change` once, when the first chunk of a bundle digest is about to be
// hashed; the digest then goes on over the folders it has opened.
class ChangeWhileHashing final : public BundleDigestPacing {
public:
    explicit ChangeWhileHashing(std::function<void()> change) : change_(std::move(change)) {}
    void beforeHashing(const ReadAheadHasher&) override {
        // The hook may be called again for later chunks or a later digest. A second exchange would
        // put the first bundle back, so the change must run once per object.
        std::call_once(once_, [this] {
            change_();
            // Set after the change has returned. If the change throws, this stays false and
            // call_once lets a later call try again.
            changed_ = true;
        });
    }
    bool changed() const { return changed_; }

private:
    std::function<void()> change_;
    std::once_flag once_;
    bool changed_ = false;
};

// A copy replaced by another, equally valid one while its files are hashed:
// the digest is of the copy that went, so the copy is refused.
TEST(OrganizerScan, ACopyReplacedWhileItIsHashedIsRefused) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const auto& e = entry(0);
    const std::string path = "/Applications/" + e.name;
    tree.legacy(e, {e.identifier, "1.0", "1", "hashed"});
    // Only the payload differs, so neither version nor signature can explain a refusal. It lies in
    // the same tree because an exchange by rename works only within one file system.
    tree.makeBundle("/Scratch/" + e.name, {e.identifier, "1.0", "1", "swapped in"});
    ChangeWhileHashing swap([&] { platform::renameExchange(tree.real(path), tree.real("/Scratch/" + e.name)); });
    auto configuration = tree.configuration();
    // The configuration holds a plain pointer, so `swap` must outlive the organizer; being
    // declared first, it is destroyed last.
    configuration.hashingPacing = &swap;
    const InstalledPluginOrganizer organizer(configuration);

    EXPECT_EQ(issueOf([&] { organizer.copy(path, e); }), "A cópia foi alterada durante a verificação.");
    // Without this the refusal could have come from something other than the exchange.
    EXPECT_TRUE(swap.changed());
    // The copy now in place is one the organizer takes, checked afresh.
    EXPECT_EQ(issueOf([&] { organizer.copy(path, e); }), "no failure");
}

TEST(OrganizerScan, AncestorRules) {
    ORGANIZER_REQUIRES_ROOT();
    struct Case {
        const char* what;
        std::function<void(OrganizerTree&)> change;
        // Of checkedDirectory("/Applications", false, false); "{root}" stands
        // for the name of the tree's own root folder.
        std::string message;
    };
    const Case cases[] = {
        {"sound", [](OrganizerTree&) {}, "no failure"},
        {"owned by a user", [](OrganizerTree& t) { ASSERT_EQ(::chown(t.real("/Applications").c_str(), 1000, 0), 0); },
         "Permissões inesperadas em Applications."},
        {"world-writable", [](OrganizerTree& t) { fs::permissions(t.real("/Applications"), fs::perms(0757)); },
         "Permissões inesperadas em Applications."},
        {"group-writable, root's group",
         [](OrganizerTree& t) { fs::permissions(t.real("/Applications"), fs::perms(0775)); }, "no failure"},
        {"group-writable, group 80",
         [](OrganizerTree& t) {
             // The neighbouring cases separate the two conditions: 0775 with group 0 passes, group
             // 80 without group write passes, and only the two together are refused.
             fs::permissions(t.real("/Applications"), fs::perms(0775));
             ASSERT_EQ(::chown(t.real("/Applications").c_str(), 0, 80), 0);
         },
         "Permissões inesperadas em Applications."},
        {"group 80, not group-writable",
         [](OrganizerTree& t) { ASSERT_EQ(::chown(t.real("/Applications").c_str(), 0, 80), 0); }, "no failure"},
        // An ACL's mask stands in the group bits: root's group there says
        // nothing of who may write.
        {"an ACL lets a user write",
         [](OrganizerTree& t) { test_support::addAccessAcl(t.real("/Applications"), "u:65533:rwx"); },
         "Permissões inesperadas em Applications."},
        {"an ACL lets a group write",
         [](OrganizerTree& t) { test_support::addAccessAcl(t.real("/Applications"), "g:65533:rwx"); },
         "Permissões inesperadas em Applications."},
        {"an ACL lets a user read",
         [](OrganizerTree& t) { test_support::addAccessAcl(t.real("/Applications"), "u:65533:r-x"); }, "no failure"},
        {"an ancestor's ACL lets a user write",
         [](OrganizerTree& t) { test_support::addAccessAcl(t.root().path(), "u:65533:rwx"); },
         "Permissões inesperadas em {root}."},
        {"an ancestor is world-writable",
         [](OrganizerTree& t) { fs::permissions(t.root().path(), fs::perms(0777)); },
         "Permissões inesperadas em {root}."},
        {"a link on the path",
         [](OrganizerTree& t) {
             // The real folder keeps its owner and mode under its new name, so the link is the
             // only thing wrong with the path.
             fs::rename(t.real("/Applications"), t.real("/RealApplications"));
             fs::create_directory_symlink(t.real("/RealApplications"), t.real("/Applications"));
         },
         "Pasta inesperada: Applications."},
        {"missing", [](OrganizerTree& t) { fs::remove(t.real("/Applications")); }, "Pasta indisponível: Applications."},
    };
    // Each case gets a tree of its own, since some changes touch the root folder and would
    // otherwise carry over into the next case.
    for (const auto& c : cases) {
        OrganizerTree tree;
        c.change(tree);
        auto organizer = tree.organizer();
        std::string expected = c.message;
        // The root folder's name is known only once the tree exists. A root ending in "abc" turns
        // "em {root}." into "em abc."; the 6 is the length of "{root}".
        if (auto at = expected.find("{root}"); at != std::string::npos)
            expected.replace(at, 6, fs::path(tree.root().path()).filename().string());
        EXPECT_EQ(issueOf([&] { organizer.checkedDirectory("/Applications", false, false); }), expected) << c.what;
    }
    OrganizerTree tree;
    auto organizer = tree.organizer();
    // With the third argument true, the untouched folder that passed as "sound" is refused, while
    // 0700 below is accepted.
    EXPECT_EQ(issueOf([&] { organizer.checkedDirectory("/Applications", false, true); }),
              "Permissões inesperadas em Applications.");
    fs::permissions(tree.real("/Applications"), fs::perms(0700));
    EXPECT_EQ(issueOf([&] { organizer.checkedDirectory("/Applications", false, true); }), "no failure");
    // The second argument lets a path be missing, here by two levels; with it false, the "missing"
    // case above fails.
    EXPECT_EQ(issueOf([&] { organizer.checkedDirectory("/Nothing/Deeper", true, true); }), "no failure");
}

TEST(OrganizerScan, AnUnsafeAncestorMakesEveryRowManual) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    tree.legacy(entry(0), {entry(0).identifier});
    fs::permissions(tree.real("/Applications"), fs::perms(0777));
    // The walk fails before anything is looked at, so every container,
    // present or not, is reported for manual checking.
    auto plan = tree.organizer().preview();
    // One bundle was placed, yet the plan has a row for every known entry.
    ASSERT_EQ(plan.rows.size(), InstalledPluginOrganizer::entries().size());
    for (const auto& row : plan.rows) {
        EXPECT_EQ(row.action, Action::manual);
        EXPECT_EQ(row.message, unverifiable);
    }
    EXPECT_EQ(plan.actionable(), 0);
}

TEST(OrganizerScan, TheTokenFollowsTheDisk) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const auto& e = entry(2);
    std::string path = tree.legacy(e, {e.identifier, "1.0", "1", "first"});
    auto organizer = tree.organizer();
    std::string token = organizer.preview().token();
    // The token has to be stable on an unchanged disk first, or the differences below would prove
    // nothing.
    EXPECT_EQ(organizer.preview().token(), token);
    // Same contents in a new folder (new inode): another token.
    fs::rename(tree.real(path), tree.real("/Applications/moved.app"));
    // The old folder was moved aside rather than deleted: while it exists its inode stays taken,
    // so the new folder cannot be given the same number.
    tree.legacy(e, {e.identifier, "1.0", "1", "first"});
    std::string replaced = organizer.preview().token();
    EXPECT_NE(replaced, token);
    // Contents changed in place and signed again: another token.
    tree.root().write(path.substr(1) + "/Contents/Resources/payload.txt", "second");
    // Without a new signature the row would turn manual and change the token for that reason.
    // Signed again, the bundle keeps its folder and inode, and the digest alone makes the
    // difference.
    tree.sign(path, e.identifier);
    EXPECT_NE(organizer.preview().token(), replaced);
}

TEST(OrganizationPlanJSON, RefusesMalformedPlans) {
    // These go from broken text through wrong containers to single fields: a missing message, an
    // unknown action, a name that is no string and a fingerprint that is no string.
    const char* const bad[] = {
        "",
        "[]",
        "{}",
        "{\"rows\":{}}",
        "{\"rows\":[{\"name\":\"A\",\"action\":\"move\"}]}",
        "{\"rows\":[{\"name\":\"A\",\"action\":\"moved\",\"message\":\"m\"}]}",
        "{\"rows\":[{\"name\":1,\"action\":\"move\",\"message\":\"m\"}]}",
        "{\"rows\":[{\"name\":\"A\",\"action\":\"move\",\"message\":\"m\",\"legacyFingerprint\":5}]}",
    };
    // Any standard exception will do, so the test does not fix which type reports which fault.
    for (const char* text : bad) EXPECT_THROW(OrganizationPlan::fromJSON(text), std::exception) << text;
    auto plan = OrganizationPlan::fromJSON(
        "{\"rows\":[{\"message\":\"m\",\"action\":\"manual\",\"name\":\"A\",\"legacyFingerprint\":null}]}");
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_FALSE(plan.rows[0].legacyFingerprint.has_value());
    // A null fingerprint reads as absent and is left out when written, and the keys come out in
    // alphabetical order whatever order they came in. Equal plans therefore give equal text.
    EXPECT_EQ(plan.sortedJSON(), "{\"rows\":[{\"action\":\"manual\",\"message\":\"m\",\"name\":\"A\"}]}");
}

}  // namespace
