// PNG and JPEG through streams: round trips of every pixel format, files made by the libraries themselves
// (palette, interlaced, grey JPEG), damaged and cut-off data, failing streams and the run-time class entries.
#include "projects/xrcc/source/ImageIO.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/RuntimeClass.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

using namespace NDvk;
using namespace NDvk::NGraphics;
using NXRCC::CImageIO_Jpeg;
using NXRCC::CImageIO_Png;

namespace
{
	using CBytes = std::vector<std::uint8_t>;

	// A memory stream that fails like a file: reads past the end and writes beyond a limit raise CExceptionFile.
	class CFileLikeStream : public NStream::CBinaryStreamMemory
	{
	public:
		// Negative means no limit; otherwise a write is refused when it would end past this
		// position, e.g. limit 10, position 8, 4 bytes: 12 > 10 throws and nothing is written.
		mint m_WriteLimit = -1;

		// Checks before copying, so a read that would run past the end throws without consuming
		// anything: length 10, position 8, 3 bytes gives 11 > 10.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			if (f_GetPosition() + mint(_nBytes) > f_GetLength())
				DvkThrow(NFile::CExceptionFile, "Read call would have read past end of file");
			NStream::CBinaryStreamMemory::f_ConsumeBytes(_pData, _nBytes);
		}
		// Only the end position of the write is compared with the limit, so a write ending exactly
		// on it (end == m_WriteLimit) still succeeds.
		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			if (m_WriteLimit >= 0 && f_GetPosition() + mint(_nBytes) > m_WriteLimit)
				DvkThrow(NFile::CExceptionFile, "Disk full");
			NStream::CBinaryStreamMemory::f_FeedBytes(_pData, _nBytes);
		}
	};

	// Replaces the stream's content with _Bytes and leaves the position at 0, so a reader starts
	// at the first byte.
	void fg_SetBytes(NStream::CBinaryStreamDefault &_Stream, CBytes const &_Bytes)
	{
		// Cutting the length first keeps no tail of longer earlier content behind the new bytes.
		_Stream.f_SetLength(0);
		_Stream.f_SetPosition(0);
		// An empty vector leaves the stream empty without a feed call.
		if (!_Bytes.empty())
			_Stream.f_FeedBytes(_Bytes.data(), _Bytes.size());
		_Stream.f_SetPosition(0);
	}

	// Copies all of the stream's content, whatever its current position.
	CBytes fg_GetBytes(NStream::CBinaryStreamMemory &_Stream)
	{
		return CBytes(_Stream.f_GetData(), _Stream.f_GetData() + _Stream.f_GetLength());
	}

	// Locks for writing only to get the data pointer and, in o_Lock, the row pitch; a failed lock
	// is recorded as a non-fatal test failure, not returned.
	std::uint8_t *fg_Pixels(CImage &_Image, CImageLock &o_Lock)
	{
		EXPECT_TRUE(_Image.f_LockWrite(o_Lock));
		_Image.f_Unlock(o_Lock);
		return o_Lock.m_pData;
	}

	// Fills the used bytes of every row with a pattern that depends on the position.
	void fg_FillPattern(CImage &_Image, std::uint32_t _RowBytes, std::uint32_t _Seed)
	{
		CImageLock Lock;
		std::uint8_t *pData = fg_Pixels(_Image, Lock);
		// Only _RowBytes bytes of each row are set; bytes between them and the row pitch keep what
		// the image had. Example: seed 3, row 1, byte 2 gives 2 * 37 + 11 + 3 = 88.
		for (std::uint32_t y = 0; y < _Image.f_GetHeight(); ++y)
			for (std::uint32_t i = 0; i < _RowBytes; ++i)
				pData[y * Lock.m_RowPitch + i] = std::uint8_t(i * 37 + y * 11 + _Seed);
	}

	// One PNG round-trip case: the format written, the format expected back, bits per pixel and
	// samples per pixel.
	struct CFormatCase
	{
		std::uint64_t m_Written;
		// Differs from m_Written only for the red-first formats, which read back blue-first.
		std::uint64_t m_Read;
		std::uint32_t m_Bits;
		std::uint32_t m_SampleBytes; // of one colour sample; 0: no red/blue exchange on reading
		std::uint32_t m_Samples;
	};

	// Grey and blue-first formats come back unchanged; the four red-first ones come back as their
	// blue-first counterparts, and m_SampleBytes (1 or 2) tells the test how wide a red or blue
	// sample is when it predicts the swap.
	CFormatCase const gc_PngFormats[] = {
		{EPixelFormat_Grey1, EPixelFormat_Grey1, 1, 0, 1},
		{EPixelFormat_Grey2, EPixelFormat_Grey2, 2, 0, 1},
		{EPixelFormat_Grey4, EPixelFormat_Grey4, 4, 0, 1},
		{EPixelFormat_Grey8, EPixelFormat_Grey8, 8, 0, 1},
		{EPixelFormat_Grey16, EPixelFormat_Grey16, 16, 0, 1},
		{EPixelFormat_GreyAlpha8, EPixelFormat_GreyAlpha8, 16, 0, 2},
		{EPixelFormat_GreyAlpha16, EPixelFormat_GreyAlpha16, 32, 0, 2},
		{EPixelFormat_B8G8R8, EPixelFormat_B8G8R8, 24, 0, 3},
		{EPixelFormat_B8G8R8A8, EPixelFormat_B8G8R8A8, 32, 0, 4},
		{EPixelFormat_B16G16R16, EPixelFormat_B16G16R16, 48, 0, 3},
		{EPixelFormat_B16G16R16A16, EPixelFormat_B16G16R16A16, 64, 0, 4},
		{EPixelFormat_R8G8B8, EPixelFormat_B8G8R8, 24, 1, 3},
		{EPixelFormat_R8G8B8A8, EPixelFormat_B8G8R8A8, 32, 1, 4},
		{EPixelFormat_R16G16B16, EPixelFormat_B16G16R16, 48, 2, 3},
		{EPixelFormat_R16G16B16A16, EPixelFormat_B16G16R16A16, 64, 2, 4},
	};

	// Writes a PNG with libpng directly: for layouts the codec does not write itself (palette, interlaced).
	bool fg_LibPngWrite(CBytes &o_Bytes, int _ColourType, int _BitDepth, int _Interlace, std::uint32_t _Width, std::uint32_t _Height,
		std::uint8_t const *_pPixels, size_t _RowBytes)
	{
		// With no error callbacks given, libpng reports errors by a longjmp to png_jmpbuf, which
		// the setjmp below catches.
		png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop pInfo = png_create_info_struct(pPng);
		// The write callback is a captureless lambda turned into a function pointer, so it reaches
		// the output vector through this static, set afresh on each call.
		static CBytes *s_pOut;
		s_pOut = &o_Bytes;
		// A libpng error in any later call returns here a second time: the structures are freed
		// and false is returned instead of bytes.
		if (setjmp(png_jmpbuf(pPng)))
		{
			png_destroy_write_struct(&pPng, &pInfo);
			return false;
		}
		// Appends each chunk of output to the vector; the flush callback has nothing to flush.
		png_set_write_fn(
			pPng, nullptr, [](png_structp, png_bytep _pData, size_t _n) { s_pOut->insert(s_pOut->end(), _pData, _pData + _n); }, [](png_structp) {});
		png_set_IHDR(pPng, pInfo, _Width, _Height, _BitDepth, _ColourType, _Interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		// Four colours, enough for the indices 0 to 3 the palette test writes; attached only for
		// palette images.
		png_color Palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
		if (_ColourType == PNG_COLOR_TYPE_PALETTE)
			png_set_PLTE(pPng, pInfo, Palette, 4);
		png_write_info(pPng, pInfo);
		// Interlaced images are still handed over as whole rows below; libpng writes them out in
		// its passes.
		if (_Interlace != PNG_INTERLACE_NONE)
			png_set_interlace_handling(pPng);
		// Rows are tightly packed in the source, _RowBytes apart; libpng takes non-const row
		// pointers, hence the cast.
		std::vector<png_bytep> Rows(_Height);
		for (std::uint32_t y = 0; y < _Height; ++y)
			Rows[y] = const_cast<png_bytep>(_pPixels + y * _RowBytes);
		png_write_image(pPng, Rows.data());
		png_write_end(pPng, pInfo);
		png_destroy_write_struct(&pPng, &pInfo);
		return true;
	}

	// A grey JPEG written by libjpeg directly.
	CBytes fg_LibJpegGrey(std::uint32_t _Width, std::uint32_t _Height)
	{
		jpeg_compress_struct Info;
		jpeg_error_mgr Error;
		Info.err = jpeg_std_error(&Error);
		jpeg_create_compress(&Info);
		unsigned char *pOut = nullptr;
		unsigned long OutSize = 0;
		// jpeg_mem_dest allocates the output buffer itself and updates pOut and OutSize as it
		// grows; the caller owns the buffer, released with std::free below.
		jpeg_mem_dest(&Info, &pOut, &OutSize);
		Info.image_width = _Width;
		Info.image_height = _Height;
		Info.input_components = 1;
		Info.in_color_space = JCS_GRAYSCALE;
		// jpeg_set_defaults reads in_color_space, so it must come after that is set.
		jpeg_set_defaults(&Info);
		jpeg_start_compress(&Info, TRUE);
		std::vector<std::uint8_t> Row(_Width);
		// next_scanline counts rows written so far and doubles as the row term of the pattern: x =
		// 3 on row 2 gives 14.
		while (Info.next_scanline < Info.image_height)
		{
			for (std::uint32_t x = 0; x < _Width; ++x)
				Row[x] = std::uint8_t(x * 4 + Info.next_scanline);
			JSAMPROW pRow = Row.data();
			jpeg_write_scanlines(&Info, &pRow, 1);
		}
		jpeg_finish_compress(&Info);
		// Copied out before the compressor is destroyed and its buffer freed.
		CBytes Bytes(pOut, pOut + OutSize);
		jpeg_destroy_compress(&Info);
		std::free(pOut);
		return Bytes;
	}

	// An image of the format and size filled with the seed's pattern (a fatal failure when it cannot be created).
	void fg_CreatePatternImage(CMemoryImage &o_Image, std::uint64_t _Format, std::uint32_t _Width, std::uint32_t _Height, std::uint32_t _Seed)
	{
		// ASSERT_TRUE here returns only from this helper, which is why some callers wrap it in
		// ASSERT_NO_FATAL_FAILURE. Used row bytes round up: 37 pixels of 24 bits give 111.
		ASSERT_TRUE(o_Image.f_Create(_Format, {_Width, _Height, 1, 1}, {}));
		fg_FillPattern(o_Image, (_Width * fg_PixelFormatBits(_Format) + 7) / 8, _Seed);
	}

	// The file of a pattern image of the format and size, written by _IO.
	CBytes fg_WriteOf(CImageIO &&_IO, std::uint64_t _Format, std::uint32_t _Width, std::uint32_t _Height)
	{
		// Always seed 3; a failed write is recorded without stopping, and the bytes returned are
		// then whatever reached the stream.
		CMemoryImage Image;
		fg_CreatePatternImage(Image, _Format, _Width, _Height, 3);
		NStream::CBinaryStreamMemory Stream;
		EXPECT_TRUE(_IO.f_Write(Image, Stream));
		return fg_GetBytes(Stream);
	}

	CBytes fg_WritePngOf(std::uint64_t _Format, std::uint32_t _Width, std::uint32_t _Height)
	{
		return fg_WriteOf(CImageIO_Png(), _Format, _Width, _Height);
	}
}

