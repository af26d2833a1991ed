#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The window's one look for alerts and confirmations: a window-modal panel
// with the dark look, a bold title, the message below it, and the buttons
// at the trailing edge, with the same margin on every side and no icon.
//
// Its width follows what it says: wide enough for its buttons, and for a
// path (or another piece that must not be cut) to stay on one line where the
// window leaves room for it; a piece too long for any line breaks only after
// one of its "/", never leaving a "/" alone. Titles and messages are plain
// text, never markup.
//
// Any button closes it; Escape and closing the panel press the cancel
// button. It never runs an event loop of its own: open() shows it and
// finished() tells when it is gone, with clickedButton() saying how.
class ManagerAlert : public QDialog {
    Q_OBJECT
public:
    enum class Role {
        action,       // the action the alert asks about
        destructive,  // an action that removes something: a red label
        cancel,       // leaves everything as it was
    };

    explicit ManagerAlert(QWidget* parent);

    // The title, also the panel's window title.
    void setText(const QString& title);
    QString text() const { return title_; }
    // The message; each of `keepWhole` that occurs in it is kept on one line
    // where it fits.
    void setInformativeText(const QString& message, const QStringList& keepWhole = {});
    QString informativeText() const { return message_; }
    // The message as it is laid out: invisible marks that hold pieces
    // together or let them break.
    QString shownMessage() const;

    // A button of the given role; cancel buttons stand before the others, so
    // the action sits at the trailing edge.
    QPushButton* addButton(const QString& text, Role role);
    // Return presses the default button; an action made default is drawn as
    // the prominent one.
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const { return default_; }
    // Escape and closing the panel press this button.
    void setEscapeButton(QPushButton* button);
    QPushButton* escapeButton() const { return escape_; }
    // The button that closed the alert, or nullptr.
    QPushButton* clickedButton() const { return clicked_; }

    // Widest and narrowest room for the text, in pixels.
    static constexpr int widestText = 560;
    static constexpr int narrowestText = 360;
    static constexpr int margin = 20;

    void reject() override;

protected:
    // A button's new text may need more room.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fit();

    QString title_;
    QString message_;
    QStringList keepWhole_;
    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    int cancelCount_ = 0;
    std::vector<QPushButton*> all_;
    QPushButton* default_ = nullptr;
    QPushButton* escape_ = nullptr;
    QPushButton* clicked_ = nullptr;
};
