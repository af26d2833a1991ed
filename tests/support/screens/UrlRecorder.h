#pragma once
#include <QObject>
#include <QUrl>

#include <vector>

namespace test_support {

// Catches the addresses the screens hand to the browser: a test registers it
// with QDesktopServices::setUrlHandler(scheme, &recorder, "open").
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace test_support