// Upper-case extensions match too, and so does an extension followed by more text ("a.png.bak"); a
// prefix of an extension ("image.jp") and an empty name match neither codec.
TEST(ImageIO, FileNames)
{
	CImageIO_Png Png;
	CImageIO_Jpeg Jpeg;
	EXPECT_TRUE(Png.f_SupportsFileName("picture.PNG"));
	EXPECT_TRUE(Png.f_SupportsFileName("a.png.bak"));
	EXPECT_FALSE(Png.f_SupportsFileName("photo.JPEG"));
	EXPECT_TRUE(Jpeg.f_SupportsFileName("photo.JPEG"));
	EXPECT_TRUE(Jpeg.f_SupportsFileName("x.jpg"));
	EXPECT_FALSE(Jpeg.f_SupportsFileName("image.jp"));
	EXPECT_FALSE(Png.f_SupportsFileName("image.jp"));
	EXPECT_FALSE(Png.f_SupportsFileName(NStr::CStr()));
}

TEST(ImageIO, PngRoundTripsEveryFormat)
{
	for (auto const &Case : gc_PngFormats)
	{
		// Widths 1, 7 and 33 give a single pixel, a packed row that ends inside a byte at 1, 2 and
		// 4 bits, and a row wider than 32 pixels.
		for (std::uint32_t Width : {1u, 7u, 33u})
		{
			std::uint32_t const Height = 5;
			// Width 7 at 2 bits is 14 bits, so 2 bytes.
			std::uint32_t RowBytes = (Width * Case.m_Bits + 7) / 8;
			CMemoryImage Source;
			ASSERT_TRUE(Source.f_Create(Case.m_Written, {Width, Height, 1, 1}, {}));
			// The width doubles as the seed, so each width gets a different pattern.
			fg_FillPattern(Source, RowBytes, Width);
			// Unused low bits of the last packed byte are not kept by PNG.
			if (Case.m_Bits < 8 && (Width * Case.m_Bits) % 8)
			{
				CImageLock Lock;
				std::uint8_t *pData = fg_Pixels(Source, Lock);
				// 0xFF00 >> r keeps the top r bits in the low byte. Width 7 at 2 bits: r = 14 % 8
				// = 6, giving 0x3FC, whose low byte 0xFC keeps the three used pixels.
				std::uint8_t Mask = std::uint8_t(0xFF00 >> ((Width * Case.m_Bits) % 8));
				for (std::uint32_t y = 0; y < Height; ++y)
					pData[y * Lock.m_RowPitch + RowBytes - 1] &= Mask;
			}

			NStream::CBinaryStreamMemory Stream;
			ASSERT_TRUE(CImageIO_Png().f_Write(Source, Stream)) << std::hex << Case.m_Written;
			// The stream test reads the signature and moves the position, so the stream is rewound
			// before it and again before the read.
			Stream.f_SetPosition(0);
			EXPECT_TRUE(CImageIO_Png().f_SupportsStream(Stream));
			Stream.f_SetPosition(0);
			CMemoryImage Read;
			ASSERT_TRUE(CImageIO_Png().f_Read(Read, Stream)) << std::hex << Case.m_Written;
			EXPECT_EQ(Read.f_GetFormat(), Case.m_Read);
			EXPECT_EQ(Read.f_GetWidth(), Width);
			EXPECT_EQ(Read.f_GetHeight(), Height);

			CImageLock InLock;
			CImageLock OutLock;
			std::uint8_t const *pIn = fg_Pixels(Source, InLock);
			std::uint8_t const *pOut = fg_Pixels(Read, OutLock);
			for (std::uint32_t y = 0; y < Height; ++y)
			{
				// For a red-first case the expected row swaps sample 0 and sample 2 in each pixel:
				// in R16G16B16 (6 bytes a pixel) bytes 0-1 trade places with bytes 4-5.
				CBytes Expected(pIn + y * InLock.m_RowPitch, pIn + y * InLock.m_RowPitch + RowBytes);
				if (Case.m_SampleBytes)
				{
					std::uint32_t PixelBytes = Case.m_SampleBytes * Case.m_Samples;
					for (std::uint32_t x = 0; x < Width; ++x)
						for (std::uint32_t b = 0; b < Case.m_SampleBytes; ++b)
							std::swap(Expected[x * PixelBytes + b], Expected[x * PixelBytes + 2 * Case.m_SampleBytes + b]);
				}
				// Only RowBytes bytes are compared, since the two images may have different row
				// pitches.
				CBytes Actual(pOut + y * OutLock.m_RowPitch, pOut + y * OutLock.m_RowPitch + RowBytes);
				// Padding bits after the last packed pixel carry nothing.
				if (Case.m_Bits < 8 && (Width * Case.m_Bits) % 8)
					Actual.back() &= std::uint8_t(0xFF00 >> ((Width * Case.m_Bits) % 8));
				EXPECT_EQ(Expected, Actual)
					<< std::hex << Case.m_Written << std::dec << " width " << Width << " row " << y;
			}
		}
	}
}

