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

    // Opens below `anchor`, centred on it (above it when there is no room
    // below on the screen).
    void popUp(QWidget& anchor);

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
