/*
 * Checks the building blocks of a feature record: string conversions, BSTR strings,
 * reference-counted field definitions and the features that hold a VARIANT per field. The feature
 * tests share one path: build a definition, take a reference for the test itself, create a feature
 * on it, store and read values, then release the feature before the definition. A text handed to
 * SetField becomes the feature's to free, while a text read back is a copy that the test clears.
 * Some of these ownership rules fail no expectation when broken and show only in a sanitizer
 * build.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/StringHelpers.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"

using namespace platform;

namespace {

// CPWChar2UTF8Char is held to the same OEM bytes as CPWChar2Char, whatever its name says; UTF-8 is
// reached in a second step, through CPChar2UTF8Char.
TEST(StringHelpers, OemConversionsOfTheTwoNamesAgree) {
    char *oem = CPWChar2Char(L"路径");
    char *named = CPWChar2UTF8Char(L"路径");
    ASSERT_NE(oem, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(oem, named);
    // Fixed bytes keep the test from passing when both functions agree on a wrong encoding. Each
    // character takes two bytes: C2 B7 for 路 and BE B6 for 径.
    EXPECT_STREQ(oem, "\xC2\xB7\xBE\xB6"); // GBK
    // Back through UTF-8 and again: nothing lost.
    char *utf8 = CPChar2UTF8Char(oem);
    EXPECT_STREQ(utf8, "路径");
    char *again = CPUTF8Char2Char(utf8);
    EXPECT_STREQ(again, oem);
    for (void *text : {static_cast<void *>(oem), static_cast<void *>(named),
                       static_cast<void *>(utf8), static_cast<void *>(again)})
        CPFree(text);
}

TEST(StringHelpers, CharactersOutsideTheOemPageBecomeItsDefaultCharacter) {
    // U+0E01 (Thai) is not in GBK; the characters around it keep their bytes.
    char *oem = CPWChar2Char(L"a\u0E01路");
    ASSERT_NE(oem, nullptr);
    EXPECT_STREQ(oem, "a?\xC2\xB7");
    CPFree(oem);
}

// Null and empty are not treated alike in both directions. Narrow to wide gives null for an empty
// text too, so a caller must expect null from valid input; wide to narrow turns an empty text into
// an allocated empty string that has to be freed.
TEST(StringHelpers, NullAndEmptyTexts) {
    EXPECT_EQ(CPChar2WChar(""), nullptr);
    EXPECT_EQ(CPChar2WChar(nullptr), nullptr);
    EXPECT_EQ(CPWChar2Char(nullptr), nullptr);
    char *empty = CPWChar2Char(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    CPFree(empty);
    CPFree(nullptr);
    char *copy = CPStrdup(static_cast<const char *>(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    CPFree(copy);
    // Bytes that are no UTF-8 are refused, not guessed.
    EXPECT_EQ(CPUTF8Char2Char("\xFF\xFE"), nullptr);
}

TEST(OleAuto, StringsCarryTheirByteLength) {
    BSTR text = SysAllocStringFromWide(L"路径x");
    ASSERT_NE(text, nullptr);
    // Lengths count UTF-16 units of two bytes, so three characters make 6 bytes even where wchar_t
    // is four bytes wide.
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(SysStringByteLen(text), 6u);
    EXPECT_EQ(WideFromBstr(text), L"路径x");
    SysFreeString(text);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

// A string rewritten for the next text, larger, smaller, empty or outside
// ASCII, holds exactly that text and its length, whatever it held before.
TEST(OleAuto, AStringRewrittenHoldsExactlyTheNewText) {
    // The order makes the string grow, shrink to nothing and grow again: 0, 3, 300, 2, 5, 0 and 5
    // units. The emoji is a surrogate pair, so its text counts 3 + 2 = 5.
    const std::string texts[] = {"", "abc", std::string(300, 'x'), "de", "名字 😀", "", "fghij"};
    for (const char *first : {static_cast<const char *>(nullptr), "", "ab", "a longer first text"}) {
        BSTR text = first ? SysAllocStringFromUtf8(first) : nullptr;
        for (const std::string &next : texts) {
            SCOPED_TRACE(std::string(first ? first : "(null)") + " then " + next);
            ASSERT_TRUE(SysReAllocStringFromUtf8(&text, next));
            ASSERT_NE(text, nullptr);
            const std::wstring wide = Utf8ToWide(next);
            EXPECT_EQ(WideFromBstr(text), wide);
            // The count is taken after conversion to UTF-16 because of the emoji: wide.size()
            // would be 4 where wchar_t has 32 bits, one less than the stored length.
            const uint32_t units = static_cast<uint32_t>(WideToUtf16(wide).size());
            EXPECT_EQ(SysStringLen(text), units);
            EXPECT_EQ(text[units], 0) << "terminated";
        }
        const char16_t units[] = u"xyz";
        ASSERT_TRUE(SysReAllocStringLen(&text, units, 3));
        EXPECT_EQ(WideFromBstr(text), L"xyz");
        // A null source asks for a length alone: two zero units and the terminator. The OR below
        // covers all three, so one bit left over from "xyz" would show.
        ASSERT_TRUE(SysReAllocStringLen(&text, nullptr, 2));
        EXPECT_EQ(SysStringLen(text), 2u);
        EXPECT_EQ(text[0] | text[1] | text[2], 0);
        SysFreeString(text);
    }
}

// The definition comes back with a reference count of 0, so a test takes its own reference before
// giving it to a feature; otherwise the feature's release would be the last one and delete it. The
// fields are locals that are gone on return, so the definition has to keep copies. Their indexes
// are 0 for ID, 1 for name and 2 for WHEN.
FeatureDefn *PointsDefinition() {
    auto *definition = FeatureDefn::CreateFeatureDefn(L"points");
    const CLField id(FieldTypeInteger, L"ID");
    const CLField name(FieldTypeString, L"name");
    const CLField when(FieldTypeDate, L"WHEN");
    definition->AddFieldDefn(&id);
    definition->AddFieldDefn(&name);
    definition->AddFieldDefn(&when);
    return definition;
}

// The returned VARIANT owns a fresh BSTR and nothing here frees it: whoever receives it, in these
// tests SetField, takes it over.
VARIANT Text(const wchar_t *text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringFromWide(text);
    return value;
}

TEST(FeatureDefn, ReleaseDeletesAtTheLastReferenceDereferenceNever) {
    FeatureDefn *definition = PointsDefinition();
    EXPECT_EQ(definition->Reference(), 1);
    EXPECT_EQ(definition->Dereference(), 0);
    // Still alive: Dereference does not delete.
    EXPECT_EQ(definition->GetFieldCount(), 3);
    // Lookup ignores case, so "NAME" finds the field "name" at index 1. An index equal to the
    // field count is already out of range and gives null.
    EXPECT_EQ(definition->GetFieldIndex(L"NAME"), 1);
    EXPECT_EQ(definition->GetFieldIndex(nullptr), -1);
    EXPECT_EQ(definition->GetFieldDefn(3), nullptr);
    FeatureDefn *clone = definition->Clone();
    // The clone starts its own count at 0 instead of taking over the original's, so it can be
    // destroyed directly.
    EXPECT_EQ(clone->GetReferenceCount(), 0);
    EXPECT_STREQ(clone->GetName(), L"points");
    EXPECT_TRUE(*clone->GetFieldDefn(2) == *definition->GetFieldDefn(2));
    FeatureDefn::DestroyFeatureDefn(clone);
    // The earlier Dereference left the count at 0, so it is raised once more for Release to have a
    // reference to drop.
    definition->Reference();
    definition->Release(); // count 1 -> 0: deleted (the sanitizer build sees a leak otherwise)
}

TEST(CLField, TypeTexts) {
    // Types without a text of their own share "FieldTypeUnk", so the text cannot be turned back
    // into a type.
    const struct {
        FieldBaseType type;
        const wchar_t *text;
    } cases[] = {{FieldTypeString, L"FieldTypeString"}, {FieldTypeDate, L"FieldTypeDate"},
                 {FieldTypeBinary, L"FieldTypeUnk"},    {FieldTypeInteger2, L"FieldTypeUnk"},
                 {FieldTypeRaster, L"FieldTypeUnk"},    {FieldTypeDouble, L"FieldTypeDouble"}};
    for (const auto &c : cases)
        EXPECT_STREQ(CLField(c.type, L"f").GetFieldTypeString(), c.text) << c.type;
    // Two fields are equal when their types match and their names match without regard to case.
    EXPECT_TRUE(CLField(FieldTypeString, L"Name") == CLField(FieldTypeString, L"NAME"));
    EXPECT_FALSE(CLField(FieldTypeString, L"Name") == CLField(FieldTypeInteger, L"Name"));
}

TEST(CLFeature, SettingAnUnknownFieldChangesNothing) {
    FeatureDefn *definition = PointsDefinition();
    definition->Reference();
    auto *feature = new CLFeature(definition);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 7;
    // Valid indexes are 0 to 2, so -1 and 3 are the nearest ones outside on either side.
    for (int index : {-1, 3})
        feature->SetField(index, number);
    feature->SetField(L"nope", number);
    for (int index : {-1, 0, 1, 2, 3})
        EXPECT_FALSE(feature->IsFieldModified(index)) << index;
    // Left uninitialised on purpose of the check: a refused GetField still has to write VT_EMPTY,
    // or callers would read and clear garbage.
    VARIANT out;
    feature->GetField(-1, out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    feature->GetField(L"nope", out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    // One reference is the test's and one was taken by the feature's constructor.
    EXPECT_EQ(definition->GetReferenceCount(), 2);
    feature->Release();
    EXPECT_EQ(definition->GetReferenceCount(), 1); // the feature's reference went with it
    definition->Release();
}

TEST(CLFeature, FieldsByNameIgnoreCaseAndTextsGoOutAsCopies) {
    FeatureDefn *definition = PointsDefinition();
    definition->Reference();
    auto *feature = new CLFeature(definition);
    feature->SetField(L"NAME", Text(L"路径"));       // the field is "name"
    feature->SetField(L"when", Text(L"2026-12-13")); // a date held as text
    EXPECT_TRUE(feature->IsFieldModified(1));
    EXPECT_TRUE(feature->IsFieldModified(2));
    EXPECT_FALSE(feature->IsFieldModified(0));
    // Both fields are expected as VT_BSTR: the date field hands back the type that was stored and
    // does not convert it to the field's own type.
    for (int index : {1, 2}) {
        VARIANT out;
        feature->Value(index, out);
        ASSERT_EQ(out.vt, VT_BSTR);
        VARIANT again;
        feature->GetField(index, again);
        // A copy each time: freeing it leaves the feature's own intact.
        EXPECT_NE(out.bstrVal, again.bstrVal);
        VariantClear(&out);
        VariantClear(&again);
    }
    VARIANT name;
    feature->GetField(L"Name", name);
    EXPECT_EQ(WideFromBstr(name.bstrVal), L"路径");
    VariantClear(&name);
    // Release frees both stored texts (the sanitizer build reports a leak or
    // a double free otherwise).
    feature->Release();
    definition->Release();
}

// A value set over a text frees the text (the sanitizer build sees the leak
// otherwise); the same text set again stays the feature's.
TEST(CLFeature, AValueSetOverATextFreesIt) {
    FeatureDefn *definition = PointsDefinition();
    definition->Reference();
    auto *feature = new CLFeature(definition);
    feature->SetField(L"name", Text(L"first"));
    // One BSTR is passed twice. On the second call the stored pointer and the new one are the
    // same, so freeing the old text first would leave the feature with a dangling string.
    VARIANT same = Text(L"second");
    feature->SetField(L"name", same);
    feature->SetField(L"name", same);
    VARIANT out;
    feature->GetField(L"name", out);
    EXPECT_EQ(WideFromBstr(out.bstrVal), L"second");
    VariantClear(&out);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 3;
    feature->SetField(L"name", number);
    feature->GetField(L"name", out);
    EXPECT_EQ(out.vt, VT_I4);
    feature->Release();
    definition->Release();
}

TEST(CLFeature, ExtentFromTheGeometryInTheClassSpatialReference) {
    // The class counts itself in record.refCount, 1 after construction and 0 after its release, so
    // the record has to outlive the class.
    FEATUREINFO record;
    record.wkt = L"EPSG:4326";
    auto *featureClass = new CFeatureClass(&record);
    EXPECT_EQ(record.refCount, 1);
    FeatureDefn *definition = PointsDefinition();
    definition->Reference();
    auto *feature = new CLFeature(definition);
    feature->SetGeometry("LINESTRING (1 2,3 -4)");
    double left = 0, top = 0, right = 0, bottom = 0;
    EXPECT_FALSE(feature->Extent(left, top, right, bottom)) << "no spatial reference yet";
    feature->AttachToClass(*featureClass);
    ASSERT_TRUE(feature->Extent(left, top, right, bottom));
    // Top is the larger y: the points (1, 2) and (3, -4) give left 1, top 2, right 3 and bottom
    // -4.
    EXPECT_EQ(left, 1);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(right, 3);
    EXPECT_EQ(bottom, -4);
    // A cached extent wins over the geometry, and its arguments come in another order than
    // Extent's: the third one, 30, is read back as top. The geometry itself stays as it was, as
    // ShapeWkt shows.
    feature->SetCachedExtent(10, 20, 30, 5);
    ASSERT_TRUE(feature->Extent(left, top, right, bottom));
    EXPECT_EQ(left, 10);
    EXPECT_EQ(top, 30);
    std::wstring wkt;
    feature->ShapeWkt(wkt);
    EXPECT_EQ(wkt, L"LINESTRING (1 2,3 -4)");
    feature->Release();
    definition->Release();
    featureClass->Release();
    EXPECT_EQ(record.refCount, 0);
}

TEST(CLFeature, ReleaseWaitsForAValueBeingHandedOutOnAnotherThread) {
    FEATUREINFO record;
    auto *featureClass = new CFeatureClass(&record);
    FeatureDefn *definition = PointsDefinition();
    definition->Reference();
    auto *feature = new CLFeature(definition);
    feature->AttachToClass(*featureClass);
    feature->SetField(1, Text(L"x"));

    // A reader of another feature of the class is inside Value: it holds the
    // class's event reset and its lock, as Value does while it reads.
    featureClass->GetFeatureLock().Enter();
    featureClass->GetFeatureEvent().Reset();
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        feature->Release();
        released = true;
    });
    // The pause gives the thread time to get into Release. However long it lasts, a Release that
    // waits cannot set the flag before the lines below let it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load()) << "Release went on while a value was handed out";
    // Both the event and the lock have to be given back before the join, or the two threads could
    // wait for each other for ever.
    featureClass->GetFeatureEvent().Set();
    featureClass->GetFeatureLock().Leave();
    releaser.join();
    EXPECT_TRUE(released.load());
    definition->Release();
    featureClass->Release();
}

TEST(CLFeature, ValuesOfARasterReferenceGoThroughTheInstalledRelease) {
    // Static storage lets the lambda below count without capturing anything.
    static int releasedRasters = 0;
    CLFeature::SetRasterRelease([](void *) { ++releasedRasters; });
    auto *definition = FeatureDefn::CreateFeatureDefn(L"rasters");
    const CLField raster(FieldTypeRaster, L"R");
    definition->AddFieldDefn(&raster);
    definition->Reference();
    auto *feature = new CLFeature(definition);
    int token = 0;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BYREF;
    // The pointer leads to a local int, so the feature must leave its disposal to the installed
    // function and not free it itself.
    value.byref = &token;
    feature->SetField(0, value);
    feature->Release();
    EXPECT_EQ(releasedRasters, 1);
    // The function is set for the class as a whole, so it is taken out again before later tests
    // release raster values.
    CLFeature::SetRasterRelease(nullptr);
    definition->Release();
}

} // namespace
