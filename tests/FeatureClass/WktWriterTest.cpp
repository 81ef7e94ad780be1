// The cursor's geometry text is OGR's own, character for character, for
// every kind and every kind of number, whether the writer writes it or
// hands it to OGR.
#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "FeatureClass/WktWriter.h"

namespace {

std::string OgrText(const OGRGeometry &geometry) {
    return WktWriter::OgrText(geometry);
}

std::unique_ptr<OGRGeometry> Parse(const char *text) {
    OGRGeometry *made = nullptr;
    OGRGeometryFactory::createFromWkt(text, nullptr, &made);
    return std::unique_ptr<OGRGeometry>(made);
}

// Numbers of every family OGR formats by a rule of its own: integers inside
// and outside an int's range, halves, degrees and projected metres with
// full precision, magnitudes below 1, tiny and huge ones, negative zero.
class Numbers {
public:
    explicit Numbers(uint32_t seed) : m_random(seed) {}

    double Next() {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double sign = unit(m_random) < 0.5 ? -1.0 : 1.0;
        switch (std::uniform_int_distribution<int>(0, 11)(m_random)) {
        case 0:
            return sign * std::floor(unit(m_random) * 1000.0);
        case 1:
            return sign * std::floor(unit(m_random) * 1e12);
        case 2:
            return sign * (std::floor(unit(m_random) * 1000.0) + 0.5);
        case 3:
            return sign * unit(m_random) * 180.0;
        case 4:
            return 500000.0 + unit(m_random) * 4e6;
        case 5:
            return sign * unit(m_random);
        case 6:
            return sign * unit(m_random) * 1e-9;
        case 7:
            // Exponent notation (from 1e15 up), below the exponents OGR
            // writes wrongly (see below).
            return sign * unit(m_random) * 1e19;
        case 8:
            return -0.0;
        case 9:
            return sign * (1.0 + unit(m_random) * 1e-15);
        case 10:
            return std::nextafter(sign * 1.0, 0.0);
        default:
            return std::round(unit(m_random) * 1e6) / 1e6;
        }
    }

private:
    std::mt19937 m_random;
};

OGRPoint MakePoint(Numbers &numbers, bool is3D, bool hasM) {
    OGRPoint point(numbers.Next(), numbers.Next());
    if (is3D)
        point.setZ(numbers.Next());
    if (hasM)
        point.setM(numbers.Next());
    return point;
}

void Fill(OGRSimpleCurve &curve, Numbers &numbers, int count, bool is3D) {
    for (int i = 0; i < count; ++i) {
        if (is3D)
            curve.addPoint(numbers.Next(), numbers.Next(), numbers.Next());
        else
            curve.addPoint(numbers.Next(), numbers.Next());
    }
}

std::unique_ptr<OGRPolygon> MakePolygon(Numbers &numbers, bool is3D, int rings) {
    auto polygon = std::make_unique<OGRPolygon>();
    for (int r = 0; r < rings; ++r) {
        OGRLinearRing ring;
        Fill(ring, numbers, 3 + r, is3D);
        ring.closeRings();
        polygon->addRing(&ring);
    }
    return polygon;
}

std::unique_ptr<OGRGeometry> MakeGeometry(Numbers &numbers, int kind, bool is3D) {
    switch (kind) {
    case 0:
        return std::make_unique<OGRPoint>(MakePoint(numbers, is3D, false));
    case 1:
        return std::make_unique<OGRPoint>(MakePoint(numbers, is3D, true));
    case 2: {
        auto line = std::make_unique<OGRLineString>();
        Fill(*line, numbers, 4, is3D);
        return line;
    }
    case 3:
        return MakePolygon(numbers, is3D, 3);
    case 4: {
        auto points = std::make_unique<OGRMultiPoint>();
        for (int i = 0; i < 3; ++i) {
            OGRPoint point = MakePoint(numbers, is3D, false);
            points->addGeometry(&point);
        }
        return points;
    }
    case 5: {
        auto lines = std::make_unique<OGRMultiLineString>();
        for (int i = 0; i < 2; ++i) {
            OGRLineString line;
            Fill(line, numbers, 3, is3D);
            lines->addGeometry(&line);
        }
        return lines;
    }
    default: {
        auto polygons = std::make_unique<OGRMultiPolygon>();
        for (int i = 0; i < 2; ++i)
            polygons->addGeometryDirectly(MakePolygon(numbers, is3D, 1 + i).release());
        return polygons;
    }
    }
}

TEST(WktWriterTest, WritesOgrsTextForEveryKindAndEveryKindOfNumber) {
    // On the GDAL this builds with, the writer's probe agrees with OGR: the
    // comparison below then checks the writer's own text.
    ASSERT_TRUE(WktWriter::WritesItself());
    Numbers numbers(20261217);
    std::string own;
    std::string written;
    int writtenOwn = 0;
    for (int round = 0; round < 3000; ++round) {
        for (int kind = 0; kind <= 6; ++kind) {
            for (const bool is3D : {false, true}) {
                const std::unique_ptr<OGRGeometry> geometry = MakeGeometry(numbers, kind, is3D);
                const std::string expected = OgrText(*geometry);
                ASSERT_FALSE(expected.empty());
                // Heights are OGR's to write.
                const bool ownText = WktWriter::WriteOwn(*geometry, own);
                if (is3D) {
                    ASSERT_FALSE(ownText);
                }
                if (ownText) {
                    ++writtenOwn;
                    ASSERT_EQ(own, expected);
                }
                ASSERT_TRUE(WktWriter::Write(*geometry, written));
                ASSERT_EQ(written, expected);
            }
        }
    }
    // Flat geometries without numbers below 1 beside a fraction are the
    // writer's own: a good part of these (about 2,300 of 21,000).
    EXPECT_GT(writtenOwn, 1000);
}

// OGR 3.6 drops the last digit of a 15-digit number's exponent when it is a
// 0 (9.7921545893553E+20 becomes 9.7921545893553E+2, a different number);
// the writer keeps the number.
TEST(WktWriterTest, KeepsTheWholeExponent) {
    const double x = 9.7921545893553e20;
    OGRLineString line;
    line.addPoint(x, 2.5);
    line.addPoint(-3.08716226451128e30, 1.5);
    std::string written;
    ASSERT_TRUE(WktWriter::Write(line, written));
    EXPECT_EQ(written, "LINESTRING (9.7921545893553E+20 2.5,-3.08716226451128E+30 1.5)");
    const std::unique_ptr<OGRGeometry> back = Parse(written.c_str());
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->toLineString()->getX(0), x);
    EXPECT_DOUBLE_EQ(back->toLineString()->getX(1), -3.08716226451128e30);
}

