#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogScreenHarness.h"
#include "app/views/ManagerTheme.h"
#include "catalog/views/CatalogProductCard.h"
#include "catalog/views/ManagerCatalogPage.h"
#include "support/qt/EventLoop.h"
#include "support/screens/ScreenTest.h"

namespace {

using catalog_screens::CatalogScreens;
using catalog_screens::issued;
using catalog_screens::product;
using test_support::child;
using test_support::waitUntil;

Catalog presentation(std::vector<std::string> ids) {
    Catalog catalog;
    for (const std::string& id : ids) catalog.products.push_back({id, "Orvanta " + id.substr(8), 1});
    return catalog;
}

std::vector<std::string> cardIds(const ManagerCatalogPage& page) {
    std::vector<std::string> ids;
    for (const CatalogProductCard* card : page.cards()) ids.push_back(card->values().productID);
    return ids;
}

bool shown(const ManagerCatalogPage& page, const char* name) {
    QWidget* widget = child(page, QString::fromLatin1(name));
    return widget != nullptr && widget->isVisibleTo(&page);
}

std::string text(const ManagerCatalogPage& page, const char* name) {
    if (auto* label = child<QLabel>(page, QString::fromLatin1(name))) return label->text().toStdString();
    return child<QAbstractButton>(page, QString::fromLatin1(name))->text().toStdString();
}

class CatalogPage : public CatalogScreens {
protected:
    std::unique_ptr<ManagerLanguageModel> lang = language();

