#include "support/ServeProcess.h"

#include <gtest/gtest.h>

#include "raster/RasterTestData.h"
#include "support/TempFolder.h"

namespace {

// A stop signal may arrive between the printed address and the start of
// listening; the server must end all the same (it used to listen forever).
TEST(ServeProcessTest, StopsWhenStoppedRightAfterStarting) {
    rastertest::EnsureGdal();
    test::TempFolder folder;
    const auto raster = folder.Path() / "tiny.tif";
    ASSERT_TRUE(rastertest::MakeRaster(raster, {}));
    for (int round = 0; round < 20; ++round) {
        test::ServeProcess server({raster.string(), "--layer", "tiny"});
        ASSERT_TRUE(server.IsRunning()) << "round " << round;
    }
}

} // namespace
