#include "support/screens/ScreenTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include "app/ManagerLanguageModel.h"
#include "platform/Bundle.h"

namespace test_support {

bool click(QWidget& root, const QString& objectName) {
    QWidget* target = root.findChild<QWidget*>(objectName);
    if (target == nullptr) {
        ADD_FAILURE() << "no control named " << objectName.toStdString();
        return false;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    processEvents();
    return true;
}

const ManagerLanguage::Translations& bundleTranslations() {
    static const ManagerLanguage::Translations table =
        ManagerLanguage::Translations::load(platform::Bundle(ORVANTA_BUNDLE_DIR));
    return table;
}

std::unique_ptr<ManagerLanguageModel> languageModel(const std::string& defaultsFile,
                                                    const std::optional<std::string>& stored,
                                                    const std::vector<std::string>& preferred) {
    auto defaults = std::make_unique<QSettings>(QString::fromStdString(defaultsFile), QSettings::IniFormat);
    if (stored) {
        defaults->setValue(QString::fromLatin1(ManagerLanguage::defaultsKey), QString::fromStdString(*stored));
        defaults->sync();
    }
    return std::make_unique<ManagerLanguageModel>(std::move(defaults), preferred, bundleTranslations());
}

void clickAt(QWidget& widget, QPoint position) {
    // Through the window, as the platform delivers clicks, so an open popup
    // sees a click outside it.
    QWidget* top = widget.window();
    if (QWindow* window = top->windowHandle())
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget.mapTo(top, position));
    else
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, position);
    processEvents();
}

void processEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QImage render(QWidget& widget) {
    processEvents();
    return widget.grab().toImage();
}

std::string screensFolder() { return ORVANTA_SCREENS_DIR; }

std::string saveScreenshot(QWidget& widget, const std::string& name, const std::string& language) {
    QDir().mkpath(QString::fromStdString(screensFolder()));
    const std::string path = screensFolder() + "/" + name + "-" + language + ".png";
    const QImage image = render(widget);
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
    return path;
}

}  // namespace test_support
