#pragma once
#include <gtest/gtest.h>

class QWidget;

namespace test_support {

// Whether `button`, as its window shows it now, wears the look of every
// disabled action button: the faint fill and the grey label at 40 % over
// what it stands on, with no accent colour left.
::testing::AssertionResult looksDisabled(QWidget& button);

}  // namespace test_support
