#pragma once
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The installers model's status line on the updates screen and, while the
// model works, its progress below it and "Cancelar" below that. The screen
// shows one of these: above the list, or in the row of the download started
// last, where the progress is the download's fraction.
//
// Its parts are named after `prefix`: <prefix>StatusGroup (the group),
// <prefix>Status, <prefix>Progress or <prefix>BusyIndicator, and
// <prefix>CancelButton.
class ManagerStatusGroup : public QWidget {
    Q_OBJECT
public:
    enum class Progress { indeterminate, fraction };

    ManagerStatusGroup(const QString& prefix, Progress progress, QWidget* parent = nullptr);

    void setStatus(const QString& status);
    // The progress and the cancel button show only while the model works.
    void setBusy(bool busy);
    // A fraction from 0 to 1.
    void setFraction(double fraction);
    void setCancelText(const QString& text);

signals:
    void cancelRequested();

private:
    QLabel* status_ = nullptr;
    QWidget* indicator_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
