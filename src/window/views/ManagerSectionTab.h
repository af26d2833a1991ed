#pragma once
#include <QAbstractButton>

#include "app/ManagerSection.h"

// One section tab of the frame: the section's symbol and translated title,
// semibold 14 pixels, padded 16 by 12. The selected tab is cyan on a faint
// cyan fill with a cyan outline (rounded rectangle of radius 10) and carries
// the accessibility state "selected"; the others are grey on nothing.
class ManagerSectionTab : public QAbstractButton {
    Q_OBJECT
public:
    ManagerSectionTab(ManagerSection section, QWidget* parent = nullptr);

    ManagerSection section() const { return section_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ManagerSection section_;
    bool selected_ = false;
};
