#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QString>

class QLabel;

// One product of the products screen: a radio row that selects the product
// when clicked. It shows the radio symbol (filled when the product is the
// selection), the product's name, and at the trailing edge what its best
// installer package would do, or that there is none. The whole rounded
// rectangle takes the click; assistive tools read it as a radio button that
// is checked while its product is the selection.
class ManagerProductRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ManagerProductRow(QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const;

    // Whether the row's product is the selection.
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }

    // The text at the trailing edge; `secondary` draws it in the secondary
    // colour. An empty text shows nothing.
    void setAction(const QString& text, bool secondary);
    QString action() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSymbol();
    // The action's colour, dimmed with the row.
    void showActionColour();

    bool chosen_ = false;
    QLabel* symbol_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* action_ = nullptr;
    QColor actionColour_;
};
