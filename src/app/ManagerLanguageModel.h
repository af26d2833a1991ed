#pragma once
#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ManagerLanguage.h"

// The window's interface language. It reads the stored choice (the user
// default "ManagerLanguage") once, answers every text from memory, and stores
// a new choice at once when the picker changes it; every screen listens to
// languageChanged() and retranslates in place.
//
// A stored value other than "pt-BR" and "en" is kept as it is: it selects
// neither picker entry, and texts then follow ManagerLanguage (Portuguese).
class ManagerLanguageModel : public QObject {
    Q_OBJECT
public:
    // The application's: its user defaults, the system's preferred languages
    // and the main bundle's English table (read when first needed).
    explicit ManagerLanguageModel(QObject* parent = nullptr);
    // A model over the given defaults; `preferredLanguages` decide the
    // language when none is stored. `translations` must outlive the model.
    ManagerLanguageModel(std::unique_ptr<QSettings> defaults, const std::vector<std::string>& preferredLanguages,
                         const ManagerLanguage::Translations& translations, QObject* parent = nullptr);
    ~ManagerLanguageModel() override;

    // "pt-BR", "en", or whatever other value was stored.
    const std::string& language() const { return language_; }

    // The text to show for a Portuguese text in the current language.
    QString text(const char* portuguese) const;
    QString text(const QString& portuguese) const;
    std::string text(std::string_view portuguese) const;

    // The user's library page on the service, in the current language.
    std::string library() const;
    std::string libraryHome() const;

    // Stores the choice in the user defaults at once and tells every screen.
    void setLanguage(const std::string& language);

    // The application's user defaults: a small settings file in the user's
    // config folder.
    static std::unique_ptr<QSettings> userDefaults();
    // The system's preferred languages, most wanted first.
    static std::vector<std::string> preferredLanguages();

signals:
    void languageChanged();

private:
    std::unique_ptr<QSettings> defaults_;
    // Null for the application's table (ManagerLanguage::translations()).
    const ManagerLanguage::Translations* translations_ = nullptr;
    std::string language_;
};
