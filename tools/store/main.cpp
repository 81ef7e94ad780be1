// orbelune-store: creates and fills a data-engine store (one SQLite file).
// Passwords of layers are read from the environment variable
// ORBELUNE_STORE_PASSWORD (never from the command line, where other users of
// the machine could read them); unset means no password.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/StoreImporter.h"
#include "platform/dataengine/ZipArchive.h"
#include "platform/text/Utf16.h"

namespace {

// A wrong command line exits with 2, as the other tools do; refused input
// keeps the 2 scripts already test for.
constexpr int kUsage = 2;
constexpr int kRefused = 2;
// Returned when the store cannot be opened, when it refuses a package, layer or terrain tile, and
// when an exception reaches main. Failures reported by the importer return kRefused instead.
constexpr int kStoreFailed = 3;

// Imports of at least this many entries show a progress bar.
constexpr size_t kProgressFrom = 100;

const char *const kUsageText =
    "usage: orbelune-store COMMAND STORE ...\n"
    "  create STORE                                 an empty store, as a new file\n"
    "  package STORE NAME FILE...                   a start-up package (ui, poi, action),\n"
    "                                               entries in the order given\n"
    "  texture STORE ID FILE                        a DDS file, or a JPEG/PNG image\n"
    "  model STORE ID FILE                          a model record\n"
    "  route STORE ID FILE                          a route record\n"
    "  index STORE SCENE NODE FILE                  spatial-index records of a node\n"
    "  block STORE LAYER BLOCK FILE                 a feature-block record\n"
    "  terrain-layer STORE NAME REGIONFILE          a terrain layer and its availability\n"
    "  terrain-tile STORE LAYER ROOT LEVEL X Y FILE a terrain tile package\n"
    "  scene-layer STORE INFO GUID X Y WKTFILE      a scene layer\n"
    "  feature-layer STORE INFO TITLE W N E S GRIDFILE [WKTFILE]\n"
    "                                               a served feature layer\n"
    "  import STORE MANIFEST [--any-path]           many blobs in one transaction; lines\n"
    "                                               \"texture|model|route ID FILE\",\n"
    "                                               \"index SCENE NODE FILE\",\n"
    "                                               \"block LAYER BLOCK FILE\"; files\n"
    "                                               beside the manifest unless --any-path\n"
    "Ids are decimal or 0x hex. Layer passwords come from ORBELUNE_STORE_PASSWORD.\n";

// Hands the code back so that a command can report and leave in one return statement. Helpers that
// return bool ignore the result.
int Fail(int code, const std::string &message) {
    std::cerr << "orbelune-store: " << message << "\n";
    return code;
}

// Reads an id within low to high, both included, and leaves value alone on failure. The upper
// bound is compared unsigned and first, so a number too large for int64_t is refused before the
// signed cast; high must not be negative for this to hold.
bool ParseNumber(const std::string &text, int64_t low, int64_t high, int64_t &value) {
    uint64_t parsed = 0;
    if (!StoreImporter::ParseId(text, parsed) || parsed > uint64_t(high) || int64_t(parsed) < low)
        return false;
    value = int64_t(parsed);
    return true;
}

// The whole text has to be a number: for "12.5m" stod uses 4 of 5 characters, so the result is
// false. Empty or out-of-range text makes stod throw, which also ends as false.
bool ParseDouble(const std::string &text, double &value) {
    try {
        size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size();
    } catch (const std::exception &) {
        return false;
    }
}

std::wstring Password() {
    // getenv gives null for an unset variable, and that must not reach the text conversion.
    const char *password = std::getenv("ORBELUNE_STORE_PASSWORD");
    return password ? platform::Utf8ToWide(password) : std::wstring();
}

// Runs one command against one store. In m_args the command is at 0, the store at 1 and the
// command's own operands start at 2. Run checks the command line and opens the store before it
// calls a command method, so those methods use m_writer without testing it.
class Tool {
public:
    Tool(std::vector<std::string> args) : m_args(std::move(args)) {}

