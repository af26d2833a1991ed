#include <gtest/gtest.h>

#include <QSettings>

#include "app/ManagerLanguageModel.h"
#include "support/TempRoot.h"

namespace {

TEST(ManagerLanguageModel, StoresAndReadsTheChoice) {
    test_support::TempRoot root;
    QSettings defaults(QString::fromStdString(root.at("/defaults.ini")), QSettings::IniFormat);
    EXPECT_FALSE(ManagerLanguageModel::stored(defaults).has_value());
    ManagerLanguageModel::store(defaults, "en");
    EXPECT_EQ(ManagerLanguageModel::stored(defaults), "en");
    EXPECT_EQ(ManagerLanguageModel::current(defaults), "en");
    ManagerLanguageModel::store(defaults, "pt-BR");
    EXPECT_EQ(ManagerLanguageModel::current(defaults), "pt-BR");

    // Another reader of the same file sees the stored choice.
    QSettings again(QString::fromStdString(root.at("/defaults.ini")), QSettings::IniFormat);
    EXPECT_EQ(ManagerLanguageModel::stored(again), "pt-BR");
}

}  // namespace
