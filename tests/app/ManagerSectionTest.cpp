/*
 * Pins the manager's sections to their order, raw values, titles and symbol names, and checks that
 * a raw value leads back to its section only when it matches exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ManagerSection.h"

namespace {

TEST(ManagerSection, CasesInTabOrderWithTheirTexts) {
    struct Row {
        ManagerSection section;
        std::string rawValue, title, symbol;
    };
    const Row rows[] = {
        {ManagerSection::products, "products", "Meus produtos", "shippingbox"},
        {ManagerSection::catalog, "catalog", "Catálogo", "square.grid.2x2"},
        {ManagerSection::updates, "updates", "Instalar e atualizar", "arrow.down.circle"},
    };
    // Stops the test when the counts differ, because the loop uses one index for both arrays and
    // would otherwise read past the shorter one.
    ASSERT_EQ(ManagerSection::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(ManagerSection::allCases[i], rows[i].section);
        EXPECT_EQ(rows[i].section.rawValue(), rows[i].rawValue);
        EXPECT_EQ(rows[i].section.id(), rows[i].rawValue);
        EXPECT_EQ(rows[i].section.title(), rows[i].title);
        EXPECT_EQ(rows[i].section.symbol(), rows[i].symbol);
        EXPECT_EQ(ManagerSection::fromRawValue(rows[i].rawValue), rows[i].section);
    }
}

TEST(ManagerSection, OnlyTheExactRawValuesMakeASection) {
    // Near misses: other capitals, a missing last letter, a trailing space, and a title in place
    // of a raw value. Lookup neither trims nor folds case.
    for (const char* text : {"Products", "CATALOG", "update", "updates ", "", "Meus produtos"})
        EXPECT_FALSE(ManagerSection::fromRawValue(text).has_value()) << text;
}

}  // namespace
