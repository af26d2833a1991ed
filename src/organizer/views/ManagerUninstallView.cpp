/*
 * Lets the user pick one product and its formats and, after a confirmation, has the model
 * uninstall them. The model owns the choice: the picker and the checkboxes write to it, and
 * showState() copies its state back to them on uninstallChanged. Readiness is checked again when
 * the sheet or the window behind it becomes active, and once more at the click on the uninstall
 * button, because it can change while the sheet is open.
 */
#include "organizer/views/ManagerUninstallView.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerPicker.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"
#include "organizer/ManagerInstalledProduct.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/ManagerUninstallTexts.h"

namespace {

using ManagerTheme::TextStyle;

// Each string is at once the checkbox label, the end of its object name, the key in formats_ and
// the value exchanged with the model, so its spelling must match the entries of state.formats.
constexpr const char* formatNames[] = {"AU", "VST3", "AAX"};
// Its first sentence says that presets and the manager stay.
constexpr char notice[] =
    "Seus presets e o próprio Manager são preservados. Uma cópia recuperável dos arquivos removidos ficará em "
    "Application Support/Orvanta/Installer Backups.";
constexpr char notReadyText[] = "Disponível na versão comercial instalada em Aplicativos.";

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ManagerUninstallView::ManagerUninstallView(ManagerOrganizerModel& model, ManagerLanguageModel& language,
                                           QWidget* parent)
    : ManagerSheet(600, 18, parent), model_(&model), language_(language) {
    setObjectName(QStringLiteral("uninstallSheet"));
    auto& stack = this->stack();

    title_ = addTitle("uninstallTitle");
    intro_ = ManagerTextLabel::make("uninstallIntro", ManagerTheme::font(TextStyle::body), {.wrap = true});
    stack.addWidget(intro_);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerLabel_ = ManagerTextLabel::make("productPickerLabel", ManagerTheme::font(TextStyle::body));
    pickerRow->addWidget(pickerLabel_);
    picker_ = new ManagerPicker;
    picker_->setObjectName(QStringLiteral("productPicker"));
    pickerLabel_->setBuddy(picker_);
    // Items start without text and carry the product id as data; retranslate() names them, and the
    // id stays the same in every language.
    for (ManagerInstalledProduct product : ManagerInstalledProducts::allCases())
        picker_->addItem(QString(), qs(std::string(ManagerInstalledProducts::id(product))));
    pickerRow->addWidget(picker_, 1);
    stack.addLayout(pickerRow);

    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(18);
    for (const char* format : formatNames) {
        auto* box = new QCheckBox(QString::fromLatin1(format));
        box->setObjectName(QStringLiteral("format") + QString::fromLatin1(format));
        // `format` points to a string literal, which lasts for the whole program, so the handler
        // can keep the bare pointer.
        connect(box, &QCheckBox::toggled, this, [this, format](bool on) {
            if (model_) model_->setUninstallFormat(format, on);
        });
        formats_[format] = box;
        formatRow->addWidget(box);
    }
    formatRow->addStretch(1);
    stack.addLayout(formatRow);

    notice_ = ManagerTextLabel::make("uninstallNotice", ManagerTheme::font(TextStyle::callout),
                                     ManagerTheme::secondaryText(), {.wrap = true});
    stack.addWidget(notice_);
    status_ = ManagerTextLabel::make("uninstallStatus", ManagerTheme::font(TextStyle::callout),
                                     {.wrap = true, .selectable = true});
    stack.addWidget(status_);
    notReady_ = ManagerTextLabel::make("uninstallNotReady", ManagerTheme::font(TextStyle::caption),
                                       ManagerTheme::orange(), {.wrap = true});
    stack.addWidget(notReady_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = closeButton("uninstallCloseButton");
    buttons->addWidget(close_);
    uninstall_ = button("uninstallButton");
    ManagerActionButtonStyle::setDestructive(*uninstall_);
    connect(uninstall_, &QPushButton::clicked, this, &ManagerUninstallView::confirm);
    buttons->addWidget(uninstall_);
    stack.addLayout(buttons);

    // activated comes from the user's choice and not from setCurrentIndex(), so showState() does
    // not trigger it. An id that maps to no product is ignored.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        auto product = ManagerInstalledProducts::fromRawValue(picker_->itemData(index).toString().toStdString());
        if (product && model_) model_->setUninstallProduct(*product);
    });
    connect(&model, &ManagerOrganizerModel::uninstallChanged, this, &ManagerUninstallView::showState);
    // The window behind the sheet may be the one the user comes back to.
    if (parent != nullptr) parent->window()->installEventFilter(this);
    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerUninstallView::retranslate);
    retranslate();
}