    // Returns the exit status of the process. Help is answered before the argument count is looked
    // at, so it needs no store.
    int Run() {
        if (!m_args.empty() && (m_args[0] == "--help" || m_args[0] == "-h")) {
            std::cout << kUsageText;
            return 0;
        }
        if (!m_args.empty() && m_args[0].rfind('-', 0) == 0)
            return Fail(kUsage, "unknown option " + m_args[0] + "\n" + kUsageText);
        if (m_args.size() < 2)
            return Fail(kUsage, std::string("missing command or store\n") + kUsageText);
        const std::string &command = m_args[0];
        // The limits count the command and the store too: "texture STORE ID FILE" is 4. size_t(-1)
        // leaves package without an upper limit. A new command needs a row here, a method and its
        // lines in kUsageText.
        struct Command {
            const char *name;
            size_t minArgs, maxArgs;
            int (Tool::*run)();
        } commands[] = {
            {"create", 2, 2, &Tool::Create},
            {"package", 4, size_t(-1), &Tool::Package},
            {"texture", 4, 4, &Tool::SingleBlob},
            {"model", 4, 4, &Tool::SingleBlob},
            {"route", 4, 4, &Tool::SingleBlob},
            {"index", 5, 5, &Tool::SingleBlob},
            {"block", 5, 5, &Tool::SingleBlob},
            {"terrain-layer", 4, 4, &Tool::TerrainLayer},
            {"terrain-tile", 8, 8, &Tool::TerrainTile},
            {"scene-layer", 7, 7, &Tool::SceneLayer},
            {"feature-layer", 9, 10, &Tool::FeatureLayer},
            {"import", 3, 4, &Tool::Import},
        };
        for (const Command &c : commands) {
            if (command != c.name)
                continue;
            // Counted before the store is opened, so a create with surplus arguments leaves no new
            // file behind.
            if (m_args.size() < c.minArgs || m_args.size() > c.maxArgs)
                return Fail(kUsage, "wrong number of arguments for " + command + "\n" + kUsageText);
            // Just one of these two conditions opens the store: create asks for a new file, the
            // other commands for an existing one. OpenStore has already printed the reason when it
            // fails.
            if (command != "create" && !OpenStore(false))
                return kStoreFailed;
            if (command == "create" && !OpenStore(true))
                return kStoreFailed;
            return (this->*c.run)();
        }
        return Fail(kUsage, "unknown command \"" + command + "\"\n" + kUsageText);
    }

private:
    // Sets m_writer, or prints the result code in hex with a hint that fits the mode and returns
    // false. The caller chooses the exit status, so the value of Fail is dropped.
    bool OpenStore(bool create) {
        long result = 0;
        // "create" makes a new file only: never the tables of a store in
        // another database reached through a link or a mistyped name.
        m_writer =
            OpenKelvoranWriter(platform::Utf8ToWide(m_args[1]), {.createNew = create}, result);
        if (!m_writer) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
            Fail(kStoreFailed, "cannot " + std::string(create ? "create" : "open") +
                                   " the store " + m_args[1] + " (" + code +
                                   (create ? "; it must not exist yet)"
                                           : "; create it first with \"create\")"));
        }
        return m_writer != nullptr;
    }

    // An input named on the command line or in a manifest, or false after
    // saying why it is refused.
    static bool Read(const std::string &path, std::vector<uint8_t> &bytes) {
        std::string why;
        if (StoreImporter::ReadInput(path, bytes, &why))
            return true;
        Fail(kRefused, "cannot read " + path + ": " + why);
        return false;
    }

    // The new file was already made by OpenStore(true) in Run; only the confirmation is left to
    // do.
    int Create() {
        std::cout << "store " << m_args[1] << " ready\n";
        return 0;
    }

    // Packs the files into an archive in memory and stores it under the package name with a single
    // call. A file that cannot be read or packed ends the command before the store is written.
    int Package() {
        const std::string &name = m_args[2];
        if (name != "ui" && name != "poi" && name != "action")
            return Fail(kRefused, "package names are ui, poi and action, not \"" + name + "\"");
        ZipArchiveWriter zip;
        std::vector<uint8_t> bytes;
        for (size_t i = 3; i < m_args.size(); ++i) {
            if (!Read(m_args[i], bytes))
                return kRefused;
            const size_t slash = m_args[i].find_last_of('/');
            // The index in front keeps the given order visible and separates files of the same
            // name: a/menu.xml and b/menu.xml become 0_menu.xml and 1_menu.xml.
            const std::string entry =
                std::to_string(i - 3) + "_" +
                (slash == std::string::npos ? m_args[i] : m_args[i].substr(slash + 1));
            if (!zip.AddEntry(entry, bytes.data(), bytes.size()))
                return Fail(kRefused, "cannot pack " + m_args[i]);
        }
        std::vector<uint8_t> archive;
        if (!zip.Finish(archive))
            return Fail(kRefused, "cannot pack the package");
        if (!m_writer->PutFile(name, archive.data(), archive.size()))
            return Fail(kStoreFailed, "the store refused the package: " + m_writer->LastError());
        std::cout << "package " << name << ": " << (m_args.size() - 3) << " entries\n";
        return 0;
    }

