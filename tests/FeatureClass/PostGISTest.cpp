/*
 * Runs feature sources and classes against a live PostgreSQL server, and the GDAL helper functions
 * against local data. The PostGIS fixture reads the server's settings and skips its tests when
 * there are none; the two GdalBuild tests use no fixture and run without a server. Tests reach the
 * tables through sources from the factory, while OwnerDataset opens a second, independent
 * connection for acting on the server from outside. PostGISClass builds on this to prepare tables
 * and to check edits, transactions and where clauses through feature classes.
 */
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureTestSupport.h"
#include "platform/gdalbuild/GdalBuild.h"
#include "platform/text/Utf16.h"
#include "support/ReportLogCapture.h"

namespace {

class PostGIS : public testing::Test {
protected:
    // The skip returns from SetUp at once, and GoogleTest then leaves out the test body, so no
    // test runs with m_values unfilled.
    void SetUp() override {
        auto fixture = test::PostgresFixture();
        if (!fixture)
            GTEST_SKIP() << test::kNoPostgresMessage;
        m_values = *fixture;
    }

    // Indexing the map adds an empty entry for an unknown key, so a missing setting reads as an
    // empty string and does not fail here.
    std::wstring Value(const char *key) { return platform::Utf8ToWide(m_values[key]); }

    FeatureSource *Source(const std::wstring &user, const std::wstring &password) {
        return FeatureSourceFactory::Instance().CreatePostGISFeatureSource(
            Value("PGTEST_HOST"), Value("PGTEST_PORT"), Value("PGTEST_DATABASE"), user, password);
    }

    FeatureSource *OwnerSource() { return Source(Value("PGTEST_USER"), Value("PGTEST_PASSWORD")); }

    // A connection of the table owner's own, outside the engine.
    std::unique_ptr<GDALDataset> OwnerDataset() {
        // This connection bypasses the engine, so the drivers are registered here; repeating the
        // call does no harm.
        GDALAllRegister();
        // The values go in without quotes, so a space or a quote in one of them would break the
        // connection string.
        const std::string admin =
            "PG:dbname=" + m_values["PGTEST_DATABASE"] + " host=" + m_values["PGTEST_HOST"] +
            " port=" + m_values["PGTEST_PORT"] + " user=" + m_values["PGTEST_USER"] +
            " password=" + m_values["PGTEST_PASSWORD"];
        return std::unique_ptr<GDALDataset>(static_cast<GDALDataset *>(
            GDALOpenEx(admin.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    }

    std::map<std::string, std::string> m_values;
};

// Counts by fetching every feature instead of asking the layer for its count, so it proves what a
// reader really receives under the current filter. It leaves the layer at the end of its reading.
int64_t CountFeatures(OGRLayer *layer) {
    int64_t count = 0;
    // Starts at the first feature even when the layer was partly read before.
    layer->ResetReading();
    while (OGRFeature *feature = layer->GetNextFeature()) {
        ++count;
        OGRFeature::DestroyFeature(feature);
    }
    return count;
}

TEST_F(PostGIS, ListsTheTableWithItsSpatialReference) {
    FeatureSource *source = OwnerSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetFeatureDatasourctType(), zkPostGISSource);
    const auto names = source->DatasetNames();
    ASSERT_NE(std::find(names.begin(), names.end(), L"points"), names.end());
    EXPECT_NE(source->GetSpatialReference(L"points").find(L"WGS 84"), std::wstring::npos);
    const std::wstring info = source->GetLayerInfo(L"points");
    // The layer is added to the connection string as one more item after a space.
    EXPECT_EQ(info, source->GetConnectionString() + L" tables=points");
    // The layer information finds the same source.
    std::wstring layer;
    EXPECT_EQ(
        FeatureSourceFactory::Instance().GetFeatureSourceByLayerInfo(info.c_str(), layer, nullptr),
        source);
    EXPECT_EQ(layer, L"points");
    // Also by the string itself, in lower case.
    std::wstring lower = source->GetConnectionString();
    // Only the three characters of the prefix change; the rest must keep its case, since names and
    // passwords depend on it.
    lower.replace(0, 3, L"pg:");
    FeatureSource *again = FeatureSourceFactory::Instance().CreateFeatureSource(lower);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetFeatureDatasourctType(), zkPostGISSource);
}

// Both duplicates come from one source and one table, so any reading position or filter shared
// between them would show up as a wrong count.
TEST_F(PostGIS, DuplicateLayersReadInTurnsEachSeeEveryFeature) {
    FeatureSource *source = OwnerSource();
    ASSERT_NE(source, nullptr);
    OGRLayer *first = source->GetOGRDupLayer(L"points");
    OGRLayer *second = source->GetOGRDupLayer(L"points");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    int64_t counts[2] = {0, 0};
    first->ResetReading();
    second->ResetReading();
    // Interleaved reads: neither disturbs the other's position.
    for (bool more = true; more;) {
        // The loop ends after a round in which neither layer gives a feature. With equal counts
        // both run out in the same round.
        more = false;
        OGRLayer *layers[2] = {first, second};
        for (int i = 0; i < 2; ++i)
            if (OGRFeature *feature = layers[i]->GetNextFeature()) {
                ++counts[i];
                more = true;
                OGRFeature::DestroyFeature(feature);
            }
    }
    EXPECT_EQ(counts[0], test::kPointCount);
    EXPECT_EQ(counts[1], test::kPointCount);
    // A filter on one does not reach the other.
    first->SetAttributeFilter("\"ID\" < 5"); // the table keeps the upper-case names
    // The IDs start at 0, so ID < 5 leaves the five rows 0 to 4.
    EXPECT_EQ(CountFeatures(first), 5);
    EXPECT_EQ(CountFeatures(second), test::kPointCount);
    // The caller has to give back each duplicate layer it asked for.
    gdalbuild::ReleaseLayer(first);
    gdalbuild::ReleaseLayer(second);
    EXPECT_EQ(source->GetOGRDupLayer(L"nope"), nullptr);
}

TEST_F(PostGIS, PasswordsAreMaskedAndQuotedAsLibpqReadsThem) {
    test::ReportLogCapture log;
    // A login the server refuses gives no source at all, and the attempt is written to the log.
    EXPECT_EQ(Source(Value("PGTEST_USER"), L"wrong-secret"), nullptr);
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"password=****"), std::wstring::npos) << platform::WideToUtf8(text);
    // The mask alone is not enough: the password must not appear elsewhere in the log either, such
    // as in an error text.
    EXPECT_EQ(text.find(L"wrong-secret"), std::wstring::npos);

