// PNG through libpng. libpng reports errors by a long jump back to the setjmp of the call; the calls into libpng
// are therefore made from small frames that hold no C++ objects, and everything that may throw (allocating the
// image, the stream) happens outside them or is caught in the stream callbacks.
#include "projects/xrcc/source/ImageIO.h"
#include "projects/xrcc/source/ImageIOStreamCall.h"

#include "dravinkel/core/source/RuntimeClass.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>

using namespace NDvk;
using namespace NDvk::NGraphics;

namespace NXRCC
{
	namespace
	{
		using NPrivate::CImageStreamCall;

		// libpng read hook. The io pointer is the CImageStreamCall given to png_set_read_fn. A
		// failed consume becomes png_error, which long-jumps back to the setjmp in
		// fg_PngReadInfoGuarded or fg_PngReadImageGuarded. By then any non-file exception is
		// already stored in the call, ready for f_Rethrow.
		void fg_PngReadCallback(png_structp _pPng, png_bytep _pData, size_t _nBytes)
		{
			if (!static_cast<CImageStreamCall *>(png_get_io_ptr(_pPng))->f_Consume(_pData, _nBytes))
				png_error(_pPng, "Failed to read from stream");
		}

		// This is the write counterpart, installed by png_set_write_fn. A failed feed long-jumps
		// to the setjmp in fg_PngWriteGuarded through png_error.
		void fg_PngWriteCallback(png_structp _pPng, png_bytep _pData, size_t _nBytes)
		{
			if (!static_cast<CImageStreamCall *>(png_get_io_ptr(_pPng))->f_Feed(_pData, _nBytes))
				png_error(_pPng, "Failed to write to stream");
		}

		// Does nothing. Passing it still matters: with a null flush function libpng would install
		// its default flush, which treats the io pointer as a FILE.
		void fg_PngFlushCallback(png_structp)
		{
		}

		// The signature and the chunks before the image data: the sizes are known before anything is allocated.
		bool fg_PngReadInfoGuarded(png_structp _pPng, png_infop _pInfo, CImageStreamCall *_pCall)
		{
			// setjmp returns nonzero when libpng reports an error, from its own checks or from
			// png_error in the callbacks. This frame holds no C++ objects, so the jump skips no
			// destructors.
			if (setjmp(png_jmpbuf(_pPng)))
				return false;
			png_set_read_fn(_pPng, _pCall, fg_PngReadCallback);
			// Zero signature bytes are already consumed, so png_read_info reads and checks the
			// full signature from the stream's current position.
			png_set_sig_bytes(_pPng, 0);
			png_read_info(_pPng, _pInfo);
			return true;
		}

		// The pixels, de-interlaced and in blue-green-red order, straight into the image's rows; then the end.
		bool fg_PngReadImageGuarded(png_structp _pPng, png_infop _pInfo, png_bytepp _ppRows)
		{
			if (setjmp(png_jmpbuf(_pPng)))
				return false;
			// The transforms must be set before png_read_update_info, which folds them into the
			// info. The interlace handling makes png_read_image run every pass, so interlaced
			// files come out as whole rows.
			png_set_bgr(_pPng);
			png_set_interlace_handling(_pPng);
			png_read_update_info(_pPng, _pInfo);
			// Fills one row per pointer in _ppRows, so every pointer needs room for a full row.
			png_read_image(_pPng, _ppRows);
			png_read_end(_pPng, _pInfo);
			return true;
		}

		// A plain aggregate, so the guarded frame takes only a pointer and constructs nothing.
		// m_bBgr marks images stored blue first, which libpng swaps back to RGB while writing.
		struct CPngWriteHeader
		{
			std::uint32_t m_Width;
			std::uint32_t m_Height;
			int m_BitDepth;
			int m_ColourType;
			bool m_bBgr;
		};