TEST(ImageIO, PngSamplesAndLayoutsFromLibPng)
{
	// 16-bit RGBA: samples stay most significant byte first, blue first.
	std::uint8_t const Rgba16[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
	CBytes Bytes;
	// One pixel in one row of 8 bytes: red 0x1234, green 0x5678, blue 0x9ABC, alpha 0xDEF0 in PNG
	// order.
	ASSERT_TRUE(fg_LibPngWrite(Bytes, PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, 1, 1, Rgba16, 8));
	NStream::CBinaryStreamMemory Stream;
	fg_SetBytes(Stream, Bytes);
	CMemoryImage Image;
	ASSERT_TRUE(CImageIO_Png().f_Read(Image, Stream));
	EXPECT_EQ(Image.f_GetFormat(), EPixelFormat_B16G16R16A16);
	CImageLock Lock;
	std::uint8_t const *pData = fg_Pixels(Image, Lock);
	// Blue 0x9ABC moves to bytes 0-1 and red 0x1234 to bytes 4-5; green and alpha stay where they
	// were.
	EXPECT_EQ(CBytes(pData, pData + 8), (CBytes{0x9A, 0xBC, 0x56, 0x78, 0x12, 0x34, 0xDE, 0xF0}));

	// Interlaced images are de-interlaced.
	std::vector<std::uint8_t> Grey(13 * 9);
	// 13 x 9 pixels, not multiples of 8, so the Adam7 passes cover uneven parts; values i * 5 wrap
	// past 255 from i = 52.
	for (size_t i = 0; i < Grey.size(); ++i)
		Grey[i] = std::uint8_t(i * 5);
	Bytes.clear();
	ASSERT_TRUE(fg_LibPngWrite(Bytes, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7, 13, 9, Grey.data(), 13));
	fg_SetBytes(Stream, Bytes);
	ASSERT_TRUE(CImageIO_Png().f_Read(Image, Stream));
	// Rows are compared against the tightly packed source, 13 bytes each, at the read image's own
	// row pitch.
	pData = fg_Pixels(Image, Lock);
	for (std::uint32_t y = 0; y < 9; ++y)
		EXPECT_EQ(0, std::memcmp(pData + y * Lock.m_RowPitch, Grey.data() + y * 13, 13)) << y;

	// Palette images are refused.
	std::uint8_t const Indices[] = {0, 1, 2, 3};
	// One pixel per palette entry.
	Bytes.clear();
	ASSERT_TRUE(fg_LibPngWrite(Bytes, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, 4, 1, Indices, 4));
	fg_SetBytes(Stream, Bytes);
	// Refusal is a false return, not an exception.
	EXPECT_FALSE(CImageIO_Png().f_Read(Image, Stream));
}

TEST(ImageIO, PngRefusesWhatItCannotWrite)
{
	NStream::CBinaryStreamMemory Stream;
	CMemoryImage Image;
	// Two images the writer refuses with false: one of four 32-bit channels and, below, one of 0 x
	// 0 pixels, which f_Create itself accepts.
	ASSERT_TRUE(Image.f_Create(EPixelFormat_R32G32B32A32, {2, 2, 1, 1}, {}));
	EXPECT_FALSE(CImageIO_Png().f_Write(Image, Stream));
	ASSERT_TRUE(Image.f_Create(EPixelFormat_Grey8, {0, 0, 1, 1}, {}));
	EXPECT_FALSE(CImageIO_Png().f_Write(Image, Stream));
}

TEST(ImageIO, PngStreamTest)
{
	CBytes Bytes = fg_WritePngOf(EPixelFormat_Grey8, 4, 4);
	// A file-like stream makes a read past the end throw a file exception, which f_SupportsStream
	// has to turn into false for the 3-byte stream below.
	CFileLikeStream Stream;
	fg_SetBytes(Stream, Bytes);
	EXPECT_TRUE(CImageIO_Png().f_SupportsStream(Stream));
	// A successful check leaves the position just past the 8-byte PNG signature.
	EXPECT_EQ(Stream.f_GetPosition(), 8);
	// Long enough to read a signature's worth, but the wrong content.
	fg_SetBytes(Stream, CBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
	EXPECT_FALSE(CImageIO_Png().f_SupportsStream(Stream));
	// Three bytes, fewer than the signature.
	fg_SetBytes(Stream, CBytes{0x89, 'P', 'N'});
	EXPECT_FALSE(CImageIO_Png().f_SupportsStream(Stream));
}

TEST(ImageIO, JpegRoundTrip)
{
	std::uint32_t const Width = 40;
	std::uint32_t const Height = 24;
	// Blue-first with and without alpha, and red-first; all three read back as B8G8R8.
	for (std::uint64_t Format : {std::uint64_t(EPixelFormat_B8G8R8), std::uint64_t(EPixelFormat_B8G8R8A8), std::uint64_t(EPixelFormat_R8G8B8)})
	{
		CMemoryImage Source;
		ASSERT_TRUE(Source.f_Create(Format, {Width, Height, 1, 1}, {}));
		std::uint32_t PixelBytes = fg_PixelFormatBits(Format) / 8;
		// Red-first puts red at byte 0 and blue at byte 2; blue-first the other way round.
		bool bRgb = Format == EPixelFormat_R8G8B8;
		CImageLock Lock;
		std::uint8_t *pData = fg_Pixels(Source, Lock);
		// A smooth picture: red grows to the right, green downwards, blue constant.
		auto fColour = [](std::uint32_t x, std::uint32_t y, int c) { return std::uint8_t(c == 0 ? x * 6 : c == 1 ? y * 10 : 128); };
		// No channel wraps at 40 x 24: red reaches 39 * 6 = 234, green 23 * 10 = 230.
		for (std::uint32_t y = 0; y < Height; ++y)
			for (std::uint32_t x = 0; x < Width; ++x)
			{
				std::uint8_t *p = pData + y * Lock.m_RowPitch + x * PixelBytes;
				p[bRgb ? 0 : 2] = fColour(x, y, 0);
				p[1] = fColour(x, y, 1);
				p[bRgb ? 2 : 0] = fColour(x, y, 2);
				// Alpha gets a fixed value; JPEG keeps no alpha, and the read image has three
				// bytes a pixel.
				if (PixelBytes == 4)
					p[3] = 7;
			}

		NStream::CBinaryStreamMemory Stream;
		ASSERT_TRUE(CImageIO_Jpeg().f_Write(Source, Stream));
		CBytes Bytes = fg_GetBytes(Stream);

		// RGB components "R", "G", "B" with an Adobe marker and no JFIF marker.
		jpeg_decompress_struct Info;
		jpeg_error_mgr Error;
		Info.err = jpeg_std_error(&Error);
		jpeg_create_decompress(&Info);
		jpeg_mem_src(&Info, Bytes.data(), (unsigned long)Bytes.size());
		// Header only; nothing is decompressed.
		jpeg_read_header(&Info, TRUE);
		EXPECT_TRUE(Info.saw_Adobe_marker);
		EXPECT_FALSE(Info.saw_JFIF_marker);
		EXPECT_EQ(Info.jpeg_color_space, JCS_RGB);
		ASSERT_EQ(Info.num_components, 3);
		EXPECT_EQ(Info.comp_info[0].component_id, 82);
		EXPECT_EQ(Info.comp_info[1].component_id, 71);
		EXPECT_EQ(Info.comp_info[2].component_id, 66);
		jpeg_destroy_decompress(&Info);

		// The stream test and the read each start from the beginning.
		Stream.f_SetPosition(0);
		EXPECT_TRUE(CImageIO_Jpeg().f_SupportsStream(Stream));
		Stream.f_SetPosition(0);
		CMemoryImage Read;
		ASSERT_TRUE(CImageIO_Jpeg().f_Read(Read, Stream));
		EXPECT_EQ(Read.f_GetFormat(), EPixelFormat_B8G8R8);
		ASSERT_EQ(Read.f_GetWidth(), Width);
		ASSERT_EQ(Read.f_GetHeight(), Height);
		std::uint8_t *pOut = fg_Pixels(Read, Lock);
		int MaxError = 0;
		for (std::uint32_t y = 0; y < Height; ++y)
			for (std::uint32_t x = 0; x < Width; ++x)
				for (int c = 0; c < 3; ++c)
					MaxError = std::max(MaxError, std::abs(int(pOut[y * Lock.m_RowPitch + x * 3 + 2 - c]) - int(fColour(x, y, c))));
		// Lossy compression: each sample may differ from the source by up to 16.
		EXPECT_LE(MaxError, 16) << std::hex << Format;
	}
}

TEST(ImageIO, JpegGreyReadsAsEqualSamples)
{
	// A 16 x 8 grey file not written by the codec; the reader expands it to three equal samples.
	CBytes Bytes = fg_LibJpegGrey(16, 8);
	NStream::CBinaryStreamMemory Stream;
	fg_SetBytes(Stream, Bytes);
	CMemoryImage Image;
	ASSERT_TRUE(CImageIO_Jpeg().f_Read(Image, Stream));
	EXPECT_EQ(Image.f_GetFormat(), EPixelFormat_B8G8R8);
	CImageLock Lock;
	std::uint8_t *pData = fg_Pixels(Image, Lock);
	for (std::uint32_t y = 0; y < 8; ++y)
		for (std::uint32_t x = 0; x < 16; ++x)
		{
			std::uint8_t *p = pData + y * Lock.m_RowPitch + x * 3;
			EXPECT_EQ(p[0], p[1]);
			EXPECT_EQ(p[1], p[2]);
			// Close to the written pattern within 6: pixel (3, 2) should be near 14.
			EXPECT_NEAR(p[0], int(x * 4 + y), 6);
		}
}

TEST(ImageIO, JpegRefusesImagesItCannotConvert)
{
	CMemoryImage Image;
	ASSERT_TRUE(Image.f_Create(EPixelFormat_Intermediate128, {4, 4, 1, 1}, {}));
	NStream::CBinaryStreamMemory Stream;
	EXPECT_FALSE(CImageIO_Jpeg().f_Write(Image, Stream));
	// Refused before any byte reaches the stream.
	EXPECT_EQ(Stream.f_GetLength(), 0);
}

TEST(ImageIO, JpegWritesGreyAndSixteenBitFormatsInTheirColours)
{
	// A flat picture of one colour per format, given as the bytes of one pixel; 16-bit samples are multiples of 257
	// so that their 8-bit form is exact.
	struct CCase
	{
		char const *m_pName;
		std::uint64_t m_Format;
		std::vector<std::uint8_t> m_Pixel; // one pixel's bytes; for formats under 8 bits, one byte of pixels
		int m_Red;
		int m_Green;
		int m_Blue;
	};
	// Packed grey bytes repeat one value: 0xAA is four 2-bit pixels of 2, two thirds of full
	// scale, 170; 0x55 is two 4-bit pixels of 5, 5 * 17 = 85; 16-bit 0xC0C0 is 192 * 257.
	CCase const Cases[] = {
		{"Grey1", EPixelFormat_Grey1, {0xFF}, 255, 255, 255},
		{"Grey2", EPixelFormat_Grey2, {0xAA}, 170, 170, 170},
		{"Grey4", EPixelFormat_Grey4, {0x55}, 85, 85, 85},
		{"Grey8", EPixelFormat_Grey8, {0x40}, 64, 64, 64},
		{"Grey16", EPixelFormat_Grey16, {0xC0, 0xC0}, 192, 192, 192},
		{"GreyAlpha8", EPixelFormat_GreyAlpha8, {0x40, 0x11}, 64, 64, 64},
		{"GreyAlpha16", EPixelFormat_GreyAlpha16, {0xA0, 0xA0, 0x11, 0x11}, 160, 160, 160},
		{"R16G16B16", EPixelFormat_R16G16B16, {0xF0, 0xF0, 0x80, 0x80, 0x20, 0x20}, 240, 128, 32},
		{"B16G16R16", EPixelFormat_B16G16R16, {0x20, 0x20, 0x80, 0x80, 0xF0, 0xF0}, 240, 128, 32},
		{"R16G16B16A16", EPixelFormat_R16G16B16A16, {0xF0, 0xF0, 0x80, 0x80, 0x20, 0x20, 0x01, 0x01}, 240, 128, 32},
		{"B16G16R16A16", EPixelFormat_B16G16R16A16, {0x20, 0x20, 0x80, 0x80, 0xF0, 0xF0, 0x01, 0x01}, 240, 128, 32},
		{"R8G8B8", EPixelFormat_R8G8B8, {240, 128, 32}, 240, 128, 32},
		{"B8G8R8A8", EPixelFormat_B8G8R8A8, {32, 128, 240, 9}, 240, 128, 32},
	};
	std::uint32_t const Size = 16;
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CMemoryImage Source;
		ASSERT_TRUE(Source.f_Create(Case.m_Format, {Size, Size, 1, 1}, {}));
		CImageLock Lock;
		std::uint8_t *pData = fg_Pixels(Source, Lock);
		// The pixel's bytes repeat cyclically along the row: Grey1 at 16 pixels needs 2 bytes,
		// R16G16B16 needs 96, sixteen whole 6-byte pixels.
		std::uint32_t RowBytes = (Size * fg_PixelFormatBits(Case.m_Format) + 7) / 8;
		for (std::uint32_t y = 0; y < Size; ++y)
			for (std::uint32_t i = 0; i < RowBytes; ++i)
				pData[y * Lock.m_RowPitch + i] = Case.m_Pixel[i % Case.m_Pixel.size()];

		NStream::CBinaryStreamMemory Stream;
		ASSERT_TRUE(CImageIO_Jpeg().f_Write(Source, Stream));
		Stream.f_SetPosition(0);
		CMemoryImage Read;
		ASSERT_TRUE(CImageIO_Jpeg().f_Read(Read, Stream));
		std::uint8_t *pOut = fg_Pixels(Read, Lock);
		int MaxError = 0;
		for (std::uint32_t y = 0; y < Size; ++y)
			for (std::uint32_t x = 0; x < Size; ++x)
			{
				std::uint8_t const *p = pOut + y * Lock.m_RowPitch + x * 3;
				// Read output is blue-first: byte 2 is red, byte 0 blue.
				for (auto [Got, Wanted] : {std::pair{p[2], Case.m_Red}, std::pair{p[1], Case.m_Green}, std::pair{p[0], Case.m_Blue}})
					MaxError = std::max(MaxError, std::abs(int(Got) - Wanted));
			}
		// A flat picture loses little: at most 3 per sample.
		EXPECT_LE(MaxError, 3);
	}

	// Four 32-bit channels are not taken: refused, nothing written.
	CMemoryImage Wide;
	ASSERT_TRUE(Wide.f_Create(EPixelFormat_R32G32B32A32, {4, 4, 1, 1}, {}));
	NStream::CBinaryStreamMemory Stream;
	EXPECT_FALSE(CImageIO_Jpeg().f_Write(Wide, Stream));
	EXPECT_EQ(Stream.f_GetLength(), 0);
}

namespace
{
	// The limit of the readers for one test, and the default again after it.
	struct CMaxImagePixels
	{
		// Sets the readers' pixel limit for its lifetime and puts back the default when it ends,
		// even when an assertion leaves the test early, so later tests start from the default.
		explicit CMaxImagePixels(std::uint64_t _Pixels)
		{
			NXRCC::fg_SetMaxImagePixels(_Pixels);
		}
		~CMaxImagePixels()
		{
			NXRCC::fg_SetMaxImagePixels(NXRCC::mc_DefaultMaxImagePixels);
		}
	};

	// Reads through a file-like stream, so running out of data is a file exception rather than a
	// plain one.
	bool fg_ReadWith(bool _bPng, CBytes const &_Bytes, CMemoryImage &o_Image)
	{
		CFileLikeStream Stream;
		fg_SetBytes(Stream, _Bytes);
		return _bPng ? CImageIO_Png().f_Read(o_Image, Stream) : CImageIO_Jpeg().f_Read(o_Image, Stream);
	}
}

TEST(ImageIO, ImagesAboveTheSizeLimitAreRefused)
{
	// Confirms the limit is at its default before this test changes it.
	EXPECT_EQ(NXRCC::fg_GetMaxImagePixels(), NXRCC::mc_DefaultMaxImagePixels);
	CBytes const Png = fg_WritePngOf(EPixelFormat_Grey8, 20, 10);
	CBytes const Jpeg = fg_WriteOf(CImageIO_Jpeg(), EPixelFormat_B8G8R8, 20, 10);
	for (bool bPng : {true, false})
	{
		SCOPED_TRACE(bPng ? "PNG" : "JPEG");
		// 20 x 10 is 200 pixels: a limit of 199 refuses it and 200 lets it through, so the limit
		// is inclusive.
		for (auto [Limit, bRead] : {std::pair{std::uint64_t(199), false}, std::pair{std::uint64_t(200), true}})
		{
			CMaxImagePixels Pixels(Limit);
			CMemoryImage Image;
			EXPECT_EQ(fg_ReadWith(bPng, bPng ? Png : Jpeg, Image), bRead) << Limit;
			// A refused image is never created.
			EXPECT_EQ(Image.f_GetDataSize(), bRead ? mint(Image.f_GetSlicePitch()) : 0) << Limit;
		}
	}
}

TEST(ImageIO, HeadersAnnouncingHugeImagesAreRefused)
{
	// A small file whose header announces 1 000 000 x 1 000 000 pixels (PNG) or 65500 x 21000 (JPEG).
	CBytes Png = fg_WritePngOf(EPixelFormat_Grey8, 4, 4);
	// IHDR's type follows the 8-byte signature and the 4-byte chunk length; width sits at 16 and
	// height at 20, big-endian.
	ASSERT_EQ(0, std::memcmp(Png.data() + 12, "IHDR", 4));
	for (int Field : {16, 20})
	{
		Png[Field] = 0x00;
		Png[Field + 1] = 0x0F;
		Png[Field + 2] = 0x42;
		Png[Field + 3] = 0x40;
	}
	// The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
	// big-endian at 29; without it the reader would stop at the checksum, not at the size.
	std::uint32_t Crc = std::uint32_t(crc32(0, Png.data() + 12, 17));
	for (int i = 0; i < 4; ++i)
		Png[29 + i] = std::uint8_t(Crc >> (24 - 8 * i));

	CBytes Jpeg = fg_WriteOf(CImageIO_Jpeg(), EPixelFormat_B8G8R8, 8, 8);
	size_t Frame = 2;
	// Walks segments from just after the start marker: each length field, big-endian at +2, counts
	// itself but not the marker, so the next segment starts 2 + length further on. It stops at the
	// 0xFFC0 frame header or near the end.
	while (Frame + 9 < Jpeg.size() && !(Jpeg[Frame] == 0xFF && Jpeg[Frame + 1] == 0xC0))
		Frame += 2 + (size_t(Jpeg[Frame + 2]) << 8 | Jpeg[Frame + 3]);
	ASSERT_LT(Frame + 9, Jpeg.size());
	// In the frame header the precision byte sits at +4, height at +5 and width at +7, both
	// big-endian: 21000 x 65500 is over 1.3 billion pixels.
	Jpeg[Frame + 5] = 21000 >> 8;
	Jpeg[Frame + 6] = 21000 & 0xFF;
	Jpeg[Frame + 7] = 65500 >> 8;
	Jpeg[Frame + 8] = 65500 & 0xFF;

	for (bool bPng : {true, false})
	{
		CMemoryImage Image;
		// Both readers refuse without allocating pixels.
		EXPECT_FALSE(fg_ReadWith(bPng, bPng ? Png : Jpeg, Image)) << bPng;
		EXPECT_EQ(Image.f_GetDataSize(), 0) << bPng;
	}
	// The header itself is fine: the JPEG stream test still answers for it.
	CFileLikeStream Stream;
	fg_SetBytes(Stream, Jpeg);
	EXPECT_TRUE(CImageIO_Jpeg().f_SupportsStream(Stream));
}

// Every cut of the data fails cleanly: false for a stream that fails as a file does, the stream's own exception
// for any other stream.
TEST(ImageIO, TruncatedData)
{
	CMemoryImage Rgb;
	ASSERT_NO_FATAL_FAILURE(fg_CreatePatternImage(Rgb, EPixelFormat_B8G8R8, 37, 21, 1));
	NStream::CBinaryStreamMemory Written;
	ASSERT_TRUE(CImageIO_Jpeg().f_Write(Rgb, Written));
	CBytes Jpeg = fg_GetBytes(Written);
	CBytes Png = fg_WritePngOf(EPixelFormat_B8G8R8, 37, 21);

	// Cuts step by 1 + Cut / 8: every cut from 0 to 8, then wider steps (16 is followed by 19),
	// which keeps the loop short on larger files; the empty stream is included, the full length
	// never.
	for (size_t Cut = 0; Cut < Png.size(); Cut += 1 + Cut / 8)
	{
		CFileLikeStream Stream;
		fg_SetBytes(Stream, CBytes(Png.begin(), Png.begin() + Cut));
		CMemoryImage Image;
		EXPECT_FALSE(CImageIO_Png().f_Read(Image, Stream)) << Cut;
	}
	for (size_t Cut = 0; Cut < Jpeg.size(); Cut += 1 + Cut / 8)
	{
		CFileLikeStream Stream;
		fg_SetBytes(Stream, CBytes(Jpeg.begin(), Jpeg.begin() + Cut));
		CMemoryImage Image;
		EXPECT_FALSE(CImageIO_Jpeg().f_Read(Image, Stream)) << Cut;
		Stream.f_SetPosition(0);
		// The stream test is required to fail only on short prefixes, below 200 bytes.
		if (Cut < 200)
			EXPECT_FALSE(CImageIO_Jpeg().f_SupportsStream(Stream)) << Cut;
	}

	NStream::CBinaryStreamMemory Plain;
	// Half a PNG in a plain memory stream: the short read raises the stream's own exception, which
	// the reader lets pass.
	fg_SetBytes(Plain, CBytes(Png.begin(), Png.begin() + Png.size() / 2));
	CMemoryImage Image;
	EXPECT_THROW(CImageIO_Png().f_Read(Image, Plain), NException::CException);

	// Not PNG at all: the signature check fails.
	fg_SetBytes(Plain, Jpeg);
	EXPECT_FALSE(CImageIO_Png().f_Read(Image, Plain));
}

TEST(ImageIO, DamagedDataNeverCrashes)
{
	CMemoryImage Rgb;
	ASSERT_NO_FATAL_FAILURE(fg_CreatePatternImage(Rgb, EPixelFormat_B8G8R8A8, 29, 17, 5));
	NStream::CBinaryStreamMemory Written;
	ASSERT_TRUE(CImageIO_Jpeg().f_Write(Rgb, Written));
	CBytes Jpeg = fg_GetBytes(Written);
	NStream::CBinaryStreamMemory WrittenPng;
	ASSERT_TRUE(CImageIO_Png().f_Write(Rgb, WrittenPng));
	CBytes Png = fg_GetBytes(WrittenPng);

	// A fixed seed makes the 300 rounds the same on every run.
	std::mt19937 Random(12345);
	int nPngRead = 0;
	for (int Round = 0; Round < 300; ++Round)
	{
		// Even rounds damage the PNG, odd ones the JPEG: 150 each.
		bool bPng = Round % 2 == 0;
		CBytes Damaged = bPng ? Png : Jpeg;
		// One to six random positions get random values; a position can repeat or keep its value,
		// so a round may change nothing.
		int nChanges = 1 + int(Random() % 6);
		for (int i = 0; i < nChanges; ++i)
			Damaged[Random() % Damaged.size()] = std::uint8_t(Random());
		CFileLikeStream Stream;
		fg_SetBytes(Stream, Damaged);
		CMemoryImage Image;
		bool bRead = bPng ? CImageIO_Png().f_Read(Image, Stream) : CImageIO_Jpeg().f_Read(Image, Stream);
		if (bRead && bPng)
		{
			// A damaged PNG that still reads (a changed ancillary byte) has the original's shape.
			++nPngRead;
			EXPECT_EQ(Image.f_GetWidth(), 29u);
		}
		if (bRead)
		{
			// Whatever reads must have storage for all rows at their pitch.
			EXPECT_GE(Image.f_GetDataSize(), mint(Image.f_GetRowPitch()) * Image.f_GetHeight());
		}
	}
	// Not all 150 damaged PNGs may read, so the damage has to be caught at least some of the time.
	EXPECT_LT(nPngRead, 150);
}

TEST(ImageIO, FailingStreamsWhileWriting)
{
	CMemoryImage Rgb;
	ASSERT_NO_FATAL_FAILURE(fg_CreatePatternImage(Rgb, EPixelFormat_B8G8R8, 64, 64, 9));
	NStream::CBinaryStreamMemory Whole;
	ASSERT_TRUE(CImageIO_Png().f_Write(Rgb, Whole));
	mint PngLength = Whole.f_GetLength();
	NStream::CBinaryStreamMemory WholeJpeg;
	ASSERT_TRUE(CImageIO_Jpeg().f_Write(Rgb, WholeJpeg));
	mint JpegLength = WholeJpeg.f_GetLength();
	ASSERT_GT(JpegLength, 1024);
	// Limits from nothing at all to one byte short of each full file.
	for (mint Limit : {mint(0), mint(10), PngLength / 2, PngLength - 1, JpegLength - 1})
	{
		CFileLikeStream Stream;
		Stream.m_WriteLimit = Limit;
		// PNG writing succeeds exactly when the limit leaves room for the whole file; at PngLength
		// - 1 the last write throws and the writer answers false.
		EXPECT_EQ(CImageIO_Png().f_Write(Rgb, Stream), Limit >= PngLength) << Limit;
		CFileLikeStream JpegStream;
		JpegStream.m_WriteLimit = Limit;
		// The last, partly filled buffer counts too: a cut-off file is never reported as written.
		EXPECT_FALSE(CImageIO_Jpeg().f_Write(Rgb, JpegStream)) << Limit;
	}

	// Exceptions other than file failures pass through both writers.
	class CBrokenStream : public NStream::CBinaryStreamMemory
	{
	public:
		void f_FeedBytes(void const *, umint) override
		{
			DvkThrow(NException::CException, "Broken");
		}
	};
	CBrokenStream Broken;
	EXPECT_THROW(CImageIO_Png().f_Write(Rgb, Broken), NException::CException);
	EXPECT_THROW(CImageIO_Jpeg().f_Write(Rgb, Broken), NException::CException);
}

TEST(ImageIO, RunTimeClasses)
{
	// A registry of the test's own; the inner scope bounds the lifetime of both entries.
	CRunTimeClassRegistry Registry;
	{
		TRuntimeClassNamed<CImageIO_Png, CImageIO> Png("NXRCC::CImageIO_Png", "NDvk::NGraphics::CImageIO", &Registry);
		TRuntimeClassNamed<CImageIO_Jpeg, CImageIO> Jpeg("NXRCC::CImageIO_Jpeg", "NDvk::NGraphics::CImageIO", &Registry);
		// Both codecs are 8 bytes as objects.
		EXPECT_EQ(Png.f_GetObjectSize(), 8);
		EXPECT_EQ(Jpeg.f_GetObjectSize(), 8);
		EXPECT_THROW(Png.f_GetObjectAlign(), NException::CException);
		// Memory of the object's size and alignment; f_CreateObject builds the JPEG codec in it,
		// so it is ended by an explicit destructor call through the base rather than by delete.
		alignas(8) unsigned char Memory[8];
		CImageIO *pIO = static_cast<CImageIO_Jpeg *>(Jpeg.f_CreateObject(Memory));
		EXPECT_TRUE(pIO->f_SupportsFileName("a.jpeg"));
		pIO->~CImageIO();
		// In this registry the base entry lists exactly the two codecs registered above as derived
		// classes.
		CRunTimeObjectInfo *pBase = Registry.f_Find("NDvk::NGraphics::CImageIO");
		ASSERT_NE(pBase, nullptr);
		int nDerived = 0;
		for (auto &Derived : pBase->f_GetDerived())
		{
			(void)Derived;
			++nDerived;
		}
		EXPECT_EQ(nDerived, 2);
	}
}
