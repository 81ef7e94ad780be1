#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/Utf16.h"
#include "scene/CMemoryStream.h"

namespace {

TEST(CMemoryStreamTest, GrowsInStepsLargerThanTheShortfall) {
    struct Case {
        int32_t firstWrite;
        int32_t secondWrite;
        int32_t expectedSize;
    } cases[] = {
        {4096, 0, 8192},      // a write that would fill the buffer exactly grows it
        {4095, 0, 4096},      // one spare byte left: no growth
        {4000, 10000, 16384}, // shortfall 9904 grows by 12288
        {0, 0, 4096},
    };
    for (const Case &c : cases) {
        CMemoryStream stream;
        std::vector<uint8_t> bytes(static_cast<size_t>(c.firstWrite + c.secondWrite), 0x5A);
        EXPECT_EQ(stream.Write(bytes.data(), c.firstWrite), c.firstWrite);
        EXPECT_EQ(stream.Write(bytes.data(), c.secondWrite), c.secondWrite);
        EXPECT_EQ(stream.GetSize(), c.expectedSize) << c.firstWrite << "+" << c.secondWrite;
        EXPECT_EQ(stream.Tell(), c.firstWrite + c.secondWrite);
        EXPECT_LT(stream.Tell(), stream.GetSize());
    }
}

TEST(CMemoryStreamTest, GrowthCopiesLinearlyAndKeepsEveryByte) {
    CMemoryStream stream;
    const int32_t total = 4 * 1024 * 1024;
    for (int32_t i = 0; i < total / 4; ++i)
        stream.WriteValue(i);
    // Step-wise growth with a copy per step would move about total^2 / 8192
    // bytes (2 GB here); doubling keeps it below twice the total.
    EXPECT_LT(stream.GetBytesCopiedByGrowth(), 2ull * total);
    CMemoryStream reader(stream.GetData(), stream.Tell());
    for (int32_t i = 0; i < total / 4; ++i) {
        int32_t value = -1;
        ASSERT_TRUE(reader.ReadValue(value));
        ASSERT_EQ(value, i);
    }
}

TEST(CMemoryStreamTest, LargeStreamsGrowInPlaceWithoutFurtherCopies) {
    // Past the block threshold the bytes move once; a stream of 24 MB written
    // in uneven pieces copies no more than what lay below the threshold.
    CMemoryStream stream;
    std::vector<uint8_t> piece(12345);
    int32_t written = 0;
    for (uint8_t round = 0; written < 24 * 1024 * 1024; ++round) {
        std::memset(piece.data(), round, piece.size());
        written += stream.Write(piece.data(), static_cast<int32_t>(piece.size()));
    }
    EXPECT_LT(stream.GetBytesCopiedByGrowth(), 2ull * CMemoryStream::kBlockThreshold);
    EXPECT_LT(stream.Tell(), stream.GetSize());
    EXPECT_EQ(stream.GetSize() % CMemoryStream::kGrowthStep, 0);
    for (int32_t at = 0; at < written; at += 4099)
        ASSERT_EQ(stream.GetData()[at], static_cast<uint8_t>(at / 12345)) << at;
}

TEST(CMemoryStreamTest, ShortReadCopiesWhatRemainsAndKeepsTheRest) {
    const uint8_t data[3] = {1, 2, 3};
    CMemoryStream stream(data, 3);
    std::array<uint8_t, 8> destination;
    destination.fill(0xEE);
    EXPECT_EQ(stream.Read(destination.data(), 8), 3);
    EXPECT_EQ((std::array<uint8_t, 8>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), destination);
    EXPECT_EQ(stream.Tell(), 3);
    EXPECT_EQ(stream.Read(destination.data(), 4), 0);
}

TEST(CMemoryStreamTest, ReversedValuesRoundTripAndLeaveTheSourceAlone) {
    CMemoryStream stream;
    const uint32_t value = 0x11223344;
    uint32_t source = value;
    stream.WriteValue(source, /*reverse=*/true);
    EXPECT_EQ(source, value);
    const double d = 1234.5;
    stream.WriteValue(d, true);

    CMemoryStream reversed(stream.GetData(), stream.Tell());
    uint32_t back = 0;
    double dBack = 0;
    reversed.ReadValue(back, true);
    reversed.ReadValue(dBack, true);
    EXPECT_EQ(back, value);
    EXPECT_EQ(dBack, d);

    CMemoryStream plain(stream.GetData(), stream.Tell());
    uint32_t raw = 0;
    plain.ReadValue(raw);
    EXPECT_EQ(raw, 0x44332211u);
}

// The stream encodes wide text in pieces of its own; the units on disk must
// be the converter's, replacement characters and surrogate pairs included,
// also where a pair falls across a piece.
TEST(CMemoryStreamTest, CountedStringsHoldTheConvertersUnits) {
    std::wstring across(255, L'a');
    across += L'\U0001F600';
    across += std::wstring(300, L'\u00e9');
    std::wstring odd = L"x";
    odd += static_cast<wchar_t>(0xD800);
    odd += static_cast<wchar_t>(0xDFFF);
    odd += static_cast<wchar_t>(0x110000);
    odd += static_cast<wchar_t>(-1);
    odd += static_cast<wchar_t>(0x10FFFF);
    for (const std::wstring &text : {std::wstring(), std::wstring(L"box"), across, odd}) {
        CMemoryStream stream;
        stream.WriteWString(text);
        const std::u16string units = platform::WideToUtf16(text);
        std::vector<uint8_t> expected(4 + units.size() * 2);
        const auto count = static_cast<int32_t>(units.size());
        std::memcpy(expected.data(), &count, 4);
        if (!units.empty())
            std::memcpy(expected.data() + 4, units.data(), units.size() * 2);
        EXPECT_EQ(std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell()),
                  expected)
            << text.size();
    }
}