    FeatureSource *quoted = Source(Value("PGTEST_QUOTED_USER"), Value("PGTEST_QUOTED_PASSWORD"));
    ASSERT_NE(quoted, nullptr);
    // The password a b'c contains a space, so it is put in single quotes, and its own quote is
    // escaped with a backslash. It is the last item of the string, hence the check of the ending.
    EXPECT_TRUE(quoted->GetConnectionString().ends_with(L" password='a b\\'c'"));
}

TEST_F(PostGIS, AConnectionTheServerEndedIsOpenedAgain) {
    // A role of its own keeps the termination below away from the sessions that other tests use.
    FeatureSource *source = Source(Value("PGTEST_VICTIM_USER"), Value("PGTEST_PASSWORD"));
    ASSERT_NE(source, nullptr);
    GDALDataset *before = source->GetOGRDataSource();
    // The connection has to work first, or the 0 expected after the termination would prove
    // nothing.
    ASSERT_EQ(gdalbuild::TestConnection(before), 1);

    // The owner ends every session of the victim role on the server side.
    std::unique_ptr<GDALDataset> owner = OwnerDataset();
    ASSERT_TRUE(owner);
    OGRLayer *result = owner->ExecuteSQL(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'orbelune_victim'",
        nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    // Each row stands for one session of the role, so at least one row shows that there was a
    // session to end.
    EXPECT_GE(CountFeatures(result), 1);
    // The result layer belongs to the owner's dataset and has to be released before that closes.
    owner->ReleaseResultSet(result);
    // The dataset object still exists, but its connection is dead; the test has to notice that.
    EXPECT_EQ(gdalbuild::TestConnection(before), 0);

    // Looking the source up by its connection string brings it back to life: the same
    // FeatureSource is returned, with a working connection.
    FeatureSource *again = FeatureSourceFactory::Instance().GetFeatureSourceByConnStr(
        source->GetConnectionString().c_str(), nullptr);
    ASSERT_EQ(again, source);
    // The dataset is asked for again from here on, because the pointer in before may no longer be
    // the source's dataset.
    ASSERT_NE(source->GetOGRDataSource(), nullptr);
    EXPECT_EQ(gdalbuild::TestConnection(source->GetOGRDataSource()), 1);
    OGRLayer *layer = source->GetOGRDataSource()->GetLayerByName("points");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetFeatureCount(), test::kPointCount);
}

