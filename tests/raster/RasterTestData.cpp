/*
 * Builds small rasters and GeoPackages through GDAL for the tests to open. MakeRaster follows a
 * recipe band by band and row by row, and MakeGeoPackage copies in-memory datasets into one file,
 * a table at a time. Driver registration must precede any driver lookup, so the public functions
 * call EnsureGdal themselves and callers need no set order. Files are complete only once their
 * dataset is closed, which happens before either function reports success.
 */
#include "raster/RasterTestData.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace rastertest {

namespace {

// GDAL allocates the text and the caller must give it back with CPLFree, hence the copy into a
// string first. If the export yields no text the result is empty.
std::string WktOf(int epsg) {
    OGRSpatialReference reference;
    reference.importFromEPSG(epsg);
    char *text = nullptr;
    reference.exportToWkt(&text);
    std::string wkt = text ? text : "";
    CPLFree(text);
    return wkt;
}

} // namespace

void EnsureGdal() {
    // A static local is initialised once, even with several threads, so repeated calls cost
    // nothing. The comma expression runs the registration and then yields the value to store.
    static const bool registered = (GDALAllRegister(), true);
    (void)registered;
}

std::string Wgs84Wkt() {
    // Registers the drivers, then looks the code up once and keeps the text. A RasterRecipe takes
    // its default projection from here, so merely creating a recipe already registers GDAL.
    static const std::string wkt = (EnsureGdal(), WktOf(4326));
    return wkt;
}

std::string Utm33Wkt() {
    static const std::string wkt = (EnsureGdal(), WktOf(32633));
    return wkt;
}

bool MakeRaster(const std::filesystem::path &path, const RasterRecipe &recipe) {
    EnsureGdal();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(recipe.driver.c_str());
    if (!driver)
        return false;
    CPLStringList options;
    for (const auto &option : recipe.creationOptions)
        options.AddString(option.c_str());
    GDALDataset *dataset = driver->Create(path.string().c_str(), recipe.width, recipe.height,
                                          recipe.bands, recipe.type, options.List());
    if (!dataset)
        return false;
    // An empty optional leaves the dataset without a geo-transform, which is different from
    // setting the default one. When present, the vector must hold six values, as GDAL reads that
    // many.
    if (recipe.geoTransform) {
        std::vector<double> transform = *recipe.geoTransform;
        dataset->SetGeoTransform(transform.data());
    }
    if (!recipe.wkt.empty())
        dataset->SetProjection(recipe.wkt.c_str());
    bool ok = true;
    for (int b = 0; b < recipe.bands; ++b) {
        // GDAL counts bands from 1, while the recipe's noData list and value function count from
        // 0.
        GDALRasterBand *band = dataset->GetRasterBand(b + 1);
        if (b < static_cast<int>(recipe.noData.size()) && recipe.noData[b])
            band->SetNoDataValue(*recipe.noData[b]);
        // Only the first band gets the palette. Entry 200, for example, is (200, 55, 100) and
        // opaque.
        if (recipe.palette && b == 0) {
            GDALColorTable table;
            for (int i = 0; i < 256; ++i) {
                GDALColorEntry entry{static_cast<short>(i), static_cast<short>(255 - i),
                                     static_cast<short>(i / 2), 255};
                table.SetColorEntry(i, &entry);
            }
            band->SetColorTable(&table);
            band->SetColorInterpretation(GCI_PaletteIndex);
        }
        std::vector<double> row(recipe.width);
        const bool complex = GDALDataTypeIsComplex(recipe.type);
        std::vector<double> complexRow(complex ? recipe.width * 2 : 0);
        for (int y = 0; y < recipe.height; ++y) {
            for (int x = 0; x < recipe.width; ++x)
                row[x] = recipe.value ? recipe.value(b, x, y) : 0.0;
            // Complex samples are stored as pairs, real part first. Only the even places are
            // filled, so the imaginary parts keep their initial 0.
            if (complex) {
                for (int x = 0; x < recipe.width; ++x)
                    complexRow[2 * x] = row[x];
                ok = ok && band->RasterIO(GF_Write, 0, y, recipe.width, 1, complexRow.data(),
                                          recipe.width, 1, GDT_CFloat64, 0, 0, nullptr) == CE_None;
            } else {
                // The row is handed over as doubles and GDAL converts it to the band's type. Once
                // a write has failed, ok stays false and the short circuit skips the remaining
                // writes.
                ok = ok && band->RasterIO(GF_Write, 0, y, recipe.width, 1, row.data(), recipe.width, 1,
                                          GDT_Float64, 0, 0, nullptr) == CE_None;
            }
        }
    }
    // Closing flushes the data to the file and frees the dataset, so it also has to happen after a
    // failed write.
    GDALClose(dataset);
    return ok;
}

// Returns false as soon as one table fails, leaving the tables already written in the file. An
// empty list succeeds without creating a file.
bool MakeGeoPackage(const std::filesystem::path &path, const std::vector<std::string> &tables) {
    EnsureGdal();
    GDALDriver *gpkg = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDriver *memory = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!gpkg || !memory)
        return false;
    for (size_t i = 0; i < tables.size(); ++i) {
        GDALDataset *source = memory->Create("", 32, 32, 3, GDT_Byte, nullptr);
        // Each table starts 10 degrees further east and is 32 * 0.25 = 8 degrees wide, so
        // neighbours do not overlap: table 0 covers lon 0..8 and table 1 covers 10..18.
        const double transform[6] = {10.0 * i, 0.25, 0, 50, 0, -0.25};
        source->SetGeoTransform(const_cast<double *>(transform));
        source->SetProjection(Wgs84Wkt().c_str());
        // Every band of every table gets its own constant while the list is short: table 1 holds
        // 41, 81 and 121.
        for (int b = 1; b <= 3; ++b)
            source->GetRasterBand(b)->Fill(40.0 * b + i);
        CPLStringList options;
        options.AddNameValue("RASTER_TABLE", tables[i].c_str());
        // The first copy creates the package. Later ones must ask to append, or they would not add
        // to the existing file.
        if (i > 0)
            options.AddNameValue("APPEND_SUBDATASET", "YES");
        GDALDataset *copy = gpkg->CreateCopy(path.string().c_str(), source, FALSE, options.List(),
                                             nullptr, nullptr);
        GDALClose(source);
        if (!copy)
            return false;
        // Closed before the next round, because that round opens the same file again to append to
        // it.
        GDALClose(copy);
    }
    return true;
}

} // namespace rastertest
