/*
 * Checks 24-bit bitmaps made from raw rows: the row size rule, the description read back through
 * GetObject, and the refusal of bad input. A handle is valid from CreateBitmap24 until the first
 * DeleteObject, after which both calls on it must fail.
 */
#include "platform/gdi/GdiBitmap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

TEST(GdiBitmap, RowsArePaddedToFourBytes) {
    struct Case {
        int32_t width;
        // A row is three bytes a pixel rounded up to a multiple of four: 5 pixels give 15 and so
        // 16, 33 give 99 and so 100.
        int32_t rowBytes;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {33, 100}};
    for (const Case &c : cases)
        EXPECT_EQ(BitmapRowBytes(c.width), c.rowBytes) << c.width;
}

TEST(GdiBitmap, DescribesItsBottomUpPixels) {
    // 2 x 2: bottom row blue, green; top row red, white (row bytes 8).
    const uint8_t rows[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    HBITMAP bitmap = CreateBitmap24(2, 2, rows);
    ASSERT_NE(bitmap, nullptr);
    BITMAP description;
    ASSERT_EQ(GetObject(bitmap, sizeof description, &description),
              static_cast<int32_t>(sizeof description));
    EXPECT_EQ(description.bmWidth, 2);
    EXPECT_EQ(description.bmHeight, 2);
    EXPECT_EQ(description.bmWidthBytes, 8);
    EXPECT_EQ(description.bmBitsPixel, 24);
    const auto *bits = static_cast<const uint8_t *>(description.bmBits);
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + 16), std::vector<uint8_t>(rows, rows + 16));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiBitmap, RefusesBadSizesAndStaleHandles) {
    EXPECT_EQ(CreateBitmap24(0, 4, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap24(4, -1, nullptr), nullptr);
    // At three bytes a pixel, a width of 2^30 needs 3221225472 bytes a row, more than int32_t
    // holds.
    EXPECT_EQ(CreateBitmap24(1 << 30, 1 << 30, nullptr), nullptr);
    HBITMAP bitmap = CreateBitmap24(3, 1, nullptr);
    ASSERT_NE(bitmap, nullptr);
    BITMAP description;
    // A buffer one byte short of the structure gets 0, not a partial description.
    EXPECT_EQ(GetObject(bitmap, sizeof description - 1, &description), 0);
    EXPECT_TRUE(DeleteObject(bitmap));
    // A second delete or a read of a deleted handle touches no memory.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObject(bitmap, sizeof description, &description), 0);
    EXPECT_FALSE(DeleteObject(nullptr));
}