// Needs neither a server nor a file: the clauses are compiled against a definition made in memory.
TEST(GdalBuild, WhereClausesCompileAgainstTheFields) {
    OGRFeatureDefn *definition = new OGRFeatureDefn("points");
    // A new definition starts with a reference count of zero. This takes the one reference that
    // Release gives up at the end, which deletes the definition.
    definition->Reference();
    OGRFieldDefn id("ID", OFTInteger);
    OGRFieldDefn name("NAME", OFTString);
    // The definition keeps its own copy of the field, so the local objects may go out of scope.
    definition->AddFieldDefn(&id);
    definition->AddFieldDefn(&name);
    const struct {
        const char *where;
        bool valid;
    } cases[] = {
        {"ID < 5", true}, {"NAME = 'p1' AND ID > 0", true}, {"NOPE = 1", false}, {"ID <", false}};
    // Compile2 returns 0 for a clause that compiles. NOPE = 1 fails on the unknown field and ID <
    // on the missing operand.
    for (const auto &c : cases)
        EXPECT_EQ(gdalbuild::Compile2(definition, c.where) == 0, c.valid) << c.where;
    definition->Release();
}

TEST(GdalBuild, FileSourcesAndTheirDuplicates) {
    test::TempFolder folder;
    const auto gpkg = folder / "points.gpkg";
    ASSERT_TRUE(test::MakePointsDataset("GPKG", gpkg));
    std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset *>(GDALOpenEx(
        gpkg.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(dataset);
    EXPECT_EQ(gdalbuild::TestConnection(dataset.get()), 1);
    OGRLayer *layer = dataset->GetLayerByName("points");
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(gdalbuild::TestCapability(layer, gdalbuild::OLCModifyFeature));
    // The blank feature has all the fields of the layer, but none of them is expected to hold a
    // value; the caller destroys it.
    OGRFeature *blank = gdalbuild::CreateEmptyFeature(layer);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetFieldCount(), 3);
    EXPECT_FALSE(blank->IsFieldSet(0));
    OGRFeature::DestroyFeature(blank);

    OGRLayer *duplicate = gdalbuild::DuplicateLayer(gpkg.string().c_str(), "points");
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(CountFeatures(duplicate), test::kPointCount);
    // Read-only: no rewriting through a reader's copy.
    EXPECT_FALSE(gdalbuild::TestCapability(duplicate, gdalbuild::OLCModifyFeature));
    gdalbuild::ReleaseLayer(duplicate);
    gdalbuild::ReleaseLayer(duplicate); // a second time is no duplicate any more: ignored
    // An unknown layer name gives null, just as the source's own duplicate call does.
    EXPECT_EQ(gdalbuild::DuplicateLayer(gpkg.string().c_str(), "nope"), nullptr);

    char *utf8 = gdalbuild::CPLChar2UTF8Char("\xC2\xB7\xBE\xB6");
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "路径");
    // The converted text is a new buffer that the caller frees with CPLFree.
    CPLFree(utf8);
}

class PostGISClass : public PostGIS {
protected:
    // Runs statements as the table owner.
    void Run(const std::vector<std::string> &statements) {
        // The connection lives only as long as this call, so it is closed before the test goes on
        // to open the tables.
        std::unique_ptr<GDALDataset> owner = OwnerDataset();
        // A failed assertion in a helper only leaves the helper; the calling test carries on.
        ASSERT_TRUE(owner);
        for (const std::string &statement : statements) {
            OGRLayer *result = owner->ExecuteSQL(statement.c_str(), nullptr, nullptr);
            // Statements that return no rows give null here, so null is not treated as a failure.
            if (result)
                owner->ReleaseResultSet(result);
        }
    }

    // Returns the V of one row, read anew through the class. The result is -1 when the row is
    // missing, which also fails the test, or when the value is not a real number.
    double ValueOf(CFeatureClass *featureClass, int32_t fid) {
        CLFeature *feature = featureClass->GetFeatureByFID(fid);
        EXPECT_NE(feature, nullptr);
        if (!feature)
            return -1;
        platform::VARIANT value;
        feature->GetField(L"V", value);
        return value.vt == platform::VT_R8 ? value.dblVal : -1;
    }
};