// The model is prepared first, so the sheet appears with the state of this opening.
void ManagerUninstallView::open() {
    if (model_) model_->openUninstall();
    showState();
    ManagerSheet::open();
}

// When the sheet becomes active the user may be coming back from another application, where
// readiness could have changed. The event still goes on to the base class.
bool ManagerUninstallView::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && model_) model_->recheckUninstall();
    return ManagerSheet::event(event);
}

// The filter is installed at construction, before the sheet is shown, so isVisible() limits the
// recheck to the time the sheet is on screen.
bool ManagerUninstallView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && isVisible() && model_) model_->recheckUninstall();
    return ManagerSheet::eventFilter(watched, event);
}

void ManagerUninstallView::retranslate() {
    setTitle(language_.text("Desinstalar plugins"));
    intro_->setText(language_.text("Escolha os produtos e formatos que deseja remover deste Mac."));
    pickerLabel_->setText(language_.text("Plugin"));
    // The visible label is a separate widget, so its translated text is also given to the picker
    // for assistive tools.
    picker_->setAccessibleName(pickerLabel_->text());
    // The stored id is mapped back to a product and the item's text replaced in place, which keeps
    // the order and the current choice.
    for (int i = 0; i < picker_->count(); ++i) {
        auto product = ManagerInstalledProducts::fromRawValue(picker_->itemData(i).toString().toStdString());
        if (product) picker_->setItemText(i, qs(language_.text(ManagerInstalledProducts::name(*product))));
    }
    notice_->setText(language_.text(notice));
    notReady_->setText(language_.text(notReadyText));
    close_->setText(language_.text("Fechar"));
    uninstall_->setText(language_.text("Desinstalar…"));
    showState();
}

void ManagerUninstallView::showState() {
    if (!model_) return;
    const auto& state = model_->uninstallState();
    {
        // The index is looked up by id; findData() gives -1 for an id it does not hold, which
        // leaves the picker with no item chosen.
        const QSignalBlocker block(picker_);
        picker_->setCurrentIndex(picker_->findData(qs(std::string(ManagerInstalledProducts::id(state.product)))));
    }
    picker_->setEnabled(!state.busy);
    for (auto& [format, box] : formats_) {
        // toggled also fires for setChecked(), so without the blocker drawing the state would call
        // setUninstallFormat() in the middle of the redraw.
        const QSignalBlocker block(box);
        box->setChecked(state.formats.count(format) > 0);
        box->setEnabled(!state.busy);
    }
    status_->setText(qs(ManagerUninstallTexts::shown(state.status, [this](std::string_view text) {
        return language_.text(text);
    })));
    notReady_->setVisible(!state.ready);
    close_->setEnabled(!state.busy);
    uninstall_->setEnabled(model_->canUninstall());
    setDismissable(!state.busy);
    fitHeight();
}

void ManagerUninstallView::confirm() {
    // Readiness as it is at the click: when the script went meanwhile, the
    // sheet now says so (the not-ready line) instead of asking.
    if (!model_ || !model_->recheckUninstall()) return;
    const auto& state = model_->uninstallState();
    auto* box = ManagerSheet::makeConfirmation(
        "uninstallConfirmation", qs(language_.text(ManagerUninstallTexts::confirmationTitle(state.product))),
        language_.text("O macOS pedirá autorização de administrador. Isso remove somente os formatos selecionados "
                       "deste Mac."));
    auto* go = box->addButton(qs(language_.text(ManagerUninstallTexts::confirmationAction(state.formats))),
                              ManagerAlert::Role::destructive);
    go->setObjectName(QStringLiteral("uninstallConfirmButton"));
    auto* cancel = box->addButton(language_.text("Cancelar"), ManagerAlert::Role::cancel);
    cancel->setObjectName(QStringLiteral("uninstallCancelButton"));
    // Cancel is both the default and the escape button, so neither Return nor Escape starts a
    // removal from the dialog's defaults.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // uninstall() takes no arguments and works from the model's own state; the dialog's title and
    // action text were written from that state when it was built.
    connect(go, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->uninstall();
    });
    confirmation_ = box;
    box->open();
}
