// Image creation with computed pitches, and conversions between pixel formats.
#include "dravinkel/graphics/source/Image.h"
#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace NDvk;
using namespace NDvk::NGraphics;

namespace
{
	// The pointer is used after unlocking. This works for CMemoryImage because its lock hands out
	// the image's own data and its unlock does nothing.
	std::uint8_t *fg_Pixels(CImage &_Image)
	{
		CImageLock Lock;
		EXPECT_TRUE(_Image.f_LockWrite(Lock));
		_Image.f_Unlock(Lock);
		return Lock.m_pData;
	}
}

TEST(Image, CreateComputesPitches)
{
	struct CCase
	{
		std::uint64_t m_Format;
		CImageSizes m_Sizes;
		std::uint32_t m_Row, m_Slice, m_Image;
	};
	// Expected pitches for each case: block cases count 4x4 blocks, and every pitch is rounded up
	// to 16 bytes.
	CCase const Cases[] = {
		{EPixelFormat_B8G8R8, {10, 3, 1, 1}, 32, 96, 96},
		{EPixelFormat_Grey1, {130, 1, 1, 1}, 32, 32, 32},
		{EPixelFormat_Grey16, {8, 2, 3, 2}, 16, 32, 96},
		{EPixelFormat_R16G16B16A16, {3, 1, 1, 1}, 32, 32, 32},
		{0x1800000000000000ull, {5, 5, 1, 1}, 16, 32, 32}, // class 3: 8 bytes per 4x4 block
		{0x2000000000000000ull, {9, 9, 1, 1}, 48, 144, 144}, // class 4: 16 bytes per block
	};
	for (auto const &Case : Cases)
	{
		CMemoryImage Image;
		ASSERT_TRUE(Image.f_Create(Case.m_Format, Case.m_Sizes, {}));
		EXPECT_EQ(Image.f_GetRowPitch(), Case.m_Row) << std::hex << Case.m_Format;
		EXPECT_EQ(Image.f_GetSlicePitch(), Case.m_Slice) << std::hex << Case.m_Format;
		EXPECT_EQ(Image.f_GetImagePitch(), Case.m_Image) << std::hex << Case.m_Format;
		// Data is always image pitch × layers.
		EXPECT_EQ(Image.f_GetDataSize(), mint(Case.m_Image) * Case.m_Sizes.m_Layers);
	}

	CMemoryImage Given;
	// This format's class keeps the given pitches unrounded, so the data is 30 × 2 = 60 bytes.
	ASSERT_TRUE(Given.f_Create(0x4800000000000000ull, {4, 4, 1, 2}, {7, 28, 30}));
	EXPECT_EQ(Given.f_GetRowPitch(), 7u);
	EXPECT_EQ(Given.f_GetDataSize(), 60);
}

TEST(Image, CreateRefusesUnsupportedAndOversized)
{
	CMemoryImage Image;
	// A refused format leaves the data empty and all three pitches at 0.
	EXPECT_FALSE(Image.f_Create(0x1000000000000000ull, {4, 4, 1, 1}, {}));
	EXPECT_EQ(Image.f_GetDataSize(), 0);
	EXPECT_EQ(Image.f_GetRowPitch(), 0u);
	// A row pitch beyond 32 bits would wrap into a buffer far smaller than the pixels.
	EXPECT_FALSE(Image.f_Create(EPixelFormat_R16G16B16A16, {0x40000000u, 1, 1, 1}, {}));
	EXPECT_EQ(Image.f_GetDataSize(), 0);
	// The row pitch fits 32 bits, but the row times 0x10000 rows does not.
	EXPECT_FALSE(Image.f_Create(EPixelFormat_B8G8R8A8, {0x10000u, 0x10000u, 1, 1}, {}));
	// A wide row times a tall image would overflow 64 bits if it were not stopped at the row.
	EXPECT_FALSE(Image.f_Create(EPixelFormat_R16G16B16A16, {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1}, {}));
	// Each pitch is checked as it is computed, so the first to pass 32 bits stops the create
	// before any larger product is formed.
	EXPECT_FALSE(Image.f_Create(EPixelFormat_Grey8, {0x10000u, 0x10000u, 0x10000u, 1}, {}));
}

