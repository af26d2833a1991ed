/*
 * Drives a language model backed by an ini file in a temporary folder, checking where its language
 * comes from and what a change does. Every call of defaults() opens a new QSettings on the same
 * path, so a test can write a choice, hand the model its own settings object, and look at the
 * stored value through another one. Texts are answered from the small table below.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "support/TempRoot.h"

namespace {

const ManagerLanguage::Translations table({{"Idioma", "Language"}, {"Fechar", "Close"}});

class LanguageModel : public ::testing::Test {
protected:
    test_support::TempRoot root;
    // Built from root, so it has to stay declared after it: members are initialized in declaration
    // order.
    QString file = QString::fromStdString(root.at("/defaults.ini"));

    std::unique_ptr<QSettings> defaults() { return std::make_unique<QSettings>(file, QSettings::IniFormat); }
    void store(const QString& value) {
        auto settings = defaults();
        settings->setValue("ManagerLanguage", value);
        settings->sync();
    }
    std::unique_ptr<ManagerLanguageModel> model(const std::vector<std::string>& preferred = {"de-DE"}) {
        return std::make_unique<ManagerLanguageModel>(defaults(), preferred, table);
    }
};

TEST_F(LanguageModel, FirstStartFollowsTheSystemsFirstPreferredLanguage) {
    struct Row {
        std::vector<std::string> preferred;
        std::string language;
    };
    // Only the first entry decides: {"en-US", "pt-BR"} gives "en" although Portuguese comes
    // second. A bare "pt" or another region such as "pt-PT" becomes "pt-BR", and an empty list
    // gives "en".
    const std::vector<Row> rows = {
        {{"pt-PT", "en-US"}, "pt-BR"}, {{"pt"}, "pt-BR"}, {{"en-US", "pt-BR"}, "en"}, {{}, "en"}, {{"de"}, "en"}};
    for (const Row& row : rows) {
        auto language = model(row.preferred);
        // front() on an empty vector is undefined, hence the check before the message is built.
        EXPECT_EQ(language->language(), row.language) << (row.preferred.empty() ? "" : row.preferred.front());
    }
    // Nothing is stored until the user chooses.
    EXPECT_FALSE(defaults()->contains("ManagerLanguage"));
}

TEST_F(LanguageModel, ChoosingStoresAtOnceAndTellsOnce) {
    auto language = model({"pt-BR"});
    EXPECT_EQ(language->text("Idioma").toStdString(), "Idioma");
    int changes = 0;
    QObject::connect(language.get(), &ManagerLanguageModel::languageChanged, [&changes] { ++changes; });

    language->setLanguage("en");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(language->text("Idioma").toStdString(), "Language");
    EXPECT_EQ(language->text(QStringLiteral("Fechar")).toStdString(), "Close");
    EXPECT_EQ(language->libraryHome(), "https://api.orvanta.example/plugins/library?lang=en");
    // Another reader (the next start) sees the choice at once.
    EXPECT_EQ(defaults()->value("ManagerLanguage").toString().toStdString(), "en");
    // The stored "en" beats the preferred "pt-BR", which counts only while nothing is stored.
    EXPECT_EQ(model({"pt-BR"})->language(), "en");

    // Choosing the language already in use must not signal again, so the counter stays at 1.
    language->setLanguage("en");
    EXPECT_EQ(changes, 1);
}

TEST_F(LanguageModel, ReadsTheStoredChoiceOnce) {
    store("en");
    auto language = model({"pt-BR"});
    EXPECT_EQ(language->language(), "en");
    // A later change of the file by someone else does not reach a running
    // window: the text is answered from memory.
    store("pt-BR");
    EXPECT_EQ(language->text("Fechar").toStdString(), "Close");
}

TEST_F(LanguageModel, AnUnknownStoredValueIsKeptAndShowsPortuguese) {
    // Values are compared exactly. "EN" and "en-US" come back from language() as stored, but
    // neither equals "en", so texts stay Portuguese and the address says lang=pt, even with
    // English as the preferred language.
    for (const char* value : {"fr", "EN", "en-US", ""}) {
        store(QString::fromUtf8(value));
        auto language = model({"en-US"});
        EXPECT_EQ(language->language(), value);
        EXPECT_EQ(language->text("Fechar").toStdString(), "Fechar") << value;
        EXPECT_EQ(language->libraryHome(), "https://api.orvanta.example/plugins/library?lang=pt") << value;
    }
}

}  // namespace