TEST(WktWriterTest, WritesCoordinatesInDegreesAndMetresItself) {
    const char *texts[] = {
        "POINT (116.391234567891 39.9076543210987)",
        "MULTIPOLYGON (((500000.25 4000000,500010 4000000,500010 4000010.5,500000.25 4000000)))",
        "LINESTRING (-179.64 -89,-178 -88.5)",
    };
    std::string own;
    for (const char *text : texts) {
        const std::unique_ptr<OGRGeometry> geometry = Parse(text);
        ASSERT_TRUE(geometry) << text;
        ASSERT_TRUE(WktWriter::WriteOwn(*geometry, own)) << text;
        EXPECT_EQ(own, OgrText(*geometry));
    }
}

TEST(WktWriterTest, LeavesWhatItDoesNotWriteToOgr) {
    const char *texts[] = {
        "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))",
        "CIRCULARSTRING (0 0,1 1,2 0)",
        "CURVEPOLYGON ((0 0,1 0,1 1,0 0))",
        "MULTIPOLYGON (EMPTY,((0 0,1 0,1 1,0 0)))",
        "POLYGON ((0 0,1 0,1 1,0 0),EMPTY)",
        "MULTIPOINT (EMPTY,(1 2))",
        "TIN (((0 0 0,0 1 0,1 1 0,0 0 0)))",
        "LINESTRING EMPTY",
        "MULTILINESTRING EMPTY",
        "POINT ZM (1.5 2 3 4)",
        "POINT (0.5 2.5)",
        "LINESTRING (1.5 2,-0.25 3)",
    };
    std::string written;
    for (const char *text : texts) {
        const std::unique_ptr<OGRGeometry> geometry = Parse(text);
        ASSERT_TRUE(geometry) << text;
        ASSERT_TRUE(WktWriter::Write(*geometry, written)) << text;
        EXPECT_EQ(written, OgrText(*geometry)) << text;
    }
    // A linear ring on its own, and values that are not finite.
    OGRLinearRing ring;
    ring.addPoint(0, 0);
    ring.addPoint(1.5, 0);
    ring.addPoint(0, 0);
    ASSERT_TRUE(WktWriter::Write(ring, written));
    EXPECT_EQ(written, OgrText(ring));
    for (const double odd : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        // OGR takes a point with a NaN for an empty one.
        OGRPoint point(odd, 1.5);
        ASSERT_TRUE(WktWriter::Write(point, written));
        EXPECT_EQ(written, OgrText(point));
        OGRLineString line;
        line.addPoint(0.0, 1.5);
        line.addPoint(2.5, odd);
        std::string own;
        EXPECT_FALSE(WktWriter::WriteOwn(line, own));
        ASSERT_TRUE(WktWriter::Write(line, written));
        EXPECT_EQ(written, OgrText(line));
    }
}

} // namespace
