#pragma once
#include <QPushButton>
#include <QUrl>

// A link in the window: cyan text without button chrome that opens its
// address in the user's browser (QDesktopServices, so tests can catch the
// address with QDesktopServices::setUrlHandler).
class ManagerLink : public QPushButton {
    Q_OBJECT
public:
    explicit ManagerLink(QWidget* parent = nullptr);

    const QUrl& url() const { return url_; }
    void setUrl(const QUrl& url) { url_ = url; }

private:
    QUrl url_;
};
