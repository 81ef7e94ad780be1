/*
 * Writes feature block records into memory with FeatureBlockRecordWriter, reads them back with
 * ReadFeatureBlockRecord and compares the result. WriteRecord turns a list of TestFeature values
 * into bytes, and Read decodes them with a field list that has to match the order in which the
 * attributes were written. Several tests then alter or cut the bytes, or write unusual part
 * starts, to check which features are kept. Points stay in degrees, while centroids and the bound
 * use radians, with altitude in metres throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "FeatureLayer/FeatureBlockRecord.h"

namespace {

// One feature as the writer takes it. The three attribute values stand in the order of kFields.
// Empty partStarts mean a single part.
struct TestFeature {
    uint32_t id = 0;
    int32_t integer = 0;
    double real = 0.0;
    std::string text;
    std::vector<int32_t> partStarts;
    std::vector<kmt::Vector3D> points;
};

// A record does not name its attributes, so the reader finds each value by this order. WriteRecord
// has to write integer, real and text in the same sequence.
const std::vector<LayerField> kFields = {
    {L"POP", FieldInteger}, {L"AREA", FieldReal}, {L"NAME", FieldText}};

std::vector<uint8_t> WriteRecord(const std::vector<TestFeature> &features,
                                 uint8_t version = FeatureBlockRecord::kCurrentVersion) {
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream, version);
    for (const TestFeature &feature : features) {
        // The order of calls is the layout of the entry: id, attributes, geometry. Swapping two of
        // them would make the reader take one value's bytes for another's.
        writer.BeginFeature(feature.id);
        writer.WriteInteger(feature.integer);
        writer.WriteReal(feature.real);
        writer.WriteText(feature.text);
        writer.WriteGeometry(feature.partStarts, feature.points);
    }
    // Finish writes the feature count into the header and leaves the stream at its end. The next
    // line relies on that, as it takes Tell() for the record's length.
    writer.Finish();
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

FeatureBlockContent Read(const std::vector<uint8_t> &bytes, bool *ok = nullptr,
                         const std::vector<LayerField> &fields = kFields) {
    FeatureRecordLayout layout;
    // The layout holds a pointer to the caller's list, which therefore has to live until the read
    // is over.
    layout.fields = &fields;
    FeatureBlockContent content;
    const bool read = ReadFeatureBlockRecord(bytes.data(), bytes.size(), layout, content);
    if (ok)
        *ok = read;
    // The content is returned even after a refused or shortened read, so a test can look at what
    // was kept.
    return content;
}

// Between them the two cover explicit part starts and none, a text beyond ASCII and an empty one,
// and a positive and a negative integer.
const std::vector<TestFeature> kTwoFeatures = {
    {7, 120, 3.5, "Côte d'Ivoire", {0, 2}, {{116.0, 40.0, 50.0}, {117, 41, 0}, {118, 40, 0}}},
    {9, -4, 0.25, "", {}, {{-10.0, 5.0, 0.0}, {-11.0, 6.0, 2.0}}},
};

void ExpectSameFeatures(const FeatureBlockContent &a, const FeatureBlockContent &b) {
    ASSERT_EQ(a.features.size(), b.features.size());
    for (const CFeatureGeometry &feature : a.features) {
        // Lookup is by id, and at() throws if the other content lacks the feature, so a missing id
        // fails the test too.
        const CFeatureGeometry &other = b.features.at(feature.featureId);
        EXPECT_EQ(feature.points, other.points);
        EXPECT_EQ(feature.partStarts, other.partStarts);
        EXPECT_EQ(feature.centroid, other.centroid);
        EXPECT_EQ(feature.attributes, other.attributes);
    }
}

TEST(FeatureBlockRecordTest, VersionsThreeAndFourReadTheSame) {
    bool ok = false;
    const FeatureBlockContent v3 = Read(WriteRecord(kTwoFeatures, 3), &ok);
    EXPECT_TRUE(ok);
    const FeatureBlockContent v4 = Read(WriteRecord(kTwoFeatures, 4));
    ExpectSameFeatures(v3, v4);
    ASSERT_EQ(v4.features.size(), 2u);
    const CFeatureGeometry &first = v4.features.at(7);
    EXPECT_EQ(first.attributes.at(L"POP"), platform::_variant_t(int32_t(120)));
    EXPECT_EQ(first.attributes.at(L"AREA"), platform::_variant_t(3.5));
    EXPECT_EQ(first.attributes.at(L"NAME"), platform::_variant_t(L"Côte d'Ivoire"));
}

TEST(FeatureBlockRecordTest, OlderVersionsAndNoDataAreRefused) {
    std::vector<uint8_t> bytes = WriteRecord(kTwoFeatures);
    // The first byte of a record is its version.
    bytes[0] = 2;
    // Starts as true, so the false expected below must come from the reader.
    bool ok = true;
    const FeatureBlockContent content = Read(bytes, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(content.features.empty());
    FeatureBlockContent none;
    EXPECT_FALSE(ReadFeatureBlockRecord(nullptr, 10, {}, none));
    // A version above 4 reads like 4.
    bytes[0] = 9;
    EXPECT_EQ(Read(bytes).features.size(), 2u);
}

TEST(FeatureBlockRecordTest, PartStartsEndWithThePointCount) {
    struct Case {
        std::vector<int32_t> written;
        size_t points;
        std::vector<int32_t> expected;
    };
    // The reader closes the list with the point count, so that part i runs from entry i up to
    // entry i + 1. With 8 points, {0, 5} becomes {0, 5, 8}: points 0 to 4 and points 5 to 7.
    const Case cases[] = {
        {{}, 3, {0, 3}},
        {{0, 5}, 8, {0, 5, 8}},
        {{0}, 4, {0, 4}},
    };
    for (const Case &c : cases) {
        TestFeature feature{1, 0, 0.0, "", c.written, {}};
        feature.points.assign(c.points, kmt::Vector3D(1, 2, 3));
        for (uint8_t version : {3, 4}) {
            const FeatureBlockContent content = Read(WriteRecord({feature}, version));
            ASSERT_EQ(content.features.size(), 1u);
            EXPECT_EQ(content.features.at(1).partStarts, c.expected);
        }
    }
}

TEST(FeatureBlockRecordTest, PartStartsOutsideThePointsDropTheFeature) {
    // Starts may not go back, as 5 to 3 does, nor pass the 8 points, as 9 does. A start equal to
    // the count, as in the third feature, is still accepted.
    const TestFeature backwards{1, 0, 0.0, "", {0, 5, 3}, std::vector<kmt::Vector3D>(8)};
    const TestFeature beyond{2, 0, 0.0, "", {0, 9}, std::vector<kmt::Vector3D>(8)};
    const TestFeature fine{3, 0, 0.0, "", {0, 8}, std::vector<kmt::Vector3D>(8)};
    // The two bad features come first, so the reader has to get past their bytes correctly to find
    // the good one.
    const FeatureBlockContent content = Read(WriteRecord({backwards, beyond, fine}));
    ASSERT_EQ(content.features.size(), 1u);
    EXPECT_TRUE(content.features.count(3));
}

TEST(FeatureBlockRecordTest, UnknownFieldTypesTakeNoBytes) {
    const std::vector<LayerField> fields = {
        {L"A", FieldInteger}, {L"SKIPPED", static_cast<FieldType>(3)}, {L"B", FieldReal}};
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream);
    writer.BeginFeature(5);
    // Nothing is written for the middle field. If the reader took bytes for it, the real number
    // and the geometry after it would be read from the wrong place.
    writer.WriteInteger(11);
    writer.WriteReal(2.5);
    writer.WriteGeometry({}, {{1, 2, 3}});
    writer.Finish();
    const FeatureBlockContent content =
        Read(std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell()), nullptr,
             fields);
    ASSERT_EQ(content.features.size(), 1u);
    const StyleAttributeMap &attributes = content.features.at(5).attributes;
    // The skipped field gets no entry in the map, not even an empty one.
    EXPECT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes.at(L"A"), platform::_variant_t(int32_t(11)));
    EXPECT_EQ(attributes.at(L"B"), platform::_variant_t(2.5));
}

TEST(FeatureBlockRecordTest, ALaterFeatureWithTheSameIdWins) {
    TestFeature first = kTwoFeatures[0];
    TestFeature second = kTwoFeatures[1];
    second.id = first.id;
    const FeatureBlockContent content = Read(WriteRecord({first, second}));
    ASSERT_EQ(content.features.size(), 1u);
    EXPECT_EQ(content.features.at(first.id).points, second.points);
}

// Entries out of id order, ids repeated apart: the features come in id
// order, each id's last entry kept.
TEST(FeatureBlockRecordTest, FeaturesComeInIdOrderWithTheLastEntryOfEachId) {
    const uint32_t ids[] = {9, 3, 9, 1, 3, 12, 9};
    std::vector<TestFeature> entries;
    // The position in the list goes into both the integer attribute and the point's x, so a
    // feature that was read tells which entry it came from.
    for (size_t i = 0; i < std::size(ids); ++i)
        entries.push_back({ids[i], int32_t(i), 0.0, "", {}, {{double(i), 1.0, 2.0}}});
    const FeatureBlockContent content = Read(WriteRecord(entries));
    std::vector<uint32_t> order;
    std::vector<double> entryOf;
    for (const CFeatureGeometry &feature : content.features) {
        order.push_back(feature.featureId);
        entryOf.push_back(feature.points[0].x);
        // Attributes and points must come from the same entry, not be mixed from two with one id.
        EXPECT_EQ(feature.attributes.at(L"POP"),
                  platform::_variant_t(int32_t(feature.points[0].x)));
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 9, 12}));
    // Id 9 stands at positions 0, 2 and 6, so 6 is kept; id 3 stands at 1 and 4, so 4 is kept. Ids
    // 1 and 12 occur once, at 3 and 5.
    EXPECT_EQ(entryOf, (std::vector<double>{3, 4, 6, 5}));
    EXPECT_EQ(content.features.Find(2), nullptr);
    EXPECT_THROW(content.features.at(2), std::out_of_range);
}

// Points are decoded four at a time where the processor can, the rest one by
// one: every count reads back exactly, with the mean as the centroid and the
// extremes inside the bound.
TEST(FeatureBlockRecordTest, EveryPointCountReadsAsWritten) {
    const double toRadians = std::acos(-1.0) / 180.0;
    // The counts leave remainders of 0 to 3 after groups of four: 8 is two full groups, 7 is one
    // group and three points, 101 is 25 groups and one point.
    for (size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 101}) {
        SCOPED_TRACE(count);
        TestFeature feature{4, 0, 0.0, "", {}, {}};
        kmt::Vector3D sum;
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i);
            // Each third height is negative and the sizes grow, so both the highest and the lowest
            // point move with the count. The angles stay in range: the last of 101 points is at
            // longitude 140, latitude -90.
            const double height = (i % 3 == 1 ? -40.0 : 40.0) * t;
            feature.points.emplace_back(-170.0 + 3.1 * t, 80.0 - 1.7 * t, height);
            sum += feature.points.back();
        }
        const FeatureBlockContent content = Read(WriteRecord({feature}));
        ASSERT_EQ(content.features.size(), 1u);
        const CFeatureGeometry &read = content.features.at(4);
        EXPECT_EQ(read.points, feature.points);
        const kmt::Vector3D mean = sum / double(count);
        EXPECT_NEAR(read.centroid.x, mean.x * toRadians, 1e-12);
        EXPECT_NEAR(read.centroid.y, mean.y * toRadians, 1e-12);
        EXPECT_NEAR(read.centroid.z, mean.z, 1e-9);
        for (const kmt::Vector3D &p : feature.points) {
            const kmt::Vector3D triple(p.z, p.y * toRadians, p.x * toRadians);
            // There is no tolerance, so a radius rounded down even slightly below the farthest
            // point would fail.
            EXPECT_LE(kmt::Distance(triple, content.geoBound.center),
                      double(content.geoBound.radius));
        }
    }
}

TEST(FeatureBlockRecordTest, ACutRecordKeepsTheFeaturesBeforeTheCut) {
    const std::vector<uint8_t> whole = WriteRecord(kTwoFeatures);
    // Every cut inside the second feature keeps the first, and no cut reads
    // past the end (the sanitizer build checks).
    const size_t firstEnds = WriteRecord({kTwoFeatures[0]}).size();
    // The header still announces two features, so the reader has to notice the end of the data by
    // itself. The first cut leaves no byte of the second feature, the last one lacks a single
    // byte.
    for (size_t cut = firstEnds; cut < whole.size(); ++cut) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
        const FeatureBlockContent content = Read(bytes);
        ASSERT_EQ(content.features.size(), 1u) << "cut at " << cut;
        EXPECT_TRUE(content.features.count(7));
    }
}

TEST(FeatureBlockRecordTest, FeaturesWithoutPointsAreDropped) {
    const TestFeature empty{4, 0, 0.0, "", {}, {}};
    // The empty feature stands first, so the one after it also shows that reading goes on past a
    // dropped entry.
    const FeatureBlockContent content = Read(WriteRecord({empty, kTwoFeatures[1]}));
    ASSERT_EQ(content.features.size(), 1u);
    EXPECT_TRUE(content.features.count(9));
}

TEST(FeatureBlockRecordTest, GeographicPointsStayDegreesAndTheCentroidIsRadians) {
    const TestFeature one{1, 0, 0.0, "", {}, {{116.0, 40.0, 50.0}}};
    const FeatureBlockContent content = Read(WriteRecord({one}));
    const CFeatureGeometry &feature = content.features.at(1);
    // Exact equality: the degrees are not converted to radians and back on the way.
    EXPECT_EQ(feature.points[0], kmt::Vector3D(116.0, 40.0, 50.0));
    const double pi = std::acos(-1.0);
    EXPECT_DOUBLE_EQ(feature.centroid.x, 116.0 * pi / 180.0);
    EXPECT_DOUBLE_EQ(feature.centroid.y, 40.0 * pi / 180.0);
    EXPECT_DOUBLE_EQ(feature.centroid.z, 50.0);
    // The bound reads (altitude, latitude, longitude).
    EXPECT_DOUBLE_EQ(content.geoBound.center.x, 50.0);
    EXPECT_NEAR(content.geoBound.center.z, 116.0 * pi / 180.0, 1e-6);
}

// The bound holds every point read, also those of features dropped after
// their points (parts outside the points, the filter), and stays as tight as
// their box allows.
TEST(FeatureBlockRecordTest, TheBoundHoldsEveryPointRead) {
    // A start of 9 with two points drops this feature, but its 900 m point is the highest of the
    // record and has to count in the bound.
    const TestFeature badParts{3, 0, 0.0, "", {0, 9}, {{20.0, -30.0, 900.0}, {21, -31, 0}}};
    const TestFeature filtered{5, 0, 0.0, "", {}, {{-40.0, 60.0, -20.0}}};
    FeatureRecordLayout layout;
    layout.fields = &kFields;
    FeatureBlockContent content;
    const std::vector<uint8_t> bytes = WriteRecord({kTwoFeatures[0], badParts, filtered});
    // The filter drops id 5 after its points were read; its -20 m is the lowest altitude.
    ASSERT_TRUE(ReadFeatureBlockRecord(bytes.data(), bytes.size(), layout, content,
                                       [](CFeatureGeometry &f) { return f.featureId != 5; }));
    ASSERT_EQ(content.features.size(), 1u);
    const double toRadians = std::acos(-1.0) / 180.0;
    double farthest = 0.0;
    for (const TestFeature &feature : {kTwoFeatures[0], badParts, filtered})
        for (const kmt::Vector3D &p : feature.points) {
            const kmt::Vector3D triple(p.z, p.y * toRadians, p.x * toRadians);
            const double distance = kmt::Distance(triple, content.geoBound.center);
            EXPECT_LE(distance, double(content.geoBound.radius));
            farthest = std::max(farthest, distance);
        }
    // Altitudes from -20 to 900 m: the radius is about half that span.
    EXPECT_NEAR(content.geoBound.radius, farthest, 1e-3);
    // Half of 900 + 20 is 460. The angles are in radians and spread less than 3, so next to the
    // altitudes they add only a few millimetres.
    EXPECT_NEAR(content.geoBound.radius, 460.0, 1.0);
}

TEST(FeatureBlockRecordTest, AZeroByteEndsAText) {
    // The length 8 is given because a string made from the bare literal would end at the zero
    // byte.
    const TestFeature named{1, 0, 0.0, std::string("Nord\0Sud", 8), {}, {{1, 2, 3}}};
    const FeatureBlockContent content = Read(WriteRecord({named}));
    EXPECT_EQ(content.features.at(1).attributes.at(L"NAME"), platform::_variant_t(L"Nord"));
}

TEST(FeatureBlockRecordTest, TheFilterDropsFeatures) {
    FeatureRecordLayout layout;
    layout.fields = &kFields;
    FeatureBlockContent content;
    const std::vector<uint8_t> bytes = WriteRecord(kTwoFeatures);
    // The filter keeps a feature by returning true. Dropping one does not make the read fail.
    ASSERT_TRUE(ReadFeatureBlockRecord(bytes.data(), bytes.size(), layout, content,
                                       [](CFeatureGeometry &f) { return f.featureId != 7; }));
    ASSERT_EQ(content.features.size(), 1u);
    EXPECT_TRUE(content.features.count(9));
}

TEST(FeatureBlockRecordTest, TheWriterPatchesTheFeatureCount) {
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream);
    const uint8_t empty[] = {4, 0, 0, 0, 0};
    // The constructor has already written the header: the version and a four-byte count of 0.
    ASSERT_EQ(stream.Tell(), 5);
    EXPECT_EQ(std::memcmp(stream.GetData(), empty, 5), 0);
    for (uint32_t id : {1u, 2u, 3u}) {
        writer.BeginFeature(id);
        writer.WriteGeometry({}, {});
    }
    writer.Finish();
    // The count is stored with its high byte first, so 3 lands in the last of the header's five
    // bytes.
    EXPECT_EQ(stream.GetData()[4], 3);
    // Without attributes an empty feature takes 12 bytes, 4 for its id and 8 for its geometry,
    // which makes 5 + 36 = 41. The position must be back at the end after the count was patched.
    EXPECT_EQ(stream.Tell(), 5 + 3 * (4 + 4 + 4));
}

} // namespace
