#pragma once
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The application's side of the interface language: the user defaults (a
// small settings file in the user's config folder) and the system's
// preferred languages, handed to ManagerLanguage on every call so a change
// of language shows at the next drawing.
namespace ManagerLanguageModel {

// The application's user defaults.
std::unique_ptr<QSettings> userDefaults();

// The stored language choice, if the defaults hold one (whatever it holds).
std::optional<std::string> stored(const QSettings& defaults);
// Stores the choice; the language picker of the window calls this.
void store(QSettings& defaults, const std::string& language);

// The system's preferred languages, most wanted first.
std::vector<std::string> preferredLanguages();

std::string current(const QSettings& defaults);
std::string current();

// ManagerLanguage::text in the current language.
std::string text(std::string_view portuguese);
QString text(const QString& portuguese);

std::string library();
std::string libraryHome();

}  // namespace ManagerLanguageModel
