/*
 * Checks that ForwardingKelvoran hands each call in a table to its target unchanged, and that it
 * fails cleanly when it has no target. A row of Calls() holds a lambda that makes the call through
 * the interface, the text RecordingEngine should write down for it and, for registrations, the
 * record that should come back. Both tests walk the same table, so a method added to the interface
 * needs an override in RecordingEngine and a row in Calls() to be covered by them.
 */
#include "platform/dataengine/ForwardingKelvoran.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Cuts each wide character down to one char, which keeps the text intact only for ASCII, as all
// arguments in the table are.
std::string Narrow(const std::wstring &text) {
    return std::string(text.begin(), text.end());
}

// The engine behind the forwarder: writes down each call with its arguments
// in the order they arrive, and answers success with records of its own.
class RecordingEngine final : public Kelvoran {
public:
    // Holds the latest call only: Note starts it afresh each time.
    std::string last;
    // The contents of these four records are never looked at. Their addresses serve as identities,
    // valid for as long as the engine lives.
    TERRAININFO terrain;
    IMAGERYINFO imagery;
    SCENEINFO scene;
    FEATUREINFO feature;
    // Differs from the -1 the tests put in the result beforehand, so a code that was not passed
    // back shows.
    static constexpr long kCode = 7;

    // The handle is left out of the trace here and in the other overrides; only the remaining
    // arguments are written down.
    bool getFile(FILEHANDLE &, const char *name) override { return Note("getFile", name); }
    bool getTexture(FILEHANDLE &, uint64_t id) override { return Note("getTexture", id); }
    bool getModel(FILEHANDLE &, uint64_t id) override { return Note("getModel", id); }
    bool getAnimation(FILEHANDLE &, uint64_t id) override { return Note("getAnimation", id); }
    bool getSpatialIndex(FILEHANDLE &, uint64_t id) override { return Note("getSpatialIndex", id); }
    bool getFeatureData(FILEHANDLE &, uint64_t blockId, int layerId) override {
        return Note("getFeatureData", blockId, layerId);
    }
    // The level comes last here, but before x and y in the imagery calls. All five are ints, so
    // the compiler would accept a swapped pair and only the trace tells.
    bool getTerrain(FILEHANDLE &, int layerId, int root, int x, int y, int level) override {
        return Note("getTerrain", layerId, root, x, y, level);
    }
    TERRAININFO *registerTerrainLayer(const std::wstring &path, const std::wstring &password,
                                      long &result) override {
        return Record(&terrain, result, "registerTerrainLayer", Narrow(path), Narrow(password));
    }
    IMAGERYINFO *registerImageryLayer(const std::wstring &key, long &result) override {
        return Record(&imagery, result, "registerImageryLayer", Narrow(key));
    }
    bool getImageryData(FILEHANDLE &, int layerId, int root, int level, int x, int y) override {
        return Note("getImageryData", layerId, root, level, x, y);
    }
    bool updateImageryData(FILEHANDLE &, int layerId, int root, int level, int x, int y) override {
        return Note("updateImageryData", layerId, root, level, x, y);
    }
    SCENEINFO *registerSceneLayer(const std::wstring &layerInfo, const std::wstring &password,
                                  long &result) override {
        return Record(&scene, result, "registerSceneLayer", Narrow(layerInfo), Narrow(password));
    }
    bool unregisterSceneLayer(uint32_t sceneId) override {
        return Note("unregisterSceneLayer", sceneId);
    }
    FEATUREINFO *registerFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                      long &result) override {
        return Record(&feature, result, "registerFeatureLayer", Narrow(layerInfo),
                      Narrow(password));
    }
    bool unregisterFeatureLayer(uint32_t layerId) override {
        return Note("unregisterFeatureLayer", layerId);
    }
    bool getFeatureLayerDefine(FILEHANDLE &, const std::wstring &path,
                               const std::wstring &serviceName) override {
        return Note("getFeatureLayerDefine", Narrow(path), Narrow(serviceName));
    }
    bool getFeatureLayerData(FILEHANDLE &, const std::wstring &query, const std::wstring &where,
                             const std::wstring &srsWkt, const std::wstring &geometryWkt,
                             const std::wstring &fields) override {
        return Note("getFeatureLayerData", Narrow(query), Narrow(where), Narrow(srsWkt),
                    Narrow(geometryWkt), Narrow(fields));
    }
    bool setFeatureLayerData(FILEHANDLE &) override { return Note("setFeatureLayerData"); }
    bool CloseHandle(FILEHANDLE &) override { return Note("CloseHandle"); }