TEST(Image, ConvertsColourLayouts)
{
	struct CCase
	{
		std::uint64_t m_Format;
		std::vector<std::uint8_t> m_Pixel; // the colour (r 1, g 2, b 3, a 4) in this layout
		bool m_bAlpha;
	};
	// All 16 source and destination pairs run, including same-format pairs, which take the
	// row-copy path.
	CCase const Cases[] = {
		{EPixelFormat_R8G8B8, {1, 2, 3}, false},
		{EPixelFormat_R8G8B8A8, {1, 2, 3, 4}, true},
		{EPixelFormat_B8G8R8, {3, 2, 1}, false},
		{EPixelFormat_B8G8R8A8, {3, 2, 1, 4}, true},
	};
	for (auto const &From : Cases)
	{
		for (auto const &To : Cases)
		{
			CMemoryImage Source;
			CMemoryImage Destination;
			ASSERT_TRUE(Source.f_Create(From.m_Format, {5, 2, 1, 1}, {}));
			ASSERT_TRUE(Destination.f_Create(To.m_Format, {5, 2, 1, 1}, {}));
			std::uint8_t *pIn = fg_Pixels(Source);
			for (int y = 0; y < 2; ++y)
				for (int x = 0; x < 5; ++x)
					std::memcpy(pIn + y * Source.f_GetRowPitch() + x * From.m_Pixel.size(), From.m_Pixel.data(), From.m_Pixel.size());
			ASSERT_TRUE(Source.f_Convert(Destination));
			std::vector<std::uint8_t> Expected = To.m_Pixel;
			if (To.m_bAlpha && !From.m_bAlpha)
				Expected[3] = 255;
			std::uint8_t *pOut = fg_Pixels(Destination);
			for (int y = 0; y < 2; ++y)
				for (int x = 0; x < 5; ++x)
					EXPECT_EQ(0, std::memcmp(pOut + y * Destination.f_GetRowPitch() + x * Expected.size(), Expected.data(), Expected.size()))
						<< std::hex << From.m_Format << " -> " << To.m_Format << " at " << x << "," << y;
		}
	}
}

TEST(Image, ConvertRefusesOtherSizesAndCopiesPlainRows)
{
	CMemoryImage Source;
	CMemoryImage Destination;
	ASSERT_TRUE(Source.f_Create(EPixelFormat_Grey8, {10, 2, 1, 1}, {}));
	ASSERT_TRUE(Destination.f_Create(EPixelFormat_R8G8B8, {10, 3, 1, 1}, {}));
	std::memset(fg_Pixels(Destination), 0x5A, Destination.f_GetDataSize());
	// The heights differ (2 against 3), so nothing is locked or written and the 0x5A fill stays.
	EXPECT_FALSE(Source.f_Convert(Destination));
	EXPECT_EQ(fg_Pixels(Destination)[0], 0x5A);

	ASSERT_TRUE(Destination.f_Create(EPixelFormat_R8G8B8, {10, 2, 1, 1}, {}));
	std::memset(fg_Pixels(Destination), 0x5A, Destination.f_GetDataSize());
	std::uint8_t *pIn = fg_Pixels(Source);
	for (mint i = 0; i < Source.f_GetDataSize(); ++i)
		pIn[i] = std::uint8_t(i);
	// Grey8 and R8G8B8 take the plain row copy. Only the shorter source row pitch is copied, and
	// the destination keeps 0x5A after it.
	ASSERT_TRUE(Source.f_Convert(Destination));
	std::uint8_t *pOut = fg_Pixels(Destination);
	for (std::uint32_t y = 0; y < 2; ++y)
	{
		EXPECT_EQ(0, std::memcmp(pOut + y * Destination.f_GetRowPitch(), pIn + y * Source.f_GetRowPitch(), Source.f_GetRowPitch()));
		EXPECT_EQ(pOut[y * Destination.f_GetRowPitch() + Source.f_GetRowPitch()], 0x5A);
	}

	// The same block format: only the stored block rows are copied, never past the slice.
	CMemoryImage BlockSource;
	CMemoryImage BlockDestination;
	// 8x8 with 16-byte blocks gives 2 stored rows of 32 bytes per slice, across 2 slices.
	ASSERT_TRUE(BlockSource.f_Create(0x2000000000000000ull, {8, 8, 2, 1}, {}));
	ASSERT_TRUE(BlockDestination.f_Create(0x2000000000000000ull, {8, 8, 2, 1}, {}));
	std::memset(fg_Pixels(BlockSource), 7, BlockSource.f_GetDataSize());
	ASSERT_TRUE(BlockSource.f_Convert(BlockDestination));
	EXPECT_EQ(0, std::memcmp(fg_Pixels(BlockSource), fg_Pixels(BlockDestination), BlockSource.f_GetDataSize()));
}