    // Serves texture, model, route, index and block by rebuilding their arguments as one manifest
    // line, so that they share the parser and importer of the import command. "texture STORE 5
    // a.dds" becomes "texture 5 a.dds", without the store.
    int SingleBlob() {
        std::string manifestLine = m_args[0];
        for (size_t i = 2; i < m_args.size(); ++i)
            manifestLine += " " + m_args[i];
        std::vector<ImportEntry> entries;
        std::string error;
        // Exactly one entry must result. Parsing can succeed with another count and leave error
        // empty, hence the fallback message.
        if (!StoreImporter::ParseManifest(manifestLine, "", entries, error) || entries.size() != 1)
            return Fail(kRefused, error.empty() ? "cannot read the arguments" : error);
        // This entry came from the command line, so there is no manifest line to point to.
        entries[0].line = 0;
        StoreImporter importer(*m_writer);
        if (!importer.Import(entries, nullptr, error))
            return Fail(kRefused, error);
        std::cout << m_args[0] << " stored\n";
        return 0;
    }

    int TerrainLayer() {
        std::vector<uint8_t> region;
        if (!Read(m_args[3], region))
            return kRefused;
        // Four bytes of int32 and the kind byte leave at least one byte for the sections. Only the
        // length is tested here, not the content.
        if (region.size() < 6)
            return Fail(kRefused, "cannot read the availability blob " + m_args[3] +
                                      " (int32 1001, kind byte, sections)");
        int32_t id = 0;
        // Zero means success, and the writer then supplies the id that is printed for use by later
        // commands.
        const long code = m_writer->AddTerrainLayer(platform::Utf8ToWide(m_args[2]), Password(),
                                                    region.data(), region.size(), id);
        if (code != 0)
            return Fail(kStoreFailed,
                        "the store refused the terrain layer: " + m_writer->LastError());
        std::cout << "terrain layer " << id << "\n";
        return 0;
    }

    int TerrainTile() {
        int64_t layer = 0, root = 0, level = 0, x = 0, y = 0;
        // These limits also make the casts to int below lossless: the largest x or y is 16777215
        // and the largest layer id is the int maximum.
        if (!ParseNumber(m_args[2], 0, 0x7FFFFFFF, layer) || !ParseNumber(m_args[3], 0, 31, root) ||
            !ParseNumber(m_args[4], 0, 22, level) ||
            !ParseNumber(m_args[5], 0, (int64_t(1) << 24) - 1, x) ||
            !ParseNumber(m_args[6], 0, (int64_t(1) << 24) - 1, y))
            return Fail(kRefused, "terrain tiles: layer id, root 0-31, level 0-22, x and y");
        std::vector<uint8_t> package;
        if (!Read(m_args[7], package))
            return kRefused;
        if (package.empty())
            return Fail(kRefused, m_args[7] + " is empty");
        // The writer takes x and y before the level, while the command line gives the level first.
        // All are plain ints, so the compiler would not notice a swap.
        if (!m_writer->PutTerrain(int(layer), int(root), int(x), int(y), int(level), package.data(),
                                  package.size()))
            return Fail(kStoreFailed, "the store refused the tile: " + m_writer->LastError());
        std::cout << "terrain tile stored\n";
        return 0;
    }

    int SceneLayer() {
        SCENEINFO scene;
        const std::wstring guid = platform::Utf8ToWide(m_args[3]);
        // A GUID written as 32 hex digits and 4 hyphens, without braces, has 36 characters. The
        // length alone is tested, and it is what lets the copy below take exactly 36.
        if (guid.size() != 36)
            return Fail(kRefused, "the scene GUID has 36 characters");
        guid.copy(scene.guid, 36);
        std::vector<uint8_t> wkt;
        if (!ParseDouble(m_args[4], scene.centerX) || !ParseDouble(m_args[5], scene.centerY))
            return Fail(kRefused, "the scene centre is two numbers");
        if (!Read(m_args[6], wkt))
            return kRefused;
        // The file's bytes are taken as UTF-8 and kept whole, including any line break at the end.
        scene.wkt = platform::Utf8ToWide(std::string(wkt.begin(), wkt.end()));
        uint32_t id = 0;
        if (m_writer->AddSceneLayer(platform::Utf8ToWide(m_args[2]), Password(), scene, id) != 0)
            return Fail(kStoreFailed,
                        "the store refused the scene layer: " + m_writer->LastError());
        std::cout << "scene layer " << id << "\n";
        return 0;
    }