private:
    // Writes the name, then a space and the text of each argument from left to right:
    // Note("getFeatureData", 6, 9) leaves "getFeatureData 6 9", and a call without arguments
    // leaves the bare name with no space after it. The constant true lets the bool overrides
    // return it directly.
    template <class... Args> bool Note(const char *name, const Args &...args) {
        last = name;
        ((last += ' ', last += Text(args)), ...);
        return true;
    }
    // Rec is deduced from the member passed in, so one helper serves the four register calls and
    // returns each one's own record type. The arguments are traced through Note, whose answer is
    // not needed here.
    template <class Rec, class... Args>
    Rec *Record(Rec *record, long &result, const char *name, const Args &...args) {
        Note(name, args...);
        result = kCode;
        return record;
    }
    static std::string Text(const std::string &text) { return text; }
    static std::string Text(const char *text) { return text; }
    // Takes the integer arguments. Strings go to the two overloads above, which win over a
    // template on an equal match; without them this one would be chosen and std::to_string would
    // not compile.
    template <class Number> static std::string Text(Number number) {
        return std::to_string(number);
    }
};

// One call of the interface: true when it answered success; a register call
// leaves its result code in `result` and its record in `record`.
struct Call {
    std::string name;
    // Takes the interface, so the same lambda works on any implementation. Calls that are not
    // registrations leave both outputs untouched, which is why the tests look at them only when
    // `record` below is set.
    std::function<bool(Kelvoran &, long &result, const void *&record)> run;
    // What the target writes down when the call reaches it.
    std::string trace;
    // The record the target answers (register calls), else null.
    std::function<const void *(RecordingEngine &)> record;
};

// Stores the pointer before testing it, so a null answer reaches the caller too. The untyped
// output lets records of four different types share one signature.
template <class Rec> bool Registered(Rec *record, const void *&out) {
    out = record;
    return record != nullptr;
}

