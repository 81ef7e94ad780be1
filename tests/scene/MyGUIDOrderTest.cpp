#include <map>
#include <string>

#include <gtest/gtest.h>

#include "scene/MyGUID.h"

namespace {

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

struct OrderCase {
    const char *name;
    MyGUID a, b;
    bool aLess, bLess;
};

// The bytes compare in their stored order: the first three fields least
// significant byte first, all bytes unsigned.
TEST(MyGUIDOrderTest, ComparesStoredBytesUnsigned) {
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

TEST(MyGUIDOrderTest, DiffersFromTheTextOrder) {
    const MyGUID a = Guid(256), b = Guid(1);
    EXPECT_GT(a.ToString(), b.ToString());
    EXPECT_LT(a, b);
}

TEST(MyGUIDOrderTest, MapKeysAreEqualExactlyWhenAllBytesAre) {
    std::map<MyGUID, int> entities;
    entities[Guid(1, 2, 3, 4, 5)] = 1;
    entities[Guid(1, 2, 3, 4, 5)] = 2;
    entities[Guid(1, 2, 3, 4, 6)] = 3;
    ASSERT_EQ(2u, entities.size());
    EXPECT_EQ(2, entities.at(Guid(1, 2, 3, 4, 5)));
}

} // namespace
