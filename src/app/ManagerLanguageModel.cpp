/*
 * Keeps the chosen language in memory and in a settings file, and answers texts through
 * ManagerLanguage. The constructors read the stored choice once and fall back to the preferred
 * languages; setLanguage() then updates the file, the member and the listeners in that order.
 */
#include "app/ManagerLanguageModel.h"

#include <QLocale>
#include <QStringList>

#include <optional>

#include "app/ManagerBuildProfile.h"

namespace {

std::optional<std::string> storedChoice(const QSettings& defaults) {
    const QVariant value = defaults.value(QString::fromLatin1(ManagerLanguage::defaultsKey));
    // A missing value, or one that cannot become a string, counts as no choice. An empty stored
    // string is still a choice.
    if (!value.isValid() || !value.canConvert<QString>()) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

// language_ is computed from defaults_, so defaults_ must stay declared before it in the class:
// members are initialised in declaration order.
ManagerLanguageModel::ManagerLanguageModel(QObject* parent)
    : QObject(parent),
      defaults_(userDefaults()),
      language_(ManagerLanguage::current(storedChoice(*defaults_), preferredLanguages())) {}

ManagerLanguageModel::ManagerLanguageModel(std::unique_ptr<QSettings> defaults,
                                           const std::vector<std::string>& preferredLanguages,
                                           const ManagerLanguage::Translations& translations, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      translations_(&translations),
      language_(ManagerLanguage::current(storedChoice(*defaults_), preferredLanguages)) {}

ManagerLanguageModel::~ManagerLanguageModel() = default;

QString ManagerLanguageModel::text(const char* portuguese) const {
    return QString::fromStdString(text(std::string_view(portuguese)));
}

QString ManagerLanguageModel::text(const QString& portuguese) const {
    // The temporary std::string lives until the end of the full expression, so the view stays
    // valid during the call.
    return QString::fromStdString(text(std::string_view(portuguese.toStdString())));
}

std::string ManagerLanguageModel::text(std::string_view portuguese) const {
    if (translations_ != nullptr) return ManagerLanguage::text(portuguese, language_, *translations_);
    // The application's table, read from the bundle the first time an
    // English text is asked for: a Portuguese window never reads it.
    return ManagerLanguage::text(portuguese, language_);
}

std::string ManagerLanguageModel::library() const { return ManagerLanguage::library(language_); }

std::string ManagerLanguageModel::libraryHome() const { return ManagerLanguage::libraryHome(language_); }

// The choice is stored even when it equals the current language. A language that came only from
// the system's preferences thereby becomes a fixed choice and no longer follows them.
void ManagerLanguageModel::setLanguage(const std::string& language) {
    defaults_->setValue(QString::fromLatin1(ManagerLanguage::defaultsKey), QString::fromStdString(language));
    defaults_->sync();
    if (language == language_) return;
    // Set before the signal, so a directly connected screen that asks for its texts already gets
    // the new language.
    language_ = language;
    emit languageChanged();
}

std::unique_ptr<QSettings> ManagerLanguageModel::userDefaults() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                                       QString::fromLatin1(ManagerBuildProfile::bundleIdentifier));
}

std::vector<std::string> ManagerLanguageModel::preferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
    return languages;
}