TEST(Image, ConvertThroughIntermediateFails)
{
	CMemoryImage Source;
	CMemoryImage Destination;
	ASSERT_TRUE(Source.f_Create(EPixelFormat_R32G32B32A32, {2, 2, 1, 1}, {}));
	ASSERT_TRUE(Destination.f_Create(EPixelFormat_Intermediate128, {2, 2, 1, 1}, {}));
	std::memset(fg_Pixels(Destination), 0x33, Destination.f_GetDataSize());
	// The intermediate step returns false, and fs_ConvertImage only locks and unlocks, so the
	// destination keeps its 0x33 fill.
	EXPECT_FALSE(Source.f_Convert(Destination));
	EXPECT_EQ(fg_Pixels(Destination)[0], 0x33);
}

namespace
{
	class CUnlockableImage : public CMemoryImage
	{
	public:
		// While true, every lock fails, which makes both f_Convert and fs_ConvertImage fail.
		bool m_bFail = true;

	protected:
		bool fp_Lock(CImageLock &o_Lock) override
		{
			return !m_bFail && CMemoryImage::fp_Lock(o_Lock);
		}
	};
}

TEST(Image, ConvertImageReportsLockFailures)
{
	CMemoryImage Good;
	CUnlockableImage Bad;
	ASSERT_TRUE(Good.f_Create(EPixelFormat_R8G8B8, {1, 1, 1, 1}, {}));
	ASSERT_TRUE(Bad.f_Create(EPixelFormat_R8G8B8, {1, 1, 1, 1}, {}));
	// Returns the error text of a thrown CException and checks the function name it carries.
	// Returns an empty string when nothing is thrown.
	auto fMessage = [](auto &&_fCall) -> std::string
	{
		try
		{
			_fCall();
		}
		catch (NException::CException const &_Exception)
		{
			EXPECT_STREQ(_Exception.f_GetFunction(), "NDvk::NGraphics::CImage::fs_ConvertImage");
			return _Exception.f_GetErrorStr().f_GetStr();
		}
		return "";
	};
	EXPECT_EQ(fMessage([&] { CImage::fs_ConvertImage(Bad, Good); }), "Failed to lock source image");
	EXPECT_EQ(fMessage([&] { CImage::fs_ConvertImage(Good, Bad); }), "Failed to lock destinatio image");
	// Both images share a format, so f_Convert takes the row-copy path, and CLockPair reports the
	// failed lock as false in either direction.
	EXPECT_FALSE(Good.f_Convert(Bad));
	EXPECT_FALSE(Bad.f_Convert(Good));
	Bad.m_bFail = false;
	EXPECT_NO_THROW(CImage::fs_ConvertImage(Good, Bad));
}
