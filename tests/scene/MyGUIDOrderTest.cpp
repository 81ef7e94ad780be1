/*
 * Pins the ordering of MyGUID to its 16 stored bytes, compared as unsigned values from the first
 * to the last. Hand-picked pairs cover each field, and random pairs compare operator< with the
 * order of plain byte arrays. The last two tests show that this order differs from that of the
 * text form and that the type works as a map key.
 */
#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "scene/MyGUID.h"

namespace {

// Sets the three leading fields and just the two ends of Data4; the six bytes between keep what
// MyGUID's constructor gives, equal in each GUID built here.
MyGUID Guid(uint32_t data1, uint16_t data2 = 0, uint16_t data3 = 0, uint8_t data4First = 0,
            uint8_t data4Last = 0) {
    MyGUID guid;
    guid.Data1 = data1;
    guid.Data2 = data2;
    guid.Data3 = data3;
    guid.Data4[0] = data4First;
    guid.Data4[7] = data4Last;
    return guid;
}

// Both directions are stated, so that equal GUIDs can be told from ordered ones: for them neither
// side is less.
struct OrderCase {
    const char *name;
    MyGUID a, b;
    bool aLess, bLess;
};

// The bytes compare in their stored order: the first three fields least
// significant byte first, all bytes unsigned.
TEST(MyGUIDOrderTest, ComparesStoredBytesUnsigned) {
    // Guid(256) is stored as 00 01 00 00 and Guid(1) as 01 00 00 00, so 256 comes first although
    // it is the larger number.
    const OrderCase cases[] = {
        {"first field 256 before 1 (stored byte 0 against 1)", Guid(256), Guid(1), true, false},
        {"unsigned bytes: 0x7F before 0x80", Guid(0x7F), Guid(0x80), true, false},
        {"low byte of the second field decides", Guid(0, 0x0100), Guid(0, 0x0001), true, false},
        {"third field after the second", Guid(0, 1, 0), Guid(0, 0, 1), false, true},
        {"first of the eight bytes", Guid(0, 0, 0, 0x80), Guid(0, 0, 0, 0x7F), false, true},
        {"only the last byte differs", Guid(7, 7, 7, 7, 1), Guid(7, 7, 7, 7, 2), true, false},
        {"earlier bytes outweigh later ones", Guid(1, 0xFFFF), Guid(2, 0), true, false},
        {"equal GUIDs", Guid(0xDEADBEEF, 1, 2, 3, 4), Guid(0xDEADBEEF, 1, 2, 3, 4), false, false},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.aLess, c.a < c.b);
        EXPECT_EQ(c.bLess, c.b < c.a);
    }
}

// The stored layout written out byte by byte, as a saved project holds it.
std::array<uint8_t, 16> StoredBytes(const MyGUID &guid) {
    // Shifting takes the bytes out by value, so the result doesn't depend on the byte order of the
    // machine running the test.
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(guid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = uint8_t(guid.Data2 >> (8 * i));
        bytes[6 + i] = uint8_t(guid.Data3 >> (8 * i));
    }
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), bytes.begin() + 8);
    return bytes;
}

// Pairs that agree on a random number of leading stored bytes and then
// differ (or not at all), so every byte position gets to decide.
TEST(MyGUIDOrderTest, AgreesWithTheStoredBytesOverRandomPairs) {
    // The fixed seed repeats the same pairs on each run, so a failure can be reproduced.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> byte(0, 255), shared(0, 16);
    // The inverse of StoredBytes: puts the low byte first in the three integer fields and copies
    // the last eight as they are.
    auto fromBytes = [](const std::array<uint8_t, 16> &b) {
        MyGUID guid;
        guid.Data1 =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        guid.Data2 = uint16_t(b[4] | b[5] << 8);
        guid.Data3 = uint16_t(b[6] | b[7] << 8);
        std::copy(b.begin() + 8, b.end(), guid.Data4);
        return guid;
    };
    for (int i = 0; i < 20000; ++i) {
        std::array<uint8_t, 16> a{}, b{};
        for (uint8_t &v : a)
            v = uint8_t(byte(random));
        // Copying a and redrawing from position k on leaves k leading bytes equal. A draw of 16
        // redraws nothing, and then neither GUID may be less.
        b = a;
        for (int k = shared(random); k < 16; ++k)
            b[size_t(k)] = uint8_t(byte(random));
        const MyGUID ga = fromBytes(a), gb = fromBytes(b);
        // The round trip proves the two helpers agree before the byte arrays are used as the
        // reference order.
        ASSERT_EQ(StoredBytes(ga), a);
        ASSERT_EQ(a < b, ga < gb) << ga.ToString() << " " << gb.ToString();
        ASSERT_EQ(b < a, gb < ga) << ga.ToString() << " " << gb.ToString();
    }
}

// The text shows the first field as a number, so 256 sorts after 1 there, while its stored low
// byte 0 puts it before 1 in the GUID order.
TEST(MyGUIDOrderTest, DiffersFromTheTextOrder) {
    const MyGUID a = Guid(256), b = Guid(1);
    EXPECT_GT(a.ToString(), b.ToString());
    EXPECT_LT(a, b);
}

// The map treats keys as equal when neither is less, so the second assignment overwrites the
// first, and a change in the last byte alone makes a second entry.
TEST(MyGUIDOrderTest, MapKeysAreEqualExactlyWhenAllBytesAre) {
    std::map<MyGUID, int> entities;
    entities[Guid(1, 2, 3, 4, 5)] = 1;
    entities[Guid(1, 2, 3, 4, 5)] = 2;
    entities[Guid(1, 2, 3, 4, 6)] = 3;
    ASSERT_EQ(2u, entities.size());
    EXPECT_EQ(2, entities.at(Guid(1, 2, 3, 4, 5)));
}

} // namespace
