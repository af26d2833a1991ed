#pragma once
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "catalog/Catalog.h"
#include "catalog/ManagerOnlineCatalogController.h"
#include "platform/Bundle.h"

class CatalogProductCard;
class ManagerLanguageModel;
class ManagerOnlineCatalogModel;
class ManagerProgressSpinner;
class QGridLayout;
class QLabel;
class QPushButton;

// What the catalog page takes besides the models and the bundle; by default
// the application's: the build's web site for the product pages, and the
// system clock read every 30 seconds for the stale notice.
struct ManagerCatalogPageSetup {
    std::string websiteOrigin = ManagerBuildProfile::websiteOrigin;
    // Seconds since 1970.
    std::function<std::int64_t()> clock = &ManagerOnlineCatalogController::systemClock;
    std::chrono::milliseconds staleCheckPeriod{std::chrono::seconds(30)};
};

// The "Catálogo" section: the maker's products as a grid of cards, from the
// verified online catalog once one is accepted, otherwise from the
// presentation catalog; with the refresh button, the online catalog's status
// line, the notice that the accepted catalog has expired, and the switch
// between the main catalog and the product series.
//
// The series mode is the root view's: the page shows it and its buttons ask
// for a change (seriesOpenChanged); the root view sets it back with
// setSeriesOpen. The page is rebuilt on every change of the online catalog
// model and of the language; cards of the same product survive a rebuild,
// with their preview open or closed.
class ManagerCatalogPage : public QWidget {
    Q_OBJECT
public:
    // `bundle` is where the card pictures are looked up.
    ManagerCatalogPage(std::optional<Catalog> catalog, ManagerOnlineCatalogModel& onlineCatalog,
                       ManagerLanguageModel& language, platform::Bundle bundle, ManagerCatalogPageSetup setup = {},
                       QWidget* parent = nullptr);
    ~ManagerCatalogPage() override;

    bool seriesOpen() const { return seriesOpen_; }
    void setSeriesOpen(bool open);

    // The usable width the grid is laid out for.
    int contentWidth() const { return contentWidth_; }
    void setContentWidth(int width);

    // The cards in grid order, and the grid's column count.
    const std::vector<CatalogProductCard*>& cards() const { return cards_; }
    int columnCount() const { return columns_; }

signals:
    void seriesOpenChanged(bool open);

private:
    void rebuild();
    void retranslate();
    void showHeader();
    void showProducts();
    // Restarts the stale notice's period and evaluates it at once.
    void showStaleNotice();
    void evaluateStaleNotice();
    void layoutGrid();
    QPushButton* makeSeriesButton();

    std::optional<Catalog> catalog_;
    ManagerOnlineCatalogModel& onlineCatalog_;
    ManagerLanguageModel& language_;
    platform::Bundle bundle_;
    ManagerCatalogPageSetup setup_;
    bool seriesOpen_ = false;
    int contentWidth_ = 0;
    int columns_ = 0;
    double imageHeight_ = 0;
    QTimer staleTimer_;

    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    ManagerProgressSpinner* busy_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QLabel* staleNotice_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QPushButton* seriesButton_ = nullptr;
    QLabel* seriesLabel_ = nullptr;
    QLabel* seriesExplore_ = nullptr;
    std::vector<CatalogProductCard*> cards_;
};
