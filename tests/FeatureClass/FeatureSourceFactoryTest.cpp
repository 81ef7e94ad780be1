/*
 * Checks how connection strings become feature sources and how one source is handed out again
 * under its key. The string builders are compared with a table, while the other tests go through
 * the shared factory instance, which keeps its sources between calls. Shapefile tests make real
 * datasets and break them by moving or deleting side files; served-layer tests put a fake engine
 * behind the factory and change its answers from call to call. Captured logs show which step
 * refused a source and that passwords stay out of the messages.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureTestSupport.h"
#include "platform/text/Utf16.h"
#include "support/ReportLogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

FeatureSourceFactory &Factory() {
    return FeatureSourceFactory::Instance();
}

// The native narrow form of the path is read as UTF-8, which suits systems whose file names are
// UTF-8 bytes.
std::wstring Wide(const fs::path &path) {
    return platform::Utf8ToWide(path.string());
}

TEST(FeatureSourceStrings, BuiltExactlyAsHostsAndTheCacheExpectThem) {
    using F = FeatureSourceFactory;
    // Points to keep when changing a builder: SDE has an empty field before its last one; a
    // trusted MSSQL connection leaves out user and password, and an unknown mode gives an empty
    // string; an empty libpq value needs '' or the key would have no value; dots and hyphens need
    // no quotes; SourceKey adds the comma only when there is a password.
    const struct {
        std::wstring built;
        const wchar_t *expected;
    } cases[] = {
        {F::SdeConnection(L"s", L"i", L"d", L"u", L"p", L"v"), L"SDE:s,i,d,u,p,,v"},
        {F::OciConnection(L"h", L"1521", L"svc", L"u", L"p"), L"OCI:u/p@h:1521/svc"},
        {F::MSSpatialConnection(L"S", L"D", L"u", L"p", zkMSSQLTrustedConnection),
         L"MSSQL:server=S; database=D;trusted_connection=yes"},
        {F::MSSpatialConnection(L"S", L"D", L"u", L"p", zkMSSQLUserPassword),
         L"MSSQL:server=S; database=D;uid=u;pwd=p"},
        {F::MSSpatialConnection(L"S", L"D", L"u", L"p", zkMSSQLAuthenticationMode(2)), L""},
        {F::PostGISConnection(L"h", L"5432", L"d", L"u", L"p"),
         L"PG:dbname=d host=h port=5432 user=u password=p"},
        // A value that would end early or add a key is quoted as libpq reads it.
        {F::PostGISConnection(L"h", L"5432", L"d", L"u", L"a b'c"),
         L"PG:dbname=d host=h port=5432 user=u password='a b\\'c'"},
        {F::PostGISConnection(L"h", L"5432", L"d", L"u x", L"p password=q"),
         L"PG:dbname=d host=h port=5432 user='u x' password='p password=q'"},
        {F::PostGISConnection(L"h", L"5432", L"d", L"u", L""),
         L"PG:dbname=d host=h port=5432 user=u password=''"},
        // A ';' or an '=' is no separator to libpq, but a log mask or an
        // ODBC-minded reader would end the value there.
        {F::PostGISConnection(L"h", L"5432", L"d", L"u", L"pw;TAILSECRET"),
         L"PG:dbname=d host=h port=5432 user=u password='pw;TAILSECRET'"},
        {F::PostGISConnection(L"db.example-1", L"5432", L"d", L"u", L"a=b"),
         L"PG:dbname=d host=db.example-1 port=5432 user=u password='a=b'"},
        {F::ServedConnection(L"h", L"8080", L"roads"), L"roads@h:8080"},
        {F::SourceKey(L"roads@h:8080", L"pw"), L"roads@h:8080,pw"},
        {F::SourceKey(L"roads@h:8080", L""), L"roads@h:8080"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.built, c.expected);
}

TEST(FeatureSourceFactory, KindsWithoutADriverHereFailWithTheirMessagesAndNoPassword) {
    test::ReportLogCapture log;
    // The failure is logged as one record that wraps the inner reason, so the connection string
    // appears twice and the password has to be masked in both places.
    EXPECT_EQ(Factory().CreateOCIFeatureSource(L"h", L"1521", L"svc", L"x", L"u", L"p"), nullptr);
    EXPECT_EQ(log.Count(L"路径名:OCI:u/****@h:1521/svc代表的数据源打开失败!具体原因:"
                        L"路径名:OCI:u/****@h:1521/svc代表的SDE数据源打开失败!"),
              1u)
        << platform::WideToUtf8(log.Text());
    EXPECT_EQ(Factory().CreateSdeFeatureSource(L"s", L"i", L"d", L"u", L"sdepw", L"v"), nullptr);
    EXPECT_EQ(
        Factory().CreateMSSpatialFeatureSource(L"S", L"D", L"u", L"mspw", zkMSSQLUserPassword),
        nullptr);
    // Mode 2 makes no string: the source under the empty key is refused.
    EXPECT_EQ(Factory().CreateMSSpatialFeatureSource(L"S", L"D", L"u", L"p",
                                                     zkMSSQLAuthenticationMode(2)),
              nullptr);
    EXPECT_EQ(log.Count(L"路径名:代表的数据源打开失败!具体原因:路径名为空!"), 1u);
    const std::wstring text = log.Text();
    // The OCI password is the single letter p, which ordinary text contains, so it is searched for
    // together with its neighbours as "u/p@". The other passwords are distinctive enough on their
    // own.
    for (const wchar_t *secret : {L"u/p@", L"sdepw", L"mspw"})
        EXPECT_EQ(text.find(secret), std::wstring::npos) << platform::WideToUtf8(secret);
}

TEST(FeatureSourceFactory, ShapefileSourcesFromConnectionStrings) {
    test::TempFolder folder;
    const fs::path shapefile = folder / "points.shp";
    ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", shapefile));
    const std::wstring path = Wide(shapefile);

    FeatureSource *source = Factory().CreateFeatureSource(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetFeatureDatasourctType(), zkShapefileSource);
    EXPECT_EQ(source->PathName(), path);
    EXPECT_EQ(source->ConnectionProperties(), L"");
    EXPECT_EQ(source->DatasetNames(), std::vector<std::wstring>{L"points"});
    EXPECT_NE(source->GetSpatialReference(L"points").find(L"WGS"), std::wstring::npos);
    // Cached: the same source on every hand-out, validated each time.
    EXPECT_EQ(Factory().CreateFeatureSource(path), source);
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(path.c_str(), nullptr), source);
    // Releasing succeeds but does not drop the source from the cache: the next call returns the
    // same pointer.
    EXPECT_EQ(Factory().ReleaseFeatureSource(path), 0);
    EXPECT_EQ(Factory().CreateFeatureSource(path), source);

    // The "SHP:" mark makes another key, so another source of the same file.
    FeatureSource *marked = Factory().CreateFeatureSource(L"SHP:" + path);
    ASSERT_NE(marked, nullptr);
    EXPECT_NE(marked, source);
    EXPECT_EQ(marked->DatasetNames(), source->DatasetNames());

    // No kind: a drive letter, no colon, a colon first; and a password that
    // no served source was made with.
    for (const wchar_t *refused : {L"C:\\nope.shp", L"no colon here", L":x", L"XYZ:a"})
        EXPECT_EQ(Factory().CreateFeatureSource(refused), nullptr) << refused;
    // The password is part of the key, so asking with one looks for another entry than the path
    // alone.
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(path.c_str(), L"pw"), nullptr);

    // A lower-case prefix still names the kind.
    FeatureSource *pg = Factory().CreateFeatureSource(L"pg:dbname=nowhere host=127.0.0.1 port=1");
    EXPECT_EQ(pg, nullptr);
}

// Paths and layer names cross to OGR as UTF-8: a shapefile in a Chinese
// folder opens, and its layer keeps its Chinese name.
TEST(FeatureSourceFactory, NonAsciiPathsAndLayerNamesCrossToOgrIntact) {
    test::TempFolder folder;
    const fs::path directory = folder / "路径";
    fs::create_directory(directory);
    const fs::path shapefile = directory / "道路.shp";
    ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", shapefile));
    const std::wstring path = Wide(shapefile);
    FeatureSource *source = Factory().CreateFeatureSource(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->PathName(), path);
    // OGR names a shapefile's layer after the file without its extension, so 道路.shp has to give
    // 道路.
    EXPECT_EQ(source->DatasetNames(), std::vector<std::wstring>{L"道路"});
    EXPECT_EQ(Factory().ReleaseFeatureSource(path), 0);
}

TEST(FeatureSourceFactory, RefusedShapefilesAreLoggedAndHandedOutOnceFixed) {
    test::ReportLogCapture log;
    test::TempFolder folder;
    const std::wstring directory = Wide(folder.Path());
    EXPECT_EQ(Factory().CreateFeatureSource(directory), nullptr);
    // The validator's record and the wrapping one.
    EXPECT_EQ(log.Count(L"Directory not support Current! " + directory), 2u);

    const fs::path shapefile = folder / "lines.shp";
    ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", shapefile, "lines"));
    const fs::path dbf = folder / "lines.dbf";
    const fs::path aside = folder / "lines.dbf.aside";
    // The file is moved aside instead of deleted so that the same dataset can be made whole again
    // below.
    fs::rename(dbf, aside);
    const std::wstring path = Wide(shapefile);
    EXPECT_EQ(Factory().CreateFeatureSource(path), nullptr);
    // The side file's name is built from the shapefile's path with .shp replaced by .dbf. Two
    // records are expected here as well, one from the validator and one around it.
    EXPECT_EQ(log.Count(L"File not exist! " + Wide(folder / "lines") + L".dbf"), 2u);
    EXPECT_EQ(Factory().CreateFeatureSource(Wide(folder / "gone.shp")), nullptr);

    fs::rename(aside, dbf);
    // A refusal must not be remembered under the path, or the repaired file would stay refused.
    FeatureSource *source = Factory().CreateFeatureSource(path);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsConnected());
    // Its file goes away: the next hand-out refuses it.
    fs::remove(folder / "lines.shx");
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(path.c_str(), nullptr), nullptr);
    EXPECT_FALSE(source->IsConnected());
}

TEST(FeatureSourceFactory, ServedLayersRegisterWithTheCurrentWindowsEngine) {
    test::ReportLogCapture log;
    {
        // With no current engine there is nothing to register with, so creation has to fail with
        // its own message. The block ends this state before the fake engine is installed.
        test::ScopedDataEngine none(nullptr);
        EXPECT_EQ(Factory().CreateVQSFeatureSource(L"h", L"8080", L"roads", L"pw"), nullptr);
        EXPECT_EQ(log.Count(L"TerrainViewer::instance().getKelvoran return NULL!"), 1u);
    }
    test::FakeDataEngine engine;
    test::ScopedDataEngine current(&engine);
    // The engine can fail in two ways, by refusing the call or by returning a failure code. Both
    // end in the same message, hence the count of 2.
    engine.refuse = true;
    EXPECT_EQ(Factory().CreateVQSFeatureSource(L"h", L"8080", L"roads", L"pw"), nullptr);
    engine.refuse = false;
    engine.resultCode = static_cast<long>(0x800403E8L);
    EXPECT_EQ(Factory().CreateVQSFeatureSource(L"h", L"8080", L"roads", L"pw"), nullptr);
    EXPECT_EQ(log.Count(L"Kelvoran::registerFeatureLayer failed!"), 2u);

    engine.resultCode = 0;
    // The fake engine's record is filled in before the call because the source takes its layer
    // name, host, port and coordinate system from it.
    engine.record.layerInfo = L"roads@h:8080";
    engine.record.layerName = L"roads";
    engine.record.wkt = L"EPSG:4326";
    engine.record.csCode = 12;
    engine.record.serverPort = 18080;
    wcscpy(engine.record.serverHost, L"tiles.example");
    FeatureSource *source = Factory().CreateVQSFeatureSource(L"h", L"8080", L"roads", L"pw");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(engine.lastLayerInfo, L"roads@h:8080");
    // The password reaches the engine as a separate argument and does not appear in the connection
    // string.
    EXPECT_EQ(engine.lastPassword, L"pw");
    EXPECT_EQ(source->GetConnectionString(), L"roads@h:8080");
    EXPECT_EQ(source->DatasetNames(), std::vector<std::wstring>{L"roads"});
    const FEATUREINFO *own = source->GetLayerRecord();
    ASSERT_NE(own, nullptr);
    // The source holds a copy of its own, so later changes to the engine's record reach it only
    // through another registration.
    EXPECT_NE(own, &engine.record);
    EXPECT_EQ(own->sourceKind, 1);
    EXPECT_EQ(own->csCode, 12);
    EXPECT_EQ(own->serverPort, 18080) << "the port comes with the host";
    EXPECT_STREQ(own->serverHost, L"tiles.example");
    EXPECT_EQ(source->GetLayerInfo(L"roads"), L"roads@h:8080");

    // Under its key with the password; registered again at every hand-out.
    const int before = engine.registrations;
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(L"roads@h:8080", L"pw"), source);
    std::wstring layer;
    EXPECT_EQ(Factory().GetFeatureSourceByLayerInfo(L"roads@h:8080", layer, L"pw"), source);
    EXPECT_EQ(layer, L"roads");
    EXPECT_EQ(engine.registrations, before + 2);
    // Without the password the key is "roads@h:8080" and not "roads@h:8080,pw", so the source is
    // not found.
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(L"roads@h:8080", nullptr), nullptr);
    EXPECT_EQ(log.Text().find(L"pw"), std::wstring::npos);

    // A known coordinate system stays when the engine's record is copied in
    // again; "registered before" is success, other failure codes are not.
    engine.record.wkt = L"EPSG:3857";
    engine.resultCode = static_cast<long>(0x800403EDL);
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(L"roads@h:8080", L"pw"), source);
    EXPECT_EQ(source->GetLayerRecord()->wkt, L"EPSG:4326");
    // This failure follows a successful hand-out of the same cached source: being in the cache
    // does not make up for a failed registration.
    engine.resultCode = static_cast<long>(0x800403EAL);
    EXPECT_EQ(Factory().GetFeatureSourceByConnStr(L"roads@h:8080", L"pw"), nullptr);
}

} // namespace
