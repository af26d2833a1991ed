#pragma once
#include <QWidget>

class ManagerLanguageModel;
class QLabel;
class QPushButton;

// The tools popover of the footer: a 490 by 380 scrolling panel with the
// title row ("Ferramentas do Manager" and "Fechar") and, in production
// builds, the heading "Opções avançadas" above the advanced options. It
// closes with "Fechar" or a click outside it.
class ManagerToolsPopover : public QWidget {
    Q_OBJECT
public:
    ManagerToolsPopover(ManagerLanguageModel& language, bool production, QWidget* parent = nullptr);

    // The place of the advanced options under their heading; nullptr when
    // the build is not a production build (the popover then holds only its
    // title row).
    QWidget* advancedOptions() const { return advancedOptions_; }

    // Opens against `anchor`, inside the anchor's window: below the anchor
    // when the window has room for it there, otherwise above it; its
    // trailing edge in line with the anchor's, moved in only as far as the
    // window's edges ask.
    void popUp(QWidget& anchor);
    // Where popUp places a popover of `size` for an anchor at `anchor` in a
    // window at `window` (all in screen coordinates).
    static QRect placement(const QRect& anchor, const QRect& window, QSize size);

    // The gap between the popover and its anchor, and the least room kept
    // between the popover and the window's edges.
    static constexpr int anchorGap = 6;
    static constexpr int windowMargin = 8;

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    ManagerLanguageModel& language_;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* advancedHeading_ = nullptr;
    QWidget* advancedOptions_ = nullptr;
};
