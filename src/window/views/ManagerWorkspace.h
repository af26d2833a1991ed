#pragma once
#include <QWidget>

#include <vector>

#include "app/ManagerSection.h"

class ManagerLanguageModel;
class ManagerSectionTab;
class QBoxLayout;
class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace platform {
class Bundle;
}

// The window's fixed frame, top to bottom: the header (the maker's logo and
// the product title from the bundle's pictures, or the title as text, then
// the caller's header actions at the trailing edge), the section tabs, a
// divider, the scrolling content area, a divider and the footer row with the
// caller's controls at the trailing edge. It puts the dark look on
// everything inside it.
//
// The selected section is the caller's: the workspace shows it and a tab
// writes it through setSelection, which tells the caller (selectionChanged).
class ManagerWorkspace : public QWidget {
    Q_OBJECT
public:
    ManagerWorkspace(ManagerLanguageModel& language, const platform::Bundle& bundle, QWidget* parent = nullptr);

    ManagerSection selection() const { return selection_; }
    void setSelection(ManagerSection section);

    // The caller's header actions, after the flexible space.
    void addHeaderAction(QWidget* action);
    // The caller's content, placed in the scroll area with 24 pixels of
    // padding on every side and aligned to the top.
    void setContent(QWidget* content);
    // The caller's footer controls, at the trailing edge, in order.
    void addFooterControl(QWidget* control);

    QScrollArea* scrollArea() const { return scrollArea_; }
    // The scroll bar the user sees: it floats over the content's right
    // padding, so it takes no width from the content when it appears.
    QScrollBar* scrollBar() const { return overlayBar_; }
    // The width the content is built for: the scroll area's whole width less
    // the padding on both sides, whether or not the scroll bar shows.
    int contentWidth() const;
    // max(available - 48, 0): never negative.
    static int contentWidth(int availableWidth);

    // Shows the top of the content (a new page, or another view of one).
    void scrollToTop();

signals:
    // The selection changed, from a tab or from the caller.
    void selectionChanged(ManagerSection section);
    // The content's usable width changed (the window was resized).
    void contentWidthChanged(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    // Places the floating scroll bar along the right edge and shows it
    // only while there is something to scroll.
    void placeScrollBar();

    ManagerLanguageModel& language_;
    ManagerSection selection_ = ManagerSection::products;
    std::vector<ManagerSectionTab*> tabs_;
    QBoxLayout* actions_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* content_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QScrollBar* overlayBar_ = nullptr;
    QBoxLayout* footer_ = nullptr;
    int lastContentWidth_ = -1;
};
