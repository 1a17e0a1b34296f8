#include "text.h"

#include <gtest/gtest.h>

TEST(Text, Placeholder) { EXPECT_EQ(trim("  a "), "a"); }
