/*
 * Tests how recheck() reads the installed bundles again and decides whether the waiting package
 * was installed. openFirstPackage() brings the model to an opened package, install() puts bundles
 * on the fake system, and recheck() compares the two. The package is confirmed, and no longer
 * ready, when all of its bundles are found exactly as listed; otherwise it keeps waiting. After a
 * confirmation the status depends on whether another release still has something to install.
 */
#include <gtest/gtest.h>

#include "support/qt/UpdatesModelHarness.h"
#include "updates/ManagerUpdateStatus.h"

namespace {

using test_support::TestPackage;
using test_support::UpdatesModelHarness;

// A list whose first release (two targets) is `package`, with the digests of
// the bundles it installs, and a second single-target release; the first
// package is downloaded and opened. Returns the payload.
nlohmann::json openFirstPackage(UpdatesModelHarness& harness, const TestPackage& package) {
    // The bundles are laid out in a separate root just to obtain their targets. The harness's
    // system stays empty, so both bundles of the first release are still missing when the list is
    // loaded.
    test_support::TempRoot scratch;
    nlohmann::json payload = harness.payload(2, 2);
    payload["releases"][0]["sha256"] = package.sha256();
    payload["releases"][0]["size"] = package.size();
    for (auto& target : payload["releases"][0]["targets"]) target = test_support::layOutBundle(scratch, target, "1.2.0", "120");
    payload["releases"][1]["targets"].erase(1);
    // Rows are sorted by name, and this one comes after "Orvanta Echo". The tests rely on that
    // when they read row 0 as the first release and row 1 as this one.
    payload["releases"][1]["name"] = "Orvanta Later";
    harness.serveList(payload);
    harness.servePackage(package);
    EXPECT_TRUE(harness.refresh());
    for (const auto& row : harness.model().rows())
        if (row.id() == "echo-0") harness.model().download(row);
    EXPECT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::installerOpened);
    return payload;
}

// What the installer would have put in place.
void install(UpdatesModelHarness& harness, const nlohmann::json& target) {
    // Version and build have to equal those used in openFirstPackage(), or the bundle would not be
    // the one that the package installs.
    test_support::layOutBundle(harness.system, target, "1.2.0", "120");
}

TEST(UpdatesModelRecheck, AnEmptyListIsCheckedAsItIs) {
    UpdatesModelHarness harness;
    // No list was loaded before, so there are no rows to inspect; the check still runs and ends
    // with its normal status.
    harness.model().recheck();
    EXPECT_TRUE(harness.model().busy());
    ASSERT_TRUE(harness.settle());
    EXPECT_TRUE(harness.model().rows().empty());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::filesChecked);
}

TEST(UpdatesModelRecheck, APartialInstallationLeavesThePackageWaiting) {
    UpdatesModelHarness harness;
    nlohmann::json payload = openFirstPackage(harness, TestPackage::signedAndApproved());
    // One of the two bundles is put in place. The row then has one current and one missing bundle,
    // which gives the action for completing it and keeps the package ready.
    install(harness, payload["releases"][0]["targets"][0]);
    harness.model().recheck();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::filesChecked);
    EXPECT_TRUE(harness.model().readyPackage());
    EXPECT_TRUE(harness.model().readyRelease());
    EXPECT_EQ(harness.model().rows().at(0).action(), "Atualizar / completar");
}

TEST(UpdatesModelRecheck, ACompleteInstallationIsConfirmedAndPointsToTheNextPackage) {
    UpdatesModelHarness harness;
    nlohmann::json payload = openFirstPackage(harness, TestPackage::signedAndApproved());
    for (const auto& target : payload["releases"][0]["targets"]) install(harness, target);
    harness.model().recheck();
    ASSERT_TRUE(harness.settle());
    // "Orvanta Later" still has a missing bundle.
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::confirmedNext);
    EXPECT_FALSE(harness.model().readyPackage());
    EXPECT_FALSE(harness.model().readyRelease());
    // Confirming neither forgets the selection nor touches the list's freshness.
    EXPECT_EQ(harness.model().selectedReleaseID(), "echo-0");
    EXPECT_TRUE(harness.model().fresh());
    EXPECT_EQ(harness.model().rows().at(0).action(), "Instalado");
    EXPECT_EQ(harness.model().rows().at(1).action(), "Instalar");
}

TEST(UpdatesModelRecheck, TheLastInstallationIsConfirmedAsDone) {
    UpdatesModelHarness harness;
    nlohmann::json payload = openFirstPackage(harness, TestPackage::signedAndApproved());
    for (const auto& target : payload["releases"][0]["targets"]) install(harness, target);
    // Version 1.3.0 is newer than the listed one and still leaves nothing to install for the
    // second release, so the status says done and points to no next package.
    test_support::layOutBundle(harness.system, payload["releases"][1]["targets"][0], "1.3.0", "130");
    harness.model().recheck();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::confirmedDone);
    EXPECT_FALSE(harness.model().readyPackage());
}

TEST(UpdatesModelRecheck, ABundleOtherThanThePackagesKeepsItUnconfirmed) {
    UpdatesModelHarness harness;
    nlohmann::json payload = openFirstPackage(harness, TestPackage::signedAndApproved());
    install(harness, payload["releases"][0]["targets"][0]);
    // The second bundle is newer than the package's. Nothing is missing any more, yet this is not
    // what the package installs, so its installation cannot be confirmed. In the row's action the
    // newer bundle outweighs the current one.
    test_support::layOutBundle(harness.system, payload["releases"][0]["targets"][1], "1.3.0", "130");
    harness.model().recheck();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::filesChecked);
    EXPECT_TRUE(harness.model().readyPackage());
    EXPECT_EQ(harness.model().rows().at(0).action(), "Versão mais recente instalada");
}

TEST(UpdatesModelRecheck, ACancellationLetsTheCheckFinish) {
    UpdatesModelHarness harness;
    nlohmann::json payload = openFirstPackage(harness, TestPackage::signedAndApproved());
    for (const auto& target : payload["releases"][0]["targets"]) install(harness, target);
    harness.model().recheck();
    // Cancelling directly after the start does not interrupt the inspection: the outcome is the
    // same confirmation as without it.
    harness.model().cancel();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::confirmedNext);
}

}  // namespace