    int FeatureLayer() {
        FEATUREINFO record;
        record.layerTitle = platform::Utf8ToWide(m_args[3]);
        // The order is west, north, east, south, as in the usage text; each number goes to its own
        // field, and the edges are not compared with each other.
        if (!ParseDouble(m_args[4], record.west) || !ParseDouble(m_args[5], record.north) ||
            !ParseDouble(m_args[6], record.east) || !ParseDouble(m_args[7], record.south))
            return Fail(kRefused, "the extent is four numbers: west north east south");
        // Declared at method level so that the bytes remain valid until AddFeatureLayer has
        // returned.
        std::vector<uint8_t> grid;
        if (!Read(m_args[8], grid))
            return kRefused;
        if (grid.empty())
            return Fail(kRefused, "cannot read the block-grid definition " + m_args[8]);
        record.SetEngineData(grid.data(), uint32_t(grid.size()));
        // The tenth argument is optional. Without it wkt and geographic keep the values a new
        // record has.
        if (m_args.size() > 9) {
            std::vector<uint8_t> wkt;
            if (!Read(m_args[9], wkt))
                return kRefused;
            record.wkt = platform::Utf8ToWide(std::string(wkt.begin(), wkt.end()));
            // rfind with position 0 tests for a prefix only: text that starts with GEOGCS gives 1,
            // text that starts with PROJCS gives 0.
            record.geographic = record.wkt.rfind(L"GEOGCS", 0) == 0 ? 1 : 0;
        }
        int32_t id = 0;
        if (m_writer->AddFeatureLayer(platform::Utf8ToWide(m_args[2]), Password(), record, id) != 0)
            return Fail(kStoreFailed,
                        "the store refused the feature layer: " + m_writer->LastError());
        std::cout << "feature layer " << id << "\n";
        return 0;
    }

    // Parses the whole manifest and, unless --any-path is given, checks its paths before the
    // importer starts, so a bad line or a path outside the folder stops the command with nothing
    // written.
    int Import() {
        const bool anyPath = m_args.size() > 3 && m_args[3] == "--any-path";
        if (m_args.size() > 3 && !anyPath)
            return Fail(kUsage, "unknown option " + m_args[3] + "\n" + kUsageText);
        std::vector<uint8_t> text;
        if (!Read(m_args[2], text))
            return kRefused;
        const size_t slash = m_args[2].find_last_of('/');
        // Relative to this folder the entries are read and confined: "data/list.txt" gives "data",
        // and a bare "list.txt" gives the current folder.
        const std::string base = slash == std::string::npos ? "." : m_args[2].substr(0, slash);
        std::vector<ImportEntry> entries;
        std::string error;
        if (!StoreImporter::ParseManifest(std::string(text.begin(), text.end()), base, entries,
                                          error))
            return Fail(kRefused, error);
        if (!anyPath && !StoreImporter::ConfineToFolder(entries, base, error))
            return Fail(kRefused, error + " (--any-path allows it)");
        const bool showProgress = entries.size() >= kProgressFrom;
        // No percentage can equal this start value, so the first report draws the bar even at 0
        // percent.
        size_t shownPercent = size_t(-1);
        StoreImporter importer(*m_writer);
        const bool done = importer.Import(
            entries,
            [&](size_t count, size_t total) {
                // Integer division limits redrawing to changes of a whole percent: of 250 entries,
                // counts 1 and 2 give 0, and count 3 gives 1.
                const size_t percent = count * 100 / total;
                if (!showProgress || percent == shownPercent)
                    return;
                shownPercent = percent;
                // The carriage return draws over the previous bar, and standard error keeps
                // standard output free for the result line.
                std::cerr << "\r" << ProgressBar(count, total) << std::flush;
            },
            error);
        // Ends the bar's line on success and failure alike, so that the next message starts on a
        // line of its own.
        if (showProgress)
            std::cerr << "\n";
        if (!done)
            return Fail(kRefused, error + "; nothing was imported");
        std::cout << "imported " << entries.size() << " blobs\n";
        return 0;
    }

    std::vector<std::string> m_args;
    // Null until OpenStore succeeds, then held until the tool ends.
    std::unique_ptr<KelvoranWriter> m_writer;
};

} // namespace

int main(int argc, char **argv) {
    // An exception that escapes a command becomes a message and exit status 3 instead of ending
    // the process abruptly.
    try {
        return Tool(std::vector<std::string>(argv + 1, argv + argc)).Run();
    } catch (const std::exception &error) {
        return Fail(kStoreFailed, error.what());
    }
}