    std::unique_ptr<ManagerCatalogPage> page(std::optional<Catalog> catalog, ManagerOnlineCatalogModel& model,
                                             ManagerCatalogPageSetup setup) {
        auto made = std::make_unique<ManagerCatalogPage>(std::move(catalog), model, *lang, bundle, std::move(setup));
        made->setContentWidth(1232);
        made->resize(1232, 2000);
        made->show();
        return made;
    }
};

TEST_F(CatalogPage, NeitherCatalogShowsOnlyTheHeaderAndUnavailable) {
    auto model = notConfigured();
    auto p = page(std::nullopt, *model, pageSetup());
    EXPECT_TRUE(shown(*p, "catalogUnavailable"));
    EXPECT_EQ(text(*p, "catalogUnavailable"), "Catálogo indisponível.");
    EXPECT_FALSE(shown(*p, "catalogGrid"));
    EXPECT_FALSE(shown(*p, "seriesButton"));
    EXPECT_FALSE(shown(*p, "staleNotice"));
    EXPECT_FALSE(shown(*p, "backToCatalogButton"));
    EXPECT_TRUE(shown(*p, "refreshCatalogButton"));
    EXPECT_EQ(text(*p, "catalogTitle"), "Encontre seu próximo som.");
    EXPECT_EQ(text(*p, "catalogStatus"), "Catálogo embutido. Consulta online não configurada neste build.");
}

TEST_F(CatalogPage, AnEmptyPresentationCatalogShowsAnEmptyGrid) {
    auto model = notConfigured();
    auto p = page(Catalog{}, *model, pageSetup());
    EXPECT_FALSE(shown(*p, "catalogUnavailable"));
    EXPECT_TRUE(shown(*p, "catalogGrid"));
    EXPECT_TRUE(p->cards().empty());
    EXPECT_FALSE(shown(*p, "seriesButton"));
}

TEST_F(CatalogPage, TheRefreshButtonWaitsForAConfiguredIdleCatalog) {
    auto idleModel = notConfigured();
    auto unconfigured = page(std::nullopt, *idleModel, pageSetup());
    auto* refresh = child<QAbstractButton>(*unconfigured, "refreshCatalogButton");
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(shown(*unconfigured, "catalogBusy"));
    EXPECT_EQ(refresh->toolTip().toStdString(), "Procura novidades no catálogo. Nenhum plugin é instalado.");

    auto model = configured(std::nullopt);
    auto p = page(std::nullopt, *model, pageSetup());
    // Configured, but no catalog to show yet: the button stays usable.
    EXPECT_TRUE(shown(*p, "catalogUnavailable"));
    EXPECT_EQ(text(*p, "catalogStatus"), "Catálogo online configurado.");
    ASSERT_TRUE(test_support::click(*p, "refreshCatalogButton"));
    ASSERT_TRUE(waitUntil([&] { return *fetches == 1; }));
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(child<QAbstractButton>(*p, "refreshCatalogButton")->isEnabled());
    EXPECT_TRUE(shown(*p, "catalogBusy"));
    // A click while busy starts nothing.
    ASSERT_TRUE(test_support::click(*p, "refreshCatalogButton"));

    model->cancel();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(*fetches, 1);
    EXPECT_TRUE(child<QAbstractButton>(*p, "refreshCatalogButton")->isEnabled());
    EXPECT_FALSE(shown(*p, "catalogBusy"));
    EXPECT_EQ(text(*p, "catalogStatus"), "Consulta interrompida. Catálogo anterior preservado.");
}

TEST_F(CatalogPage, TheSeriesButtonOnlyWhenTheSeriesHasProducts) {
    auto model = notConfigured();
    auto without = page(presentation({"orvanta.kestrune", "orvanta.x"}), *model, pageSetup());
    EXPECT_EQ(cardIds(*without), (std::vector<std::string>{"orvanta.kestrune", "orvanta.x"}));
    EXPECT_FALSE(shown(*without, "seriesButton"));

    auto p = page(presentation({"orvanta.x", "orvanta.strenk-gate", "orvanta.kestrune", "orvanta.volmira"}), *model,
                  pageSetup());
    std::vector<bool> changes;
    QObject::connect(p.get(), &ManagerCatalogPage::seriesOpenChanged, [&](bool open) { changes.push_back(open); });
    EXPECT_EQ(cardIds(*p), (std::vector<std::string>{"orvanta.kestrune", "orvanta.x"}));
    EXPECT_TRUE(shown(*p, "seriesButton"));
    EXPECT_FALSE(shown(*p, "backToCatalogButton"));
    EXPECT_EQ(child<QLabel>(*p, "seriesExplore")->text().toStdString(), "Explorar a série");

    ASSERT_TRUE(test_support::click(*p, "seriesButton"));
    EXPECT_TRUE(p->seriesOpen());
    EXPECT_EQ(text(*p, "catalogTitle"), "Strenk Series");
    EXPECT_EQ(cardIds(*p), (std::vector<std::string>{"orvanta.strenk-gate", "orvanta.volmira"}));
    EXPECT_TRUE(shown(*p, "backToCatalogButton"));
    EXPECT_EQ(text(*p, "backToCatalogButton"), "Voltar ao catálogo");
    EXPECT_FALSE(shown(*p, "seriesButton"));

    ASSERT_TRUE(test_support::click(*p, "backToCatalogButton"));
    EXPECT_FALSE(p->seriesOpen());
    EXPECT_EQ(cardIds(*p), (std::vector<std::string>{"orvanta.kestrune", "orvanta.x"}));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(CatalogPage, WithASnapshotTheSignedCatalogIsListed) {
    auto model = configured(payload({product("orvanta.y", "Orvanta Y Online"),
                                     product("orvanta.soon", "Orvanta Soon", "coming-soon"),
                                     product("orvanta.strenk-gate", "Orvanta Strenk Gate Online")}));
    ASSERT_TRUE(model->snapshot().has_value());
    auto p = page(presentation({"orvanta.kestrune", "orvanta.x"}), *model, pageSetup());
    EXPECT_EQ(cardIds(*p), (std::vector<std::string>{"orvanta.y", "orvanta.soon"}));
    const CatalogProductCard& first = *p->cards()[0];
    EXPECT_EQ(first.values().name, "Orvanta Y Online");
    EXPECT_EQ(first.values().badge, "CONHEÇA O PLUGIN");
    EXPECT_EQ(first.values().page, "https://www.orvanta.example/plugins/y/");
    EXPECT_EQ(first.values().subtitle, "1.2.0 · AU / VST3 · macOS 13.0.0");
    EXPECT_EQ(p->cards()[1]->values().page, std::nullopt);
    EXPECT_TRUE(shown(*p, "seriesButton"));
    EXPECT_FALSE(shown(*p, "staleNotice"));
}

TEST_F(CatalogPage, TheStaleNoticeAppearsAtTheFirstEvaluationAfterExpiry) {
    auto model = configured(payload({product("orvanta.y", "Orvanta Y")}));
    const std::int64_t expiresAt = model->snapshot()->payload.expiresAt;
    auto now = std::make_shared<std::atomic<std::int64_t>>(expiresAt - 10);
    auto evaluations = std::make_shared<std::atomic<int>>(0);
    auto clock = [now, evaluations] {
        ++*evaluations;
        return now->load();
    };
    auto p = page(std::nullopt, *model, pageSetup(clock, std::chrono::milliseconds(40)));
    EXPECT_FALSE(shown(*p, "staleNotice"));

    // One second before the expiry nothing shows, evaluation after evaluation.
    *now = expiresAt - 1;
    const int seen = *evaluations;
    ASSERT_TRUE(waitUntil([&] { return *evaluations >= seen + 2; }));
    EXPECT_FALSE(shown(*p, "staleNotice"));

    // From the expiry on, the next evaluation shows it, with no user action.
    *now = expiresAt;
    ASSERT_TRUE(waitUntil([&] { return shown(*p, "staleNotice"); }, std::chrono::seconds(30)));
    EXPECT_EQ(text(*p, "staleNotice"), "Catálogo salvo desatualizado.");
    QPalette palette = child<QLabel>(*p, "staleNotice")->palette();
    EXPECT_EQ(palette.color(QPalette::WindowText), ManagerTheme::orange());
    // The expired catalog stays listed.
    EXPECT_EQ(cardIds(*p), (std::vector<std::string>{"orvanta.y"}));
}

TEST_F(CatalogPage, ColumnsAndPictureHeightsFollowTheWidth) {
    auto model = notConfigured();
    auto p = page(presentation({"orvanta.a", "orvanta.b", "orvanta.c", "orvanta.d"}), *model, pageSetup());
    struct Row {
        int width;
        int columns;
        int pictureArea;
    };
    for (const Row& row : {Row{752, 1, 360 + 24}, Row{864, 2, 253 + 24}, Row{1000, 2, 297 + 24},
                           Row{1308, 3, 253 + 24}, Row{2000, 3, 360 + 24}, Row{300, 1, 230 + 24}}) {
        p->setContentWidth(row.width);
        // The grid's minimum width follows its new columns once laid out.
        test_support::processEvents();
        p->resize(row.width, 3000);
        test_support::processEvents();
        EXPECT_EQ(p->columnCount(), row.columns) << row.width;
        const auto& cards = p->cards();
        ASSERT_EQ(cards.size(), 4u);
        // Cards fill their columns left to right, 24 apart.
        const int cardWidth = (row.width - 24 * (row.columns - 1)) / row.columns;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const int column = static_cast<int>(i) % row.columns;
            EXPECT_NEAR(cards[i]->x(), column * (cardWidth + 24), 1) << row.width << " card " << i;
            EXPECT_NEAR(cards[i]->width(), cardWidth, 1) << row.width << " card " << i;
            EXPECT_EQ(child(*cards[i], "pictureArea")->height(), row.pictureArea) << row.width;
        }
        if (row.columns < 4) {
            EXPECT_GE(cards[row.columns]->y(), cards[0]->y() + cards[0]->height() + 24);
        }
    }
}

TEST_F(CatalogPage, ARebuildKeepsTheCardsAndTheirOpenPreview) {
    auto model = configured(std::nullopt);
    auto p = page(presentation({"orvanta.kestrune", "orvanta.x"}), *model, pageSetup());
    CatalogProductCard* card = p->cards()[1];
    card->setExpanded(true);
    ASSERT_TRUE(card->expanded());

    lang->setLanguage("en");
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return model->busy(); }));
    model->cancel();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    ASSERT_EQ(p->cards().size(), 2u);
    EXPECT_EQ(p->cards()[1], card);
    EXPECT_TRUE(card->expanded());
    EXPECT_EQ(text(*p, "catalogTitle"), "Find your next sound.");
    EXPECT_EQ(text(*p, "catalogStatus"), "Lookup interrupted. Previous catalog kept.");
    EXPECT_EQ(text(*p, "refreshCatalogButton"), "Refresh catalog");
    card->setExpanded(false);
}

}  // namespace