// Built once, on the first use, and then shared by both tests. A nullptr in the last column makes
// an empty std::function, which tests false and so marks the row as having no record to compare.
const std::vector<Call> &Calls() {
    static const std::vector<Call> calls = {
        {"getFile",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.getFile(h, "ui");
         },
         "getFile ui", nullptr},
        {"getTexture",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             // Needs more than 32 bits: an id narrowed on the way would arrive as 1 instead of
             // 4294967297.
             return e.getTexture(h, 0x100000001ull);
         },
         "getTexture 4294967297", nullptr},
        {"getModel",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.getModel(h, 3);
         },
         "getModel 3", nullptr},
        {"getAnimation",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.getAnimation(h, 4);
         },
         "getAnimation 4", nullptr},
        {"getSpatialIndex",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.getSpatialIndex(h, 5);
         },
         "getSpatialIndex 5", nullptr},
        {"getFeatureData",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.getFeatureData(h, 6, 9);
         },
         "getFeatureData 6 9", nullptr},
        {"getTerrain",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             // Five different numbers, so that any mix-up shows: with x and y swapped the trace
             // would read "getTerrain 1 2 4 3 5".
             return e.getTerrain(h, 1, 2, 3, 4, 5);
         },
         "getTerrain 1 2 3 4 5", nullptr},
        {"registerTerrainLayer",
         [](Kelvoran &e, long &result, const void *&record) {
             return Registered(e.registerTerrainLayer(L"area.terrain", L"pw", result), record);
         },
         "registerTerrainLayer area.terrain pw",
         [](RecordingEngine &t) -> const void * { return &t.terrain; }},
        {"registerImageryLayer",
         [](Kelvoran &e, long &result, const void *&record) {
             return Registered(e.registerImageryLayer(L"key", result), record);
         },
         "registerImageryLayer key", [](RecordingEngine &t) -> const void * { return &t.imagery; }},
        {"getImageryData",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             // The same numbers as for getTerrain, but 3 is the level here and 4 and 5 are x and
             // y.
             return e.getImageryData(h, 1, 2, 3, 4, 5);
         },
         "getImageryData 1 2 3 4 5", nullptr},
        {"updateImageryData",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             // Takes the same arguments as getImageryData, so the name at the head of the trace is
             // what tells the two apart.
             return e.updateImageryData(h, 1, 2, 3, 4, 5);
         },
         "updateImageryData 1 2 3 4 5", nullptr},
        {"registerSceneLayer",
         [](Kelvoran &e, long &result, const void *&record) {
             return Registered(e.registerSceneLayer(L"scene", L"pw", result), record);
         },
         "registerSceneLayer scene pw",
         [](RecordingEngine &t) -> const void * { return &t.scene; }},
        {"unregisterSceneLayer",
         [](Kelvoran &e, long &, const void *&) { return e.unregisterSceneLayer(11); },
         "unregisterSceneLayer 11", nullptr},
        {"registerFeatureLayer",
         [](Kelvoran &e, long &result, const void *&record) {
             return Registered(e.registerFeatureLayer(L"svc@host:1", L"pw", result), record);
         },
         "registerFeatureLayer svc@host:1 pw",
         [](RecordingEngine &t) -> const void * { return &t.feature; }},
        {"unregisterFeatureLayer",
         [](Kelvoran &e, long &, const void *&) { return e.unregisterFeatureLayer(12); },
         "unregisterFeatureLayer 12", nullptr},
        {"getFeatureLayerDefine",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.getFeatureLayerDefine(h, L"/path", L"svc");
         },
         "getFeatureLayerDefine /path svc", nullptr},
        {"getFeatureLayerData",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             // All five texts have the same type, so each gets a value of its own to make its
             // place visible in the trace.
             return e.getFeatureLayerData(h, L"q", L"w", L"srs", L"geom", L"f");
         },
         "getFeatureLayerData q w srs geom f", nullptr},
        {"setFeatureLayerData",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.setFeatureLayerData(h);
         },
         "setFeatureLayerData", nullptr},
        {"CloseHandle",
         [](Kelvoran &e, long &, const void *&) {
             FILEHANDLE h;
             return e.CloseHandle(h);
         },
         "CloseHandle", nullptr},
    };
    return calls;
}

TEST(ForwardingKelvoran, EveryCallReachesTheTargetWithItsArgumentsInOrder) {
    for (const Call &call : Calls()) {
        SCOPED_TRACE(call.name);
        // A new target for each row starts with an empty trace, so a call that never arrives
        // cannot pass on the text of the row before.
        RecordingEngine target;
        ForwardingKelvoran forwarder(&target);
        long result = -1;
        const void *record = nullptr;
        EXPECT_TRUE(call.run(forwarder, result, record));
        EXPECT_EQ(call.trace, target.last);
        if (call.record) {
            // Compares addresses: the forwarder has to return the target's own record, not a copy
            // of it.
            EXPECT_EQ(call.record(target), record);
            EXPECT_EQ(RecordingEngine::kCode, result);
        }
    }
}

TEST(ForwardingKelvoran, WithoutATargetEveryCallFailsAsAnEmptyStore) {
    for (const Call &call : Calls()) {
        SCOPED_TRACE(call.name);
        ForwardingKelvoran forwarder(nullptr);
        long result = -1;
        // Starts at an address that is not null, so that finding null afterwards proves the call
        // wrote it. Any valid address would do.
        const void *record = &result;
        EXPECT_FALSE(call.run(forwarder, result, record));
        if (call.record) {
            EXPECT_EQ(nullptr, record);
            // A failed registration also has to set the result code, so the caller can tell that
            // there was nothing to read.
            EXPECT_EQ(kelvoran::kNothingToRead, result);
        }
    }
}

} // namespace
