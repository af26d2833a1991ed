/*
 * Builds the products screen once and then keeps it in step with the updates model, the language
 * model and the bindings supplied by the owner. Model signals lead to showState or showStatus,
 * which read the current values again instead of tracking what changed. The product list has no
 * signal here: showProducts fetches it through the bindings, replaces the rows if needed and ends
 * in showState. A language change goes through retranslate, which sets the fixed texts and then
 * runs both paths.
 */
#include "updates/views/ManagerProductsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerProgressSpinner.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerProductRow.h"

namespace {

constexpr char noPackage[] = "Sem instalador compatível";

// The major number is part of the name, so two majors of one product get different object names.
QString rowName(const OwnedProduct::ID& id) {
    return QStringLiteral("productRow.%1.%2").arg(QString::fromStdString(id.product)).arg(id.major);
}

}  // namespace

ManagerProductsView::ManagerProductsView(ManagerUpdatesModel& updates, ManagerLanguageModel& language,
                                         Bindings bindings, QWidget* parent)
    : QWidget(parent), updates_(updates), language_(language), bindings_(std::move(bindings)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    auto* header = new QHBoxLayout;
    QFont titleFont = ManagerTheme::font(ManagerTheme::TextStyle::title);
    titleFont.setBold(true);
    title_ = ManagerTextLabel::make("productsTitle", titleFont);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    refreshButton_ = ManagerActionButtonStyle::button("checkProductsButton");
    connect(refreshButton_, &QPushButton::clicked, this, [this] { bindings_.refresh(); });
    header->addWidget(refreshButton_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    hint_ = ManagerTextLabel::make("productsHint", font(), ManagerTheme::secondaryText());
    stack->addWidget(hint_);

    // The rows have a container of their own, so rows created later still appear between the hint
    // and the package panel, and one call hides them all.
    rows_ = new QWidget;
    rows_->setObjectName(QStringLiteral("productRows"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(18);
    stack->addWidget(rows_);

    packagePanel_ = new QWidget;
    packagePanel_->setObjectName(QStringLiteral("packagePanel"));
    auto* panel = new QVBoxLayout(packagePanel_);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(8);
    packageName_ = ManagerTextLabel::make("packageName", ManagerTheme::font(ManagerTheme::TextStyle::headline));
    panel->addWidget(packageName_);
    auto* panelButtons = new QHBoxLayout;
    openInstaller_ = ManagerActionButtonStyle::button("openInstallerButton");
    checkInstallation_ = ManagerActionButtonStyle::button("checkInstallationButton");
    closePackage_ = ManagerActionButtonStyle::button("closePackageButton");
    // Opens the package that is already ready, through the model; the install button further down
    // goes through the bindings with a product instead.
    connect(openInstaller_, &QPushButton::clicked, this, [this] { updates_.install(); });
    connect(checkInstallation_, &QPushButton::clicked, this, [this] { updates_.recheck(); });
    connect(closePackage_, &QPushButton::clicked, this, [this] { updates_.dismissReadyPackage(); });
    for (QPushButton* control : {openInstaller_, checkInstallation_, closePackage_})
        panelButtons->addWidget(control, 0, Qt::AlignVCenter);
    panelButtons->addStretch(1);
    panel->addLayout(panelButtons);
    stack->addWidget(packagePanel_);

    installButton_ = ManagerActionButtonStyle::button("installProductButton");
    ManagerActionButtonStyle::setProminent(*installButton_);
    connect(installButton_, &QPushButton::clicked, this, [this] {
        // The selection is looked up at the moment of the click, and without one the click does
        // nothing.
        if (auto product = selection()) bindings_.install(*product);
    });
    stack->addWidget(installButton_, 0, Qt::AlignLeft);

    status_ = ManagerTextLabel::make("productsStatus", ManagerTheme::font(ManagerTheme::TextStyle::callout),
                                      ManagerTheme::secondaryText());
    status_->setWordWrap(true);
    stack->addWidget(status_);

    busyRow_ = new QWidget;
    busyRow_->setObjectName(QStringLiteral("productsBusyRow"));
    auto* busy = new QHBoxLayout(busyRow_);
    busy->setContentsMargins(0, 0, 0, 0);
    auto* indicator = new ManagerProgressSpinner(16);
    indicator->setObjectName(QStringLiteral("productsBusyIndicator"));
    busy->addWidget(indicator, 0, Qt::AlignVCenter);
    cancelButton_ = ManagerActionButtonStyle::button("productsCancelButton");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { updates_.cancel(); });
    busy->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    busy->addStretch(1);
    stack->addWidget(busyRow_);
    stack->addStretch(1);

    // These five signals share one slot that rereads everything, so the order in which they arrive
    // does not matter.
    connect(&updates_, &ManagerUpdatesModel::rowsChanged, this, &ManagerProductsView::showState);
    connect(&updates_, &ManagerUpdatesModel::freshChanged, this, &ManagerProductsView::showState);
    connect(&updates_, &ManagerUpdatesModel::busyChanged, this, &ManagerProductsView::showState);
    connect(&updates_, &ManagerUpdatesModel::readyPackageChanged, this, &ManagerProductsView::showState);
    connect(&updates_, &ManagerUpdatesModel::readyReleaseChanged, this, &ManagerProductsView::showState);
    connect(&updates_, &ManagerUpdatesModel::statusChanged, this, &ManagerProductsView::showStatus);
    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerProductsView::retranslate);
    // Has to come last, since it writes to the widgets made above. It also calls the products and
    // selected bindings, so those must work before the constructor returns.
    retranslate();
}

// A selected id counts only while its product is listed. Otherwise a sole product stands in for
// it: with a stale id, a list of one yields that product, while a list of three yields nothing.
// The result is a copy, so it stays valid when the list is replaced.
std::optional<OwnedProduct> ManagerProductsView::selection() const {
    if (auto selected = bindings_.selected()) {
        for (const OwnedProduct& product : products_) {
            if (product.id == *selected) return product;
        }
    }
    if (products_.size() == 1) return products_.front();
    return std::nullopt;
}

void ManagerProductsView::showProducts() {
    std::vector<OwnedProduct> products = bindings_.products();
    // Runs before the move because it compares the new list with the one still held in products_;
    // showState then needs the new one in place.
    showRowsFor(products);
    products_ = std::move(products);
    showState();
}

// Keeps the existing widgets, and with them any keyboard focus, when ids and names match position
// by position. A new order counts as a change: going from A, B to B, A rebuilds both rows.
void ManagerProductsView::showRowsFor(const std::vector<OwnedProduct>& products) {
    bool same = products.size() == products_.size();
    for (std::size_t index = 0; same && index < products.size(); ++index)
        same = products[index].id == products_[index].id && products[index].name == products_[index].name;
    if (same && rowWidgets_.size() == products.size()) return;

    // Deleting a row also takes it out of its parent and the layout, so no separate removal is
    // needed.
    for (ManagerProductRow* row : rowWidgets_) delete row;
    rowWidgets_.clear();
    for (const OwnedProduct& product : products) {
        auto* row = new ManagerProductRow;
        row->setObjectName(rowName(product.id));
        row->setName(QString::fromStdString(product.name));
        // The id is captured by value because the product reference does not outlive this call.
        // The handler refreshes the screen itself, as no signal connected here reports a new
        // selection.
        connect(row, &ManagerProductRow::clicked, this, [this, id = product.id] {
            bindings_.select(id);
            showState();
        });
        rowsLayout_->addWidget(row);
        rowWidgets_.push_back(row);
    }
}

// Derives every visibility and enabled flag from the current state, so it can be called at any
// time and repeated without harm.
void ManagerProductsView::showState() {
    const bool listed = !products_.empty();
    const bool busy = updates_.busy();
    const bool fresh = updates_.fresh();
    const bool packageReady = updates_.readyPackage().has_value();
    const std::optional<OwnedProduct> chosen = selection();
    auto compatible = [this](const PluginUpdateRelease& release) { return updates_.compatible(release); };

    // Row n shows product n, a pairing that showRowsFor keeps by building the rows in list order.
    for (std::size_t index = 0; index < rowWidgets_.size() && index < products_.size(); ++index) {
        ManagerProductRow& row = *rowWidgets_[index];
        const OwnedProduct& product = products_[index];
        // Goes through selection(), so a sole product is marked as chosen before anyone clicks it.
        row.setChosen(chosen && chosen->id == product.id);
        // Without a fresh list nothing about a package is known for sure.
        if (!fresh) {
            row.setAction(QString(), false);
        } else if (auto package = product.package(updates_.rows(), compatible)) {
            // The action text is passed with its length, so it need not end in a null character,
            // and it serves as the key for the translation.
            row.setAction(language_.text(QString::fromUtf8(package->action().data(),
                                                           static_cast<qsizetype>(package->action().size()))),
                          false);
        } else {
            row.setAction(language_.text(noPackage), true);
        }
        // The rows lock while work is running or a package is ready, which keeps clicks from
        // changing the selection meanwhile.
        row.setEnabled(!busy && !packageReady);
    }

    refreshButton_->setVisible(listed);
    refreshButton_->setEnabled(!busy && !packageReady);
    hint_->setVisible(listed);
    rows_->setVisible(listed);

    // Package and release arrive through separate signals, so both are required before the panel
    // takes the install button's place. This also guarantees that the release read below exists.
    const bool panel = packageReady && updates_.readyRelease().has_value();
    packagePanel_->setVisible(listed && panel);
    if (panel) packageName_->setText(QString::fromStdString(updates_.readyRelease()->name));
    // Opening the installer needs a fresh list as well as an idle model; checking the installation
    // and closing the package need only the latter.
    openInstaller_->setEnabled(!busy && fresh);
    checkInstallation_->setEnabled(!busy);
    closePackage_->setEnabled(!busy);
    installButton_->setVisible(listed && !panel);
    installButton_->setEnabled(chosen.has_value() && !busy);

    status_->setVisible(listed);
    // Unlike the other parts, this row does not depend on the list, so Cancel stays within reach
    // while the model is busy with no products shown.
    busyRow_->setVisible(busy);
}

// The model's status is itself the text to look up, so the same status can be shown again in
// another language.
void ManagerProductsView::showStatus() { status_->setText(language_.text(QString::fromStdString(updates_.status()))); }

void ManagerProductsView::retranslate() {
    title_->setText(language_.text("Meus produtos"));
    refreshButton_->setText(language_.text("Conferir produtos"));
    hint_->setText(language_.text("Escolha o produto que deseja instalar neste Mac."));
    openInstaller_->setText(language_.text("Abrir instalador…"));
    checkInstallation_->setText(language_.text("Conferir instalação"));
    closePackage_->setText(language_.text("Fechar pacote"));
    installButton_->setText(language_.text("Instalar neste Mac"));
    cancelButton_->setText(language_.text("Cancelar"));
    // The rows' action texts are translated in showState, which this call reaches even when the
    // rows themselves are kept.
    showProducts();
    showStatus();
}