TEST(CMemoryStreamTest, CountedStringsAreUtf16OnDiskAndClampedWhenShort) {
    CMemoryStream stream;
    const std::wstring text = L"Ab\u00e9\u4e2d\U0001F600";
    stream.WriteWString(text);
    stream.WriteString8("id-1");
    // count 6: the emoji takes two UTF-16 code units
    int32_t count = 0;
    std::memcpy(&count, stream.GetData(), 4);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(stream.GetData()[4], 'A');
    EXPECT_EQ(stream.GetData()[5], 0);
    CMemoryStream reader(stream.GetData(), stream.Tell());
    EXPECT_EQ(reader.ReadWString(), text);
    EXPECT_EQ(reader.ReadString8(), "id-1");

    struct Case {
        int32_t count;
        std::vector<uint8_t> characterBytes;
        std::wstring expected;
        int32_t expectedPosition;
    } cases[] = {
        {5, {'h', 0, 'i', 0}, L"hi", 8}, // 5 counted, 4 bytes left
        {-1, {'h', 0}, L"", 4},          // consumes only the count
        {0, {'h', 0}, L"", 4},
        {3, {'x', 0, 'y'}, L"x", 7}, // an odd byte cannot make a unit
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &c.count, 4);
        bytes.insert(bytes.end(), c.characterBytes.begin(), c.characterBytes.end());
        CMemoryStream s(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(s.ReadWString(), c.expected) << c.count;
        EXPECT_EQ(s.Tell(), c.expectedPosition) << c.count;
    }
}

TEST(CMemoryStreamTest, ReaderNeverFreesOrMovesOutsideTheCallersBuffer) {
    std::vector<uint8_t> buffer = {9, 8, 7, 6};
    {
        CMemoryStream stream(buffer.data(), 4);
        stream.Seek(100);
        EXPECT_EQ(stream.Tell(), 4);
        stream.Seek(-5);
        EXPECT_EQ(stream.Tell(), 0);
        stream.Skip(1000);
        EXPECT_EQ(stream.Tell(), 4);
    }
    EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8, 7, 6}));
}

} // namespace