		bool fg_PngWriteGuarded(png_structp _pPng, png_infop _pInfo, CImageStreamCall *_pCall, CPngWriteHeader const *_pHeader, png_bytepp _ppRows)
		{
			if (setjmp(png_jmpbuf(_pPng)))
				return false;
			png_set_write_fn(_pPng, _pCall, fg_PngWriteCallback, fg_PngFlushCallback);
			// The image is always written without interlacing.
			png_set_IHDR(_pPng, _pInfo, _pHeader->m_Width, _pHeader->m_Height, _pHeader->m_BitDepth, _pHeader->m_ColourType, PNG_INTERLACE_NONE,
				PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
			// This is zlib level 1, which trades file size for speed.
			png_set_compression_level(_pPng, 1);
			if (_pHeader->m_bBgr)
				png_set_bgr(_pPng);
			png_write_info(_pPng, _pInfo);
			png_write_image(_pPng, _ppRows);
			png_write_end(_pPng, _pInfo);
			return true;
		}

		// Maps the PNG colour type and bit depth to the image format the read produces; 0 means
		// unsupported and makes f_Read fail. RGB at depth 8 gives B8G8R8 because the read swaps to
		// BGR. Palette images, or grey-alpha at depth 4, fall through to 0.
		std::uint64_t fg_PngReadFormat(int _ColourType, int _BitDepth)
		{
			switch (_ColourType)
			{
			case PNG_COLOR_TYPE_GRAY:
				switch (_BitDepth)
				{
				case 1: return EPixelFormat_Grey1;
				case 2: return EPixelFormat_Grey2;
				case 4: return EPixelFormat_Grey4;
				case 8: return EPixelFormat_Grey8;
				case 16: return EPixelFormat_Grey16;
				}
				break;
			case PNG_COLOR_TYPE_GRAY_ALPHA:
				return _BitDepth == 8 ? EPixelFormat_GreyAlpha8 : _BitDepth == 16 ? EPixelFormat_GreyAlpha16 : 0;
			case PNG_COLOR_TYPE_RGB:
				return _BitDepth == 8 ? EPixelFormat_B8G8R8 : _BitDepth == 16 ? EPixelFormat_B16G16R16 : 0;
			case PNG_COLOR_TYPE_RGB_ALPHA:
				return _BitDepth == 8 ? EPixelFormat_B8G8R8A8 : _BitDepth == 16 ? EPixelFormat_B16G16R16A16 : 0;
			}
			return 0;
		}

		// Works as a linear table lookup. RGB-ordered and BGR-ordered formats both become PNG RGB
		// colour types and differ only in m_bBgr; for example, EPixelFormat_B8G8R8A8 gives depth
		// 8, RGB_ALPHA and a swap. An unknown format returns false and leaves o_Header untouched.
		bool fg_PngWriteFormat(std::uint64_t _Format, CPngWriteHeader &o_Header)
		{
			struct CEntry
			{
				std::uint64_t m_Format;
				int m_BitDepth;
				int m_ColourType;
				bool m_bBgr;
			};
			static constexpr CEntry c_Entries[] = {
				{EPixelFormat_Grey1, 1, PNG_COLOR_TYPE_GRAY, false},
				{EPixelFormat_Grey2, 2, PNG_COLOR_TYPE_GRAY, false},
				{EPixelFormat_Grey4, 4, PNG_COLOR_TYPE_GRAY, false},
				{EPixelFormat_Grey8, 8, PNG_COLOR_TYPE_GRAY, false},
				{EPixelFormat_Grey16, 16, PNG_COLOR_TYPE_GRAY, false},
				{EPixelFormat_GreyAlpha8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false},
				{EPixelFormat_GreyAlpha16, 16, PNG_COLOR_TYPE_GRAY_ALPHA, false},
				{EPixelFormat_R8G8B8, 8, PNG_COLOR_TYPE_RGB, false},
				{EPixelFormat_B8G8R8, 8, PNG_COLOR_TYPE_RGB, true},
				{EPixelFormat_R16G16B16, 16, PNG_COLOR_TYPE_RGB, false},
				{EPixelFormat_B16G16R16, 16, PNG_COLOR_TYPE_RGB, true},
				{EPixelFormat_R8G8B8A8, 8, PNG_COLOR_TYPE_RGB_ALPHA, false},
				{EPixelFormat_B8G8R8A8, 8, PNG_COLOR_TYPE_RGB_ALPHA, true},
				{EPixelFormat_R16G16B16A16, 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
				{EPixelFormat_B16G16R16A16, 16, PNG_COLOR_TYPE_RGB_ALPHA, true},
			};
			for (auto const &Entry : c_Entries)
			{
				if (Entry.m_Format == _Format)
				{
					o_Header.m_BitDepth = Entry.m_BitDepth;
					o_Header.m_ColourType = Entry.m_ColourType;
					o_Header.m_bBgr = Entry.m_bBgr;
					return true;
				}
			}
			return false;
		}

		// Frees the read or write structures however the operation ends.
		struct CPngReadStructs
		{
			png_structp m_pPng = nullptr;
			png_infop m_pInfo = nullptr;
			~CPngReadStructs()
			{
				if (m_pPng)
					png_destroy_read_struct(&m_pPng, m_pInfo ? &m_pInfo : nullptr, nullptr);
			}
		};

		struct CPngWriteStructs
		{
			png_structp m_pPng = nullptr;
			png_infop m_pInfo = nullptr;
			~CPngWriteStructs()
			{
				if (m_pPng)
					png_destroy_write_struct(&m_pPng, m_pInfo ? &m_pInfo : nullptr);
			}
		};

		// The run-time classes are filed when the module's framework run-time object is already running while
		// static objects are constructed (the platform start-up arranges that); otherwise nothing is filed.
		struct CPngRegistration
		{
			std::optional<TRuntimeClassNamed<CImageIO_Png, CImageIO>> m_Class;
			CPngRegistration()
			{
				if (CFrameworkRuntime::fs_Get())
					m_Class.emplace("NXRCC::CImageIO_Png", "NDvk::NGraphics::CImageIO");
			}
		};
		CPngRegistration g_PngRegistration;
	}

	// Finds ".png" anywhere in the path, ignoring case, not only at the end, so "a.PNG.bak" also
	// matches.
	bool CImageIO_Png::f_SupportsFileName(NStr::CStr const &_Path)
	{
		return NStr::fg_StrFindNoCase(_Path.f_GetStr(), ".png") >= 0;
	}

	bool CImageIO_Png::f_SupportsStream(NStream::CBinaryStreamDefault &_Stream)
	{
		CImageStreamCall Call;
		Call.m_pStream = &_Stream;
		png_byte Signature[8];
		// f_Remaining returns -1 when the stream fails, which is also below 8. Streams too short
		// or failing return false, with non-file exceptions rethrown first.
		if (Call.f_Remaining() < mint(sizeof(Signature)) || !Call.f_Consume(Signature, sizeof(Signature)))
		{
			Call.f_Rethrow();
			return false;
		}
		// Returns zero only when all 8 bytes match the PNG signature.
		return png_sig_cmp(Signature, 0, sizeof(Signature)) == 0;
	}

	bool CImageIO_Png::f_Read(CImage &_Image, NStream::CBinaryStreamDefault &_Stream)
	{
		CImageStreamCall Call;
		Call.m_pStream = &_Stream;
		CPngReadStructs Structs;
		// With null error functions libpng uses its default handling, which long-jumps to
		// png_jmpbuf, the setjmp in the guarded frames.
		Structs.m_pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		if (!Structs.m_pPng)
			return false;
		Structs.m_pInfo = png_create_info_struct(Structs.m_pPng);
		if (!Structs.m_pInfo)
			return false;

		// A failure here rethrows a stored stream exception; otherwise, such as with a malformed
		// file, it returns false.
		if (!fg_PngReadInfoGuarded(Structs.m_pPng, Structs.m_pInfo, &Call))
		{
			Call.f_Rethrow();
			return false;
		}

		png_uint_32 Width = png_get_image_width(Structs.m_pPng, Structs.m_pInfo);
		png_uint_32 Height = png_get_image_height(Structs.m_pPng, Structs.m_pInfo);
		std::uint64_t Format = fg_PngReadFormat(png_get_color_type(Structs.m_pPng, Structs.m_pInfo), png_get_bit_depth(Structs.m_pPng, Structs.m_pInfo));
		// The size is checked before any allocation. For example, 100000 by 100000 gives 10^10
		// pixels, computed in 64 bits and compared against the process-wide limit.
		if (!Format || !fg_IsImageSizeAllowed(Width, Height))
			return false;
		if (!_Image.f_Create(Format, {Width, Height, 1, 1}, {}))
			return false;

		// The image's rows are at least as long as the library's: its pitch is the row's bytes rounded up.
		CImageLock Lock;
		// From here the lock must be released on every path, including exceptions from building
		// Rows, hence the try block.
		if (!_Image.f_LockWrite(Lock))
			return false;
		bool bRead = false;
		try
		{
			if (Lock.m_pData)
			{
				NContainer::TCVector<png_bytep> Rows;
				Rows.f_SetLen(mint(Height));
				for (png_uint_32 y = 0; y < Height; ++y)
					Rows[mint(y)] = Lock.m_pData + std::uint64_t(y) * Lock.m_RowPitch;
				bRead = fg_PngReadImageGuarded(Structs.m_pPng, Structs.m_pInfo, Rows.f_GetArray());
			}
		}
		catch (...)
		{
			_Image.f_Unlock(Lock);
			throw;
		}
		_Image.f_Unlock(Lock);
		// _Image keeps the format and size created above even when this returns false.
		if (!bRead)
			Call.f_Rethrow();
		return bRead;
	}

	bool CImageIO_Png::f_Write(CImage &_Image, NStream::CBinaryStreamDefault &_Stream)
	{
		// The format is checked before any libpng structure is created, so unsupported images cost
		// nothing.
		CPngWriteHeader Header{_Image.f_GetWidth(), _Image.f_GetHeight(), 0, 0, false};
		if (!fg_PngWriteFormat(_Image.f_GetFormat(), Header))
			return false;

		CImageStreamCall Call;
		Call.m_pStream = &_Stream;
		CPngWriteStructs Structs;
		Structs.m_pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		if (!Structs.m_pPng)
			return false;
		Structs.m_pInfo = png_create_info_struct(Structs.m_pPng);
		if (!Structs.m_pInfo)
			return false;

		CImageLock Lock;
		if (!_Image.f_LockRead(Lock))
			return false;
		bool bWritten = false;
		try
		{
			NContainer::TCVector<png_bytep> Rows;
			Rows.f_SetLen(mint(Header.m_Height));
			for (std::uint32_t y = 0; y < Header.m_Height; ++y)
				Rows[mint(y)] = Lock.m_pData + std::uint64_t(y) * Lock.m_RowPitch;
			// Short-circuits, so a null lock never reaches libpng.
			bWritten = Lock.m_pData && fg_PngWriteGuarded(Structs.m_pPng, Structs.m_pInfo, &Call, &Header, Rows.f_GetArray());
		}
		catch (...)
		{
			_Image.f_Unlock(Lock);
			throw;
		}
		_Image.f_Unlock(Lock);
		if (!bWritten)
			Call.f_Rethrow();
		return bWritten;
	}
}
