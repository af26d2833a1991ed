#include "app/ManagerLanguageModel.h"

#include <QLocale>
#include <QStringList>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerLanguage.h"

namespace ManagerLanguageModel {

std::unique_ptr<QSettings> userDefaults() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                                       QString::fromLatin1(ManagerBuildProfile::bundleIdentifier));
}

std::optional<std::string> stored(const QSettings& defaults) {
    QVariant value = defaults.value(QString::fromLatin1(ManagerLanguage::defaultsKey));
    if (!value.isValid() || !value.canConvert<QString>()) return std::nullopt;
    return value.toString().toStdString();
}

void store(QSettings& defaults, const std::string& language) {
    defaults.setValue(QString::fromLatin1(ManagerLanguage::defaultsKey), QString::fromStdString(language));
    defaults.sync();
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
    return languages;
}

std::string current(const QSettings& defaults) { return ManagerLanguage::current(stored(defaults), preferredLanguages()); }

std::string current() { return current(*userDefaults()); }

std::string text(std::string_view portuguese) { return ManagerLanguage::text(portuguese, current()); }

QString text(const QString& portuguese) {
    return QString::fromStdString(ManagerLanguage::text(portuguese.toStdString(), current()));
}

std::string library() { return ManagerLanguage::library(current()); }

std::string libraryHome() { return ManagerLanguage::libraryHome(current()); }

}  // namespace ManagerLanguageModel
