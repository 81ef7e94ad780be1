/*
 * Checks which data sources DataPathPolicy accepts, by name and by file content. The first test
 * puts each name to two checks, then turns on the static switch for remote sources and expects
 * every name to be admitted. The second writes small files to a temporary folder and asks whether
 * their text points to other data.
 */
#include "core/DataPathPolicy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/Utf16.h"
#include "support/TempFolder.h"

namespace {

// Names as a project stores them, and what the policy makes of each.
struct NameCase {
    const wchar_t *name;
    bool localName;  // IsLocalName
    // Stricter than localName: parent steps may not climb above the starting folder.
    // "a/../b/wall.png" goes down, up and down again and passes; "textures/../../wall.png" ends
    // one level above and is refused.
    bool storedName; // AdmitsStoredName
};

TEST(DataPathPolicyTest, NamesByKind) {
    // Letter case, leading blanks and the direction of slashes make no difference to the refused
    // prefixes, yet the colon of a drive letter does not count as one.
    const NameCase cases[] = {
        {L"/data/city/roads.shp", true, true},
        {L"C:\\data\\roads.shp", true, true},
        {L"textures/wall.png", true, true},
        {L"_$data$_\\wall.png", true, true},
        {L"a/../b/wall.png", true, true},
        {L"./wall.png", true, true},
        {L"../wall.png", true, false},
        {L"textures/../../wall.png", true, false},
        {L"_$data$_\\..\\..\\wall.png", true, false},
        {L"http://127.0.0.1:8080/wall.png", false, false},
        {L"  HTTPS://example/wall.png", false, false},
        {L"/vsicurl/http://127.0.0.1/wall.png", false, false},
        {L"/VSIZIP//data/a.zip/wall.png", false, false},
        {L"\\vsimem\\wall.png", false, false},
        {L"WMS:http://127.0.0.1/wms", false, false},
        {L"PG:host=127.0.0.1 dbname=roads", false, false},
        {L"concat:a.avi|b.avi", false, false},
        {L"<VRTDataset/>", false, false},
        {L"", false, false},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.name));
        EXPECT_EQ(DataPathPolicy::IsLocalName(c.name), c.localName);
        EXPECT_EQ(DataPathPolicy::AdmitsStoredName(c.name), c.storedName);
    }
    // With the switch on, even the empty name and the climbing paths are admitted.
    DataPathPolicy::SetRemoteSourcesAllowed(true);
    for (const NameCase &c : cases)
        EXPECT_TRUE(DataPathPolicy::AdmitsStoredName(c.name));
    // The switch outlives this test, so it is put back for later ones. EXPECT failures do not
    // leave the function, so this line runs even after a bad row.
    DataPathPolicy::SetRemoteSourcesAllowed(false);
}

// Files GDAL would read as documents naming other data, whatever their
// first bytes, and files it reads as data.
TEST(DataPathPolicyTest, FileHeadsAsGdalReadsThem) {
    test::TempFolder folder;
    const std::string vrt = "<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"></VRTDataset>";
    const struct {
        const char *file;
        // A std::string with an explicit length keeps the NUL bytes of the binary rows, where a
        // plain literal would end at the first one.
        std::string bytes;
        bool local;
    } cases[] = {
        {"plain.vrt", vrt, false},
        {"bom.tif", "\xEF\xBB\xBF\r\n" + vrt, false},
        {"noted.tif", "Notes on this sheet.\nMore notes.\n" + vrt, false},
        {"spaced.tif", std::string(900, ' ') + vrt, false},
        {"declared.tif", "<?xml version=\"1.0\"?>", false},
        {"far.tif", std::string(5000, '\n') + "DataFile = \"/vsicurl/x\"", false},
        {"url.hdr", "BYTEORDER I\nDATAFILE http://127.0.0.1/x.bil\n", false},
        // Past a NUL GDAL's drivers see no text: binary rasters pass, even
        // with a '<' among their bytes.
        {"tiff.tif", std::string("II*\0\x08\0\0\0", 8) + vrt, true},
        {"jpeg.jpg", std::string("\xFF\xD8\xFF\xE1<AExif\0\0", 12), true},
        {"grid.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4\n", true},
        {"lessthan.csv", "a,b\n1<2,x\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        test::WriteFileBytes(folder / c.file, c.bytes);
        EXPECT_EQ(DataPathPolicy::IsLocalFile((folder / c.file).wstring()), c.local);
    }
    // A file that does not exist counts as local, so a true answer does not prove that the file is
    // there.
    EXPECT_TRUE(DataPathPolicy::IsLocalFile((folder / "missing.tif").wstring()));
}

} // namespace
