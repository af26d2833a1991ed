#pragma once
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "updates/OwnedProduct.h"

class ManagerLanguageModel;
class ManagerProductRow;
class ManagerUpdatesModel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The products screen: the user's products as a radio list, each with what
// its best installer package would do, one install button for the selected
// product, and, once a package has been downloaded and verified, a panel to
// open it, confirm the installation or close it. The installers model's
// status line and, while it works, a busy row with "Cancelar" complete it.
//
// It reads the installers model and calls its operations for the package
// panel and the cancel button; installing and reloading go to the window's
// install flow. The only rule of its own is the selection: a lone product
// counts as selected.
class ManagerProductsView : public QWidget {
    Q_OBJECT
public:
    // What the window hands the screen.
    struct Bindings {
        // The product list, computed afresh each time the screen draws.
        std::function<std::vector<OwnedProduct>()> products;
        // The window's selected product, and how a row changes it.
        std::function<std::optional<OwnedProduct::ID>()> selected;
        std::function<void(const OwnedProduct::ID&)> select;
        // The install flow for a product, and the reload of the list.
        std::function<void(const OwnedProduct&)> install;
        std::function<void()> refresh;
    };

    ManagerProductsView(ManagerUpdatesModel& updates, ManagerLanguageModel& language, Bindings bindings,
                        QWidget* parent = nullptr);

    // The product the install button installs: the selected one while it is
    // listed, else the only product when there is exactly one, else none.
    std::optional<OwnedProduct> selection() const;

    // Draws the screen again from the product list, the selection and the
    // model (the window calls it when product names or the selection may
    // have changed).
    void showProducts();

private:
    // Makes one row per product when the list differs from the rows shown.
    void showRowsFor(const std::vector<OwnedProduct>& products);
    // Everything that follows the model: row texts and states, the panel or
    // the install button, the status line and the busy row.
    void showState();
    void showStatus();
    void retranslate();

    ManagerUpdatesModel& updates_;
    ManagerLanguageModel& language_;
    Bindings bindings_;
    std::vector<OwnedProduct> products_;

    QLabel* title_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<ManagerProductRow*> rowWidgets_;
    QWidget* packagePanel_ = nullptr;
    QLabel* packageName_ = nullptr;
    QPushButton* openInstaller_ = nullptr;
    QPushButton* checkInstallation_ = nullptr;
    QPushButton* closePackage_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
