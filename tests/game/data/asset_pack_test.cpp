/*
 * Checks that a newly constructed pack reports closed, counts no entries, has an empty path and
 * tolerates Close.
 */
#include <gtest/gtest.h>

#include "game/data/AssetPack.h"

using namespace VokD3D;

TEST(AssetPackTest, ANewPackIsClosedAndEmpty) {
    CAssetPack pack;
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_EQ(pack.GetEntryCount(), 0);
    EXPECT_STREQ(pack.GetPath(), "");
    pack.Close();  // closing a closed pack is harmless
    EXPECT_FALSE(pack.IsOpen());
}