TEST_F(PostGISClass, CountsAndAnInjectedStatementDropsNothing) {
    FeatureSource *source = OwnerSource();
    ASSERT_NE(source, nullptr);
    CFeatureClass *points = source->OpenFeatureClass(L"points");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetFIDFieldName(), L"fid");
    EXPECT_EQ(points->GetFeatureCount(nullptr), test::kPointCount);
    CSpatialFitler filter;
    // Capitals name a column only when quoted.
    filter.PutWhereClause(L"\"ID\" < 100");
    EXPECT_EQ(points->Select(&filter).size(), 100u);

    CSpatialFitler injected;
    // The parenthesis would close one that the clause had been placed in, the semicolon would
    // start a second statement, and the dashes would comment out whatever follows.
    injected.PutWhereClause(L"1=1); DROP TABLE points; --");
    // The refusal arrives as a thrown long, not as a count of zero.
    EXPECT_THROW(points->GetFeatureCount(&injected), long);
    // Counting once more proves that the table and all its rows are still there.
    EXPECT_EQ(points->GetFeatureCount(nullptr), test::kPointCount);
}

TEST_F(PostGISClass, RollbackKeepsTheRowAndCommitChangesIt) {
    // The drops let the test run again on the same database. CREATE TABLE AS copies no
    // constraints, so fc_edit needs its key added, while fc_nokey leaves out the fid column and
    // stays without one.
    Run({"DROP TABLE IF EXISTS fc_edit",
         "CREATE TABLE fc_edit AS SELECT * FROM points WHERE \"ID\" < 10",
         "ALTER TABLE fc_edit ADD PRIMARY KEY (fid)", "DROP TABLE IF EXISTS fc_nokey",
         "CREATE TABLE fc_nokey AS SELECT \"ID\", \"V\", geom FROM points WHERE \"ID\" < 10"});
    // A source of its own: the factory's cached one may have listed the
    // tables before these were made (an earlier test of the program).
    FeatureSource owned(FeatureSourceFactory::PostGISConnection(
                            Value("PGTEST_HOST"), Value("PGTEST_PORT"), Value("PGTEST_DATABASE"),
                            Value("PGTEST_USER"), Value("PGTEST_PASSWORD"))
                            .c_str(),
                        zkPostGISSource, nullptr);
    ASSERT_TRUE(owned.IsValid());
    FeatureSource *source = &owned;
    CFeatureClass *table = source->OpenFeatureClass(L"fc_edit");
    ASSERT_NE(table, nullptr);
    // Kept for comparison, since the rollback has to restore exactly this value.
    const double before = ValueOf(table, 3);
    // One edit feature with FID 3 and only V set serves both transactions, so they differ only in
    // how they end.
    CLFeature *edit = table->CreateFeature();
    edit->SetFID(3);
    platform::VARIANT value;
    value.vt = platform::VT_R8;
    value.dblVal = 99.25;
    edit->SetField(L"V", value);

    EXPECT_EQ(table->StartTransaction(), 0);
    EXPECT_EQ(table->SetFeature(edit), 0);
    EXPECT_EQ(table->RollbackTransaction(), 0);
    EXPECT_EQ(ValueOf(table, 3), before);
    EXPECT_EQ(table->StartTransaction(), 0);
    EXPECT_EQ(table->SetFeature(edit), 0);
    EXPECT_EQ(table->CommitTransaction(), 0);
    // 99.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(ValueOf(table, 3), 99.25);
    edit->Release();

    // Without a key the server's rows cannot be addressed: no edits.
    CFeatureClass *nokey = source->OpenFeatureClass(L"fc_nokey");
    ASSERT_NE(nokey, nullptr);
    edit = nokey->CreateFeature();
    edit->SetFID(1);
    // The code does not fit a positive int; the cast turns it into the negative number that
    // SetFeature returns.
    EXPECT_EQ(nokey->SetFeature(edit), static_cast<int>(0x800407E7L));
    EXPECT_EQ(nokey->GetLastMessage(), L"unsupported modify feature");
    edit->Release();
}

} // namespace
