#pragma once
#include <QWidget>

class ManagerLanguageModel;
class QBoxLayout;
class QLabel;
class QPainterPath;
class QPushButton;

// The tools popover of the footer: a 490 by 380 scrolling panel with the
// title row ("Ferramentas do Manager" and "Fechar") and, in production
// builds, the heading "Opções avançadas" above the advanced options. The
// panel has rounded corners and an arrow that points at the button it opens
// from. It closes with "Fechar" or a click outside it.
class ManagerToolsPopover : public QWidget {
    Q_OBJECT
public:
    ManagerToolsPopover(ManagerLanguageModel& language, bool production, QWidget* parent = nullptr);

    // The place of the advanced options under their heading; nullptr when
    // the build is not a production build (the popover then holds only its
    // title row).
    QWidget* advancedOptions() const { return advancedOptions_; }

    // Opens against `anchor`, inside the anchor's window, as the button's
    // popover: above the anchor with its arrow on the anchor's top edge
    // pointing down at the anchor's middle, or below it with the arrow on
    // top when the window has no room above; centred on the anchor and moved
    // in only as far as the window's edges ask, the arrow staying on the
    // anchor.
    void popUp(QWidget& anchor);

    // Where popUp places a popover whose panel has `size`, for an anchor at
    // `anchor` in a window at `window` (all in screen coordinates).
    struct Placement {
        QRect geometry;     // the whole popover, its arrow included
        bool above = true;  // above the anchor, the arrow under the panel
        int arrowX = 0;     // the arrow's tip, from the popover's left edge

        bool operator==(const Placement&) const = default;
    };
    static Placement placement(const QRect& anchor, const QRect& window, QSize size);

    // The rounded panel that holds the content (490 by 380) and the tip of
    // the arrow, in the popover's coordinates.
    QRect panel() const;
    QPoint arrowTip() const;

    // The arrow, the room between its tip and the anchor, the panel's
    // corners and the least room kept between the popover and the window's
    // edges. The arrow and the gap together reach across the footer's top
    // margin, so the panel stays clear of the divider above the footer.
    static constexpr int arrowWidth = 28;
    static constexpr int arrowHeight = 15;
    static constexpr int anchorGap = 2;
    static constexpr int cornerRadius = 10;
    static constexpr int windowMargin = 8;

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    // Puts the arrow above or below the panel and at `arrowX`, and clips
    // the window to the panel and its arrow.
    void shape(bool above, int arrowX);
    // The outline of the panel and its arrow.
    QPainterPath outline() const;

    ManagerLanguageModel& language_;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* advancedHeading_ = nullptr;
    QWidget* advancedOptions_ = nullptr;
    QBoxLayout* frame_ = nullptr;
    bool above_ = true;
    int arrowX_ = 0;
};
