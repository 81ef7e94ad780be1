/*
 * Checks how a reader layer is pooled once a cursor is done with it, and what removes it from the
 * pool. Each test gets a new GeoPackage of fifty points, opened through the factory as one feature
 * class. ReadAll runs a cursor to its end and gives it back, after which the pool is expected to
 * hold one idle layer for that file. The tests then change the file, once through the class and
 * once through a separate dataset, and read again to see that the change is delivered.
 */
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>
#include <vector>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureClass/IdleLayerPool.h"
#include "FeatureTestSupport.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"
#include "support/TempFolder.h"

namespace {

using platform::VARIANT;

// The FIDs a full read of an unfiltered cursor delivers.
std::vector<int32_t> ReadAll(CFeatureClass *featureClass) {
    std::vector<int32_t> fids;
    CSpatialCursor *cursor = featureClass->Search(nullptr);
    EXPECT_NE(cursor, nullptr);
    if (!cursor)
        return fids;
    // A null feature marks the end of the rows.
    while (CLFeature *feature = cursor->NextFeatureOne())
        fids.push_back(feature->GetFID());
    featureClass->ReleaseCursor(cursor);
    return fids;
}

class IdleLayerPoolTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakePointsDataset("GPKG", m_gpkg, "points", 50));
        FeatureSource *source = FeatureSourceFactory::Instance().CreateSHPFeatureSource(
            platform::Utf8ToWide(m_gpkg.string()));
        ASSERT_NE(source, nullptr);
        m_class = source->OpenFeatureClass(L"points");
        ASSERT_NE(m_class, nullptr);
    }
    size_t Idle() { return IdleLayerPool::Instance().IdleCount(m_gpkg.string()); }

    test::TempFolder m_folder;
    // Built from m_folder, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::filesystem::path m_gpkg = m_folder / "pool.gpkg";
    CFeatureClass *m_class = nullptr;
};

// Readers reuse the layer a finished cursor gave back; the class's own edit
// closes it, and the next cursor reads the edit.
TEST_F(IdleLayerPoolTest, AnEditClosesTheIdleReaderAndTheNextCursorSeesIt) {
    EXPECT_EQ(ReadAll(m_class).size(), 50u);
    EXPECT_EQ(Idle(), 1u);
    EXPECT_EQ(ReadAll(m_class).size(), 50u);
    EXPECT_EQ(Idle(), 1u) << "the second read took the idle layer";

    CLFeature *edit = m_class->CreateFeature();
    ASSERT_NE(edit, nullptr);
    // The FID selects the existing row to rewrite; the Select at the end expects exactly this row.
    edit->SetFID(7);
    VARIANT name;
    name.vt = platform::VT_BSTR;
    name.bstrVal = platform::SysAllocStringFromWide(L"edited");
    edit->SetField(L"NAME", name);
    ASSERT_EQ(m_class->SetFeature(edit), 0) << platform::WideToUtf8(m_class->GetLastMessage());
    edit->Release();
    EXPECT_EQ(Idle(), 0u);

    CSpatialFitler filter;
    filter.PutWhereClause(L"NAME = 'edited'");
    EXPECT_EQ(m_class->Select(&filter), std::vector<int32_t>{7});
}

// A file written by another writer is opened afresh: the new cursor counts
// and delivers the added feature.
TEST_F(IdleLayerPoolTest, AFileWrittenElsewhereIsOpenedAfresh) {
    EXPECT_EQ(ReadAll(m_class).size(), 50u);
    // Without an idle layer at this point the test would prove nothing, as no earlier reader could
    // be reused.
    ASSERT_EQ(Idle(), 1u);
    {
        // The inner block closes this dataset before the next read, so the added row is in the
        // file by then.
        std::unique_ptr<GDALDataset> dataset = test::OpenForUpdate(m_gpkg);
        ASSERT_NE(dataset, nullptr);
        OGRLayer *layer = dataset->GetLayerByName("points");
        ASSERT_NE(layer, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        OGRPoint point(1.0, 1.0);
        feature.SetGeometry(&point);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    EXPECT_EQ(ReadAll(m_class).size(), 51u);
}

} // namespace
