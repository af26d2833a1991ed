/*
 * Tests the catalog's product card: the picture, texts and links it shows for given values, how
 * its enlarged preview opens, sizes itself and closes, and which image bytes are read or refused.
 * The card tests write any picture files into the fixture's bundle first, then build a card from
 * values() with a language model and that bundle, and look at its children by name. The last test
 * needs no fixture and hands bytes straight to CatalogPicture::read.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "CatalogScreenHarness.h"
#include "catalog/views/CatalogGradientText.h"
#include "catalog/views/CatalogPicture.h"
#include "catalog/views/CatalogProductCard.h"
#include "catalog/views/CatalogProductPreview.h"
#include "support/qt/EventLoop.h"
#include "support/screens/ScreenTest.h"
#include "support/screens/UrlRecorder.h"

namespace {

using catalog_screens::CatalogScreens;
using test_support::child;

CatalogProductCard::Values values(const std::string& id, bool freeDownload = false,
                                  std::optional<std::string> page = std::nullopt) {
    // The 288 is the picture height; the first test finds it again in a band of 288 + 24 = 312
    // pixels.
    return {id, "Orvanta Card", "1.2.0 · AU / VST3 · macOS 13.0.0", "CONHEÇA O PLUGIN", std::move(page),
            freeDownload, 288};
}

// isVisibleTo asks whether the widget would appear if the card were shown, so cards that are never
// put on screen can be tested too.
bool shown(const QWidget& card, const char* name) {
    QWidget* widget = child(card, QString::fromLatin1(name));
    return widget != nullptr && widget->isVisibleTo(&card);
}

QString labelText(const QWidget& card, const char* name) {
    return child<QLabel>(card, QString::fromLatin1(name))->text();
}

class Card : public CatalogScreens {};

TEST_F(Card, PictureAndPlaceholderFollowTheTableAndTheFiles) {
    picture("gate", catalog_screens::png());
    picture("brellin", catalog_screens::png());
    // The PNG signature followed by plain text: the file exists under its right name but does not
    // decode.
    picture("volmira", QByteArray("\x89PNG\r\n\x1a\n damaged", 17));
    auto language = this->language();
    struct Row {
        std::string id;
        bool picture;
        std::string description;
    };
    // Known products without a usable picture keep their own description: orvanta.strenk-eq has no
    // file here and orvanta.volmira a damaged one. orvanta.unknown and the bare orvanta get the
    // general sentence. The file is not named after the whole id: orvanta.strenk-gate reads the
    // asset gate.
    const std::vector<Row> table = {
        {"orvanta.strenk-gate", true, "Controle o silêncio. Preserve a interpretação."},
        {"orvanta.tallowin", true, "Pré-amplificador, compressor, equalizador e de-esser para voz."},
        {"orvanta.unknown", false, "Conheça esta ferramenta da Orvanta."},
        {"orvanta.strenk-eq", false, "Encontre o equilíbrio em cada faixa de frequência."},
        {"orvanta.volmira", false, "Análise e ajuste dos níveis de entrega."},
        {"orvanta", false, "Conheça esta ferramenta da Orvanta."},
    };
    for (const Row& row : table) {
        CatalogProductCard card(*language, bundle, values(row.id));
        EXPECT_EQ(shown(card, "pictureButton"), row.picture) << row.id;
        EXPECT_EQ(shown(card, "picturePlaceholder"), !row.picture) << row.id;
        EXPECT_EQ(shown(card, "viewInterfaceButton"), row.picture) << row.id;
        EXPECT_EQ(labelText(card, "description").toStdString(), row.description) << row.id;
        if (!row.picture) {
            EXPECT_EQ(labelText(card, "placeholderText").toStdString(), "Interface em breve");
        }
        // The picture band keeps its height either way.
        EXPECT_EQ(child(card, "pictureArea")->height(), 288 + 24) << row.id;
    }
}

TEST_F(Card, ThePictureAndViewInterfaceOpenThePreviewAndEscapeClosesIt) {
    picture("gate", catalog_screens::png());
    auto language = this->language();
    QWidget window;
    window.resize(500, 700);
    auto* card = new CatalogProductCard(*language, bundle, values("orvanta.strenk-gate"), &window);
    card->resize(480, 680);
    window.show();
    auto* button = child<QAbstractButton>(*card, "pictureButton");
    EXPECT_EQ(button->toolTip().toStdString(), "Ampliar interface");
    EXPECT_EQ(button->accessibleName().toStdString(), "Ampliar interface de Orvanta Card");

    for (const char* control : {"pictureButton", "viewInterfaceButton"}) {
        ASSERT_TRUE(test_support::click(*card, control));
        ASSERT_TRUE(card->expanded()) << control;
        CatalogProductPreview* preview = card->preview();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->windowModality(), Qt::WindowModal);
        EXPECT_EQ(child<QLabel>(*preview, "previewName")->text().toStdString(), "Orvanta Card");
        EXPECT_TRUE(child(*preview, "previewPicture")->isVisible());
        EXPECT_EQ(child<QLabel>(*preview, "previewCaption")->text().toStdString(),
                  "Prévia da interface · imagem ilustrativa, não interativa");
        // Closing has to reach the card and not just the sheet, or expanded() would stay true.
        // Events are run before asking, so that a close delivered through the event loop counts.
        QTest::keyClick(preview, Qt::Key_Escape);
        test_support::processEvents();
        EXPECT_FALSE(card->expanded()) << control;
    }

    ASSERT_TRUE(test_support::click(*card, "viewInterfaceButton"));
    ASSERT_TRUE(card->expanded());
    ASSERT_TRUE(test_support::click(*card->preview(), "previewCloseButton"));
    EXPECT_FALSE(card->expanded());
}

TEST_F(Card, ThePreviewSizes) {
    auto language = this->language();
    QWidget window;
    window.resize(1280, 860);
    auto* card = new CatalogProductCard(*language, bundle, values("orvanta.unknown"), &window);
    window.show();
    // orvanta.unknown has no picture, so the buttons that open the preview are hidden and it is
    // opened directly.
    card->setExpanded(true);
    ASSERT_TRUE(card->expanded());
    CatalogProductPreview& preview = *card->preview();
    test_support::processEvents();
    EXPECT_EQ(preview.minimumSize(), QSize(620, 460));
    EXPECT_EQ(preview.maximumSize(), QSize(1100, 800));
    EXPECT_EQ(preview.size(), QSize(850, 650));
    // Over a smaller window it keeps inside it, down to its minimum.
    struct Row {
        QSize window, sheet;
    };
    // The rows agree with 40 pixels taken off each dimension, kept between 620 x 460 and 850 x
    // 650. A window of 800 x 680 gives 760 x 640, and 890 x 690 just leaves the full 850 x 650. A
    // window of 600 x 400 would leave 560 x 360, so the minimum wins and the sheet is larger than
    // the window.
    for (const Row& row : {Row{{1280, 860}, {850, 650}}, Row{{800, 680}, {760, 640}}, Row{{890, 690}, {850, 650}},
                           Row{{600, 400}, {620, 460}}})
        EXPECT_EQ(CatalogProductPreview::sizeFor(row.window), row.sheet) << row.window.width();
    // Without a picture the preview shows the name and the caption only.
    EXPECT_FALSE(child(preview, "previewPicture")->isVisible());
    card->setExpanded(false);
    EXPECT_FALSE(card->expanded());
}

TEST_F(Card, FreeDownloadBadgeAndPageLink) {
    test_support::UrlRecorder recorder;
    // From here on Qt hands https addresses to the recorder's open slot instead of a browser, so
    // the clicks below can be checked.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    const std::string page = "https://www.orvanta.example/plugins/kestrune/";
    auto language = this->language();
    struct Row {
        const char* what;
        bool freeDownload;
        std::optional<std::string> page;
        bool capsule;
        bool badge;
        bool link;
    };
    // The free download wins over the page: with both set, the capsule replaces the badge and the
    // link. Without it the badge is shown in either case, and the link only when there is a page.
    const std::vector<Row> table = {
        {"free download hides the badge and the page", true, page, true, false, false},
        {"free download without a page", true, std::nullopt, true, false, false},
        {"a page without free download", false, page, false, true, true},
        {"neither", false, std::nullopt, false, true, false},
    };
    for (const Row& row : table) {
        QWidget window;
        auto* card = new CatalogProductCard(*language, bundle, values("orvanta.kestrune", row.freeDownload, row.page),
                                            &window);
        window.show();
        EXPECT_EQ(shown(*card, "freeDownloadButton"), row.capsule) << row.what;
        EXPECT_EQ(shown(*card, "badge"), row.badge) << row.what;
        EXPECT_EQ(shown(*card, "pageLink"), row.link) << row.what;
        if (row.capsule) {
            ASSERT_TRUE(test_support::click(*card, "freeDownloadButton"));
        }
        if (row.link) {
            ASSERT_TRUE(test_support::click(*card, "pageLink"));
        }
    }
    // Gives https back to Qt's default handling, so later tests in this process do not depend on a
    // recorder that ends here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // One address per click, in the order of the rows: two capsules, then one page link; the last
    // row clicks nothing. The first row has a page too, yet its capsule opens the library. The
    // outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(recorder.urls, (std::vector<QUrl>{QUrl("https://api.orvanta.example/plugins/library?lang=pt#free-section"),
                                               QUrl("https://api.orvanta.example/plugins/library?lang=pt#free-section"),
                                               QUrl(QString::fromStdString(page))}));
}

TEST_F(Card, TextsFollowTheLanguage) {
    picture("gate", catalog_screens::png());
    auto language = this->language();
    CatalogProductCard card(*language, bundle, values("orvanta.strenk-gate", false, "https://www.orvanta.example/x/"));
    // The card already exists in pt-BR, and no events are run before the checks, so its texts have
    // to change during this call. Even the badge, which values() passed in as Portuguese text,
    // must come out translated.
    language->setLanguage("en");
    EXPECT_EQ(labelText(card, "badge").toStdString(), "DISCOVER THE PLUG-IN");
    EXPECT_EQ(labelText(card, "description").toStdString(), "Control the silence. Keep the performance.");
    EXPECT_EQ(labelText(card, "subtitle").toStdString(), "1.2.0 · AU / VST3 · macOS 13.0.0");
    EXPECT_EQ(child<QAbstractButton>(card, "viewInterfaceButton")->text().toStdString(), "View interface");
    EXPECT_EQ(child<QAbstractButton>(card, "pageLink")->text().toStdString(), "Discover the plug-in ↗");
    EXPECT_EQ(child<QAbstractButton>(card, "pictureButton")->accessibleName().toStdString(),
              "Enlarge interface of Orvanta Card");
    // Names are shown as they are.
    EXPECT_EQ(child<CatalogGradientText>(card, "name")->text().toStdString(), "Orvanta Card");
}

TEST_F(Card, ANewProductGetsItsOwnPicture) {
    picture("gate", catalog_screens::png());
    auto language = this->language();
    CatalogProductCard card(*language, bundle, values("orvanta.strenk-gate"));
    EXPECT_FALSE(card.image().isNull());
    // orvanta.unknown has no picture of its own, so an image kept from the product before would
    // show up here.
    card.setValues(values("orvanta.unknown"));
    EXPECT_TRUE(card.image().isNull());
    EXPECT_EQ(labelText(card, "description").toStdString(), "Conheça esta ferramenta da Orvanta.");
}

// A PNG whose header announces `side` x `side` pixels, with the header's
// checksum made right, so only the size can refuse it.
QByteArray announcing(std::uint32_t side) {
    QByteArray data = catalog_screens::png(QSize(4, 4));
    // A PNG holds its width and height as 32-bit numbers at offsets 16 and 20, highest byte first.
    // The shift runs 24, 16, 8, 0, so 60000, which is 0xEA60, is written as 00 00 EA 60.
    for (int at : {16, 20})
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xff);
    // The header's checksum covers its type name and 13 data bytes, offsets 12 to 28, but not the
    // length before them. It is CRC-32 worked bit by bit from the low end, started from all ones
    // and inverted at the end; it is stored at offsets 29 to 32.
    std::uint32_t crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        // Where char is signed, a byte of 0x80 or more would be widened with ones without this
        // cast and spoil the upper bits.
        crc ^= static_cast<std::uint8_t>(data[i]);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i) data[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return data;
}

// A picture is read within limits: what does not decode, or claims more
// pixels than any card shows, gives no picture.
TEST(CatalogPictureReading, RefusesDamagedAndHugePictures) {
    auto bytes = [](const QByteArray& data) {
        return std::vector<std::uint8_t>(data.begin(), data.end());
    };
    struct Row {
        const char* what;
        QByteArray data;
        std::optional<QSize> size;
    };
    // announcing(4) repeats the picture's true size, which shows that the rewriting itself leaves
    // a readable file. The 4800 x 300 picture is accepted and halved to 2400 x 150, its
    // proportions kept, while a header announcing 8193 a side is refused outright.
    const std::vector<Row> table = {
        {"a picture", catalog_screens::png(QSize(640, 400)), QSize(640, 400)},
        {"scaled down once read", catalog_screens::png(QSize(4800, 300)), QSize(2400, 150)},
        {"empty", QByteArray(), std::nullopt},
        {"not a picture", QByteArray("hello"), std::nullopt},
        {"cut short", catalog_screens::png().left(200), std::nullopt},
        {"a rewritten header at its own size", announcing(4), QSize(4, 4)},
        {"announces 60000 x 60000 pixels", announcing(60000), std::nullopt},
        {"announces 8193 pixels a side", announcing(8193), std::nullopt},
        {"JPEG under a PNG name", QByteArray("\xff\xd8\xff\xe0", 4), std::nullopt},
    };
    for (const Row& row : table) {
        QImage image = CatalogPicture::read(bytes(row.data));
        EXPECT_EQ(image.isNull() ? std::nullopt : std::optional(image.size()), row.size) << row.what;
    }
}

}  // namespace
