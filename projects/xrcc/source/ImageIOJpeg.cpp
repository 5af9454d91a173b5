// JPEG through libjpeg. Its error exit must not return: ours long-jumps back to the setjmp of the phase that called
// the library. The phases hold no C++ objects, and the image is created between them, so nothing that owns
// resources is skipped by the jump.
#include "projects/xrcc/source/ImageIO.h"
#include "projects/xrcc/source/ImageIOStreamCall.h"

#include "dravinkel/core/source/RuntimeClass.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <csetjmp>
#include <cstdio>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

using namespace NDvk;
using namespace NDvk::NGraphics;

namespace NXRCC
{
	namespace
	{
		using NPrivate::CImageStreamCall;

		constexpr mint mc_JpegBufferSize = 1024;

		struct CJpegError
		{
			jpeg_error_mgr m_Manager;
			std::jmp_buf m_Jump;
		};

		[[noreturn]] void fg_JpegErrorExit(j_common_ptr _pInfo)
		{
			std::longjmp(reinterpret_cast<CJpegError *>(_pInfo->err)->m_Jump, 1);
		}

		// Messages are formatted as the library expects and discarded.
		void fg_JpegOutputMessage(j_common_ptr _pInfo)
		{
			char Message[JMSG_LENGTH_MAX];
			_pInfo->err->format_message(_pInfo, Message);
		}

		void fg_JpegInitError(CJpegError &_Error)
		{
			jpeg_std_error(&_Error.m_Manager);
			_Error.m_Manager.error_exit = fg_JpegErrorExit;
			_Error.m_Manager.output_message = fg_JpegOutputMessage;
		}

		// The buffer lives with the manager, so an error exit leaves nothing to free.
		struct CJpegSource
		{
			jpeg_source_mgr m_Manager;
			CImageStreamCall *m_pCall;
			JOCTET m_Buffer[mc_JpegBufferSize];
		};

		void fg_JpegInitSource(j_decompress_ptr _pInfo)
		{
			_pInfo->src->next_input_byte = nullptr;
			_pInfo->src->bytes_in_buffer = 0;
		}

		boolean fg_JpegFillInputBuffer(j_decompress_ptr _pInfo)
		{
			CJpegSource &Source = *reinterpret_cast<CJpegSource *>(_pInfo->src);
			mint Remaining = Source.m_pCall->f_Remaining();
			if (Remaining < 0)
				ERREXIT(_pInfo, JERR_FILE_READ);
			// A stream that ends inside the data fails the operation instead of yielding a made-up image.
			if (Remaining == 0)
				ERREXIT(_pInfo, JERR_INPUT_EOF);
			mint nBytes = Remaining < mc_JpegBufferSize ? Remaining : mc_JpegBufferSize;
			if (!Source.m_pCall->f_Consume(Source.m_Buffer, umint(nBytes)))
				ERREXIT(_pInfo, JERR_FILE_READ);
			Source.m_Manager.next_input_byte = Source.m_Buffer;
			Source.m_Manager.bytes_in_buffer = size_t(nBytes);
			return TRUE;
		}

		void fg_JpegSkipInputData(j_decompress_ptr _pInfo, long _nBytes)
		{
			if (_nBytes <= 0)
				return;
			CJpegSource &Source = *reinterpret_cast<CJpegSource *>(_pInfo->src);
			if (size_t(_nBytes) <= Source.m_Manager.bytes_in_buffer)
			{
				Source.m_Manager.next_input_byte += _nBytes;
				Source.m_Manager.bytes_in_buffer -= size_t(_nBytes);
				return;
			}
			mint Skip = mint(_nBytes) - mint(Source.m_Manager.bytes_in_buffer);
			Source.m_Manager.next_input_byte = nullptr;
			Source.m_Manager.bytes_in_buffer = 0;
			mint Remaining = Source.m_pCall->f_Remaining();
			if (Remaining < 0)
				ERREXIT(_pInfo, JERR_FILE_READ);
			if (Skip > Remaining)
				ERREXIT(_pInfo, JERR_INPUT_EOF);
			if (!Source.m_pCall->f_AddPosition(Skip))
				ERREXIT(_pInfo, JERR_FILE_READ);
		}

		void fg_JpegTermSource(j_decompress_ptr)
		{
		}

		struct CJpegDestination
		{
			jpeg_destination_mgr m_Manager;
			CImageStreamCall *m_pCall;
			JOCTET m_Buffer[mc_JpegBufferSize];
		};

		void fg_JpegInitDestination(j_compress_ptr _pInfo)
		{
			CJpegDestination &Destination = *reinterpret_cast<CJpegDestination *>(_pInfo->dest);
			Destination.m_Manager.next_output_byte = Destination.m_Buffer;
			Destination.m_Manager.free_in_buffer = mc_JpegBufferSize;
		}

		boolean fg_JpegEmptyOutputBuffer(j_compress_ptr _pInfo)
		{
			CJpegDestination &Destination = *reinterpret_cast<CJpegDestination *>(_pInfo->dest);
			if (!Destination.m_pCall->f_Feed(Destination.m_Buffer, mc_JpegBufferSize))
				ERREXIT(_pInfo, JERR_FILE_WRITE);
			Destination.m_Manager.next_output_byte = Destination.m_Buffer;
			Destination.m_Manager.free_in_buffer = mc_JpegBufferSize;
			return TRUE;
		}

		// The tail of the data: losing it would leave a cut-off file reported as written.
		void fg_JpegTermDestination(j_compress_ptr _pInfo)
		{
			CJpegDestination &Destination = *reinterpret_cast<CJpegDestination *>(_pInfo->dest);
			size_t nBytes = mc_JpegBufferSize - Destination.m_Manager.free_in_buffer;
			if (nBytes && !Destination.m_pCall->f_Feed(Destination.m_Buffer, nBytes))
				ERREXIT(_pInfo, JERR_FILE_WRITE);
		}

		// The decompressor with its error and source managers.
		struct CJpegDecompress
		{
			jpeg_decompress_struct m_Info;
			CJpegError m_Error;
			CJpegSource m_Source;
			bool m_bCreated = false;
		};

		// Creates the decompressor and reads the header.
		bool fg_JpegReadHeaderGuarded(CJpegDecompress *_pState, CImageStreamCall *_pCall)
		{
			fg_JpegInitError(_pState->m_Error);
			_pState->m_Info.err = &_pState->m_Error.m_Manager;
			if (setjmp(_pState->m_Error.m_Jump))
				return false;
			jpeg_create_decompress(&_pState->m_Info);
			_pState->m_bCreated = true;
			_pState->m_Source.m_pCall = _pCall;
			_pState->m_Source.m_Manager.init_source = fg_JpegInitSource;
			_pState->m_Source.m_Manager.fill_input_buffer = fg_JpegFillInputBuffer;
			_pState->m_Source.m_Manager.skip_input_data = fg_JpegSkipInputData;
			_pState->m_Source.m_Manager.resync_to_restart = jpeg_resync_to_restart;
			_pState->m_Source.m_Manager.term_source = fg_JpegTermSource;
			_pState->m_Source.m_Manager.next_input_byte = nullptr;
			_pState->m_Source.m_Manager.bytes_in_buffer = 0;
			_pState->m_Info.src = &_pState->m_Source.m_Manager;
			jpeg_read_header(&_pState->m_Info, TRUE);
			return true;
		}

		// Starts decompression into RGB; the library may allocate buffers for the whole image here.
		bool fg_JpegStartGuarded(CJpegDecompress *_pState)
		{
			if (setjmp(_pState->m_Error.m_Jump))
				return false;
			_pState->m_Info.out_color_space = JCS_RGB;
			jpeg_start_decompress(&_pState->m_Info);
			return true;
		}

		// Reads every scanline into the locked rows and finishes.
		bool fg_JpegReadScanlinesGuarded(CJpegDecompress *_pState, CImageLock const *_pLock)
		{
			if (setjmp(_pState->m_Error.m_Jump))
				return false;
			j_decompress_ptr pInfo = &_pState->m_Info;
			while (pInfo->output_scanline < pInfo->output_height)
			{
				JSAMPROW pRow = _pLock->m_pData + std::uint64_t(pInfo->output_scanline) * _pLock->m_RowPitch;
				if (jpeg_read_scanlines(pInfo, &pRow, 1) != 1)
					return false;
			}
			jpeg_finish_decompress(pInfo);
			return true;
		}

		struct CJpegDecompressOwner
		{
			CJpegDecompress m_State{};
			~CJpegDecompressOwner()
			{
				if (m_State.m_bCreated)
					jpeg_destroy_decompress(&m_State.m_Info);
			}
		};

		struct CJpegCompress
		{
			jpeg_compress_struct m_Info;
			CJpegError m_Error;
			CJpegDestination m_Destination;
			bool m_bCreated = false;
		};

		struct CJpegCompressOwner
		{
			CJpegCompress m_State{};
			~CJpegCompressOwner()
			{
				if (m_State.m_bCreated)
					jpeg_destroy_compress(&m_State.m_Info);
			}
		};

		bool fg_JpegWriteGuarded(CJpegCompress *_pState, CImageStreamCall *_pCall, CImageLock const *_pLock, std::uint32_t _Width, std::uint32_t _Height)
		{
			fg_JpegInitError(_pState->m_Error);
			_pState->m_Info.err = &_pState->m_Error.m_Manager;
			if (setjmp(_pState->m_Error.m_Jump))
				return false;
			jpeg_create_compress(&_pState->m_Info);
			_pState->m_bCreated = true;
			_pState->m_Destination.m_pCall = _pCall;
			_pState->m_Destination.m_Manager.init_destination = fg_JpegInitDestination;
			_pState->m_Destination.m_Manager.empty_output_buffer = fg_JpegEmptyOutputBuffer;
			_pState->m_Destination.m_Manager.term_destination = fg_JpegTermDestination;
			j_compress_ptr pInfo = &_pState->m_Info;
			pInfo->dest = &_pState->m_Destination.m_Manager;
			pInfo->image_width = _Width;
			pInfo->image_height = _Height;
			pInfo->input_components = 3;
			pInfo->in_color_space = JCS_RGB;
			jpeg_set_defaults(pInfo);
			jpeg_set_colorspace(pInfo, JCS_RGB);
			jpeg_set_quality(pInfo, 85, TRUE);
			jpeg_start_compress(pInfo, TRUE);
			while (pInfo->next_scanline < pInfo->image_height)
			{
				JSAMPROW pRow = _pLock->m_pData + std::uint64_t(pInfo->next_scanline) * _pLock->m_RowPitch;
				if (jpeg_write_scanlines(pInfo, &pRow, 1) != 1)
					return false;
			}
			jpeg_finish_compress(pInfo);
			return true;
		}

		// Plain formats whose samples the writer turns into 8-bit R, G, B itself: the framework's conversion takes
		// only the four 8-bit colour layouts and would copy the bytes of these unchanged. Offsets are of the first
		// byte of each sample; 16-bit samples are stored most significant byte first. Alpha is dropped.
		struct CSampleLayout
		{
			std::uint64_t m_Format;
			std::uint32_t m_PixelBits;
			std::uint32_t m_SampleBits;
			std::uint32_t m_Red;
			std::uint32_t m_Green;
			std::uint32_t m_Blue;
		};
		constexpr CSampleLayout gc_SampleLayouts[] = {
			{EPixelFormat_Grey1, 1, 1, 0, 0, 0},
			{EPixelFormat_Grey2, 2, 2, 0, 0, 0},
			{EPixelFormat_Grey4, 4, 4, 0, 0, 0},
			{EPixelFormat_Grey8, 8, 8, 0, 0, 0},
			{EPixelFormat_Grey16, 16, 16, 0, 0, 0},
			{EPixelFormat_GreyAlpha8, 16, 8, 0, 0, 0},
			{EPixelFormat_GreyAlpha16, 32, 16, 0, 0, 0},
			{EPixelFormat_R16G16B16, 48, 16, 0, 2, 4},
			{EPixelFormat_B16G16R16, 48, 16, 4, 2, 0},
			{EPixelFormat_R16G16B16A16, 64, 16, 0, 2, 4},
			{EPixelFormat_B16G16R16A16, 64, 16, 4, 2, 0},
		};

		// One sample of the row as 8 bits: sub-byte grey by its bits (first pixel in the high bits), 16 bits rounded.
		std::uint8_t fg_Sample8(std::uint8_t const *_pRow, std::uint32_t _x, CSampleLayout const &_Layout, std::uint32_t _Offset) noexcept
		{
			if (_Layout.m_SampleBits < 8)
			{
				std::uint32_t Bit = _x * _Layout.m_PixelBits;
				std::uint32_t Mask = (1u << _Layout.m_SampleBits) - 1;
				std::uint32_t Value = (_pRow[Bit / 8] >> (8 - _Layout.m_SampleBits - Bit % 8)) & Mask;
				return std::uint8_t(Value * 255 / Mask);
			}
			std::uint8_t const *pSample = _pRow + std::uint64_t(_x) * (_Layout.m_PixelBits / 8) + _Offset;
			if (_Layout.m_SampleBits == 8)
				return pSample[0];
			std::uint32_t Value = std::uint32_t(pSample[0]) << 8 | pSample[1];
			return std::uint8_t((Value * 255 + 32767) / 65535);
		}

		// The first slice and layer of _Source as R, G, B into _Rgb (created with the same sizes); false for a
		// format whose samples are not known here.
		bool fg_ConvertToRgb8(CImage &_Source, CImage &_Rgb)
		{
			std::uint64_t Format = _Source.f_GetFormat();
			if (Format == EPixelFormat_R8G8B8 || Format == EPixelFormat_R8G8B8A8 || Format == EPixelFormat_B8G8R8 || Format == EPixelFormat_B8G8R8A8)
				return _Source.f_Convert(_Rgb);
			CSampleLayout const *pLayout = nullptr;
			for (auto const &Layout : gc_SampleLayouts)
			{
				if (Layout.m_Format == Format)
					pLayout = &Layout;
			}
			if (!pLayout)
				return false;
			CImageLock In;
			if (!_Source.f_LockRead(In))
				return false;
			CImageLock Out;
			if (!_Rgb.f_LockWrite(Out))
			{
				_Source.f_Unlock(In);
				return false;
			}
			if (In.m_pData && Out.m_pData)
			{
				for (std::uint32_t y = 0; y < _Source.f_GetHeight(); ++y)
				{
					std::uint8_t const *pIn = In.m_pData + std::uint64_t(y) * In.m_RowPitch;
					std::uint8_t *pOut = Out.m_pData + std::uint64_t(y) * Out.m_RowPitch;
					for (std::uint32_t x = 0; x < _Source.f_GetWidth(); ++x, pOut += 3)
					{
						pOut[0] = fg_Sample8(pIn, x, *pLayout, pLayout->m_Red);
						pOut[1] = fg_Sample8(pIn, x, *pLayout, pLayout->m_Green);
						pOut[2] = fg_Sample8(pIn, x, *pLayout, pLayout->m_Blue);
					}
				}
			}
			_Rgb.f_Unlock(Out);
			_Source.f_Unlock(In);
			return true;
		}

		struct CJpegRegistration
		{
			std::optional<TRuntimeClassNamed<CImageIO_Jpeg, CImageIO>> m_Class;
			CJpegRegistration()
			{
				if (CFrameworkRuntime::fs_Get())
					m_Class.emplace("NXRCC::CImageIO_Jpeg", "NDvk::NGraphics::CImageIO");
			}
		};
		CJpegRegistration g_JpegRegistration;
	}

	bool CImageIO_Jpeg::f_SupportsFileName(NStr::CStr const &_Path)
	{
		return NStr::fg_StrFindNoCase(_Path.f_GetStr(), ".jpg") >= 0 || NStr::fg_StrFindNoCase(_Path.f_GetStr(), ".jpeg") >= 0;
	}

	bool CImageIO_Jpeg::f_SupportsStream(NStream::CBinaryStreamDefault &_Stream)
	{
		CImageStreamCall Call;
		Call.m_pStream = &_Stream;
		CJpegDecompressOwner Owner;
		if (!fg_JpegReadHeaderGuarded(&Owner.m_State, &Call))
		{
			Call.f_Rethrow();
			return false;
		}
		return Owner.m_State.m_Info.image_width != 0 && Owner.m_State.m_Info.image_height != 0;
	}

	bool CImageIO_Jpeg::f_Read(CImage &_Image, NStream::CBinaryStreamDefault &_Stream)
	{
		CImageStreamCall Call;
		Call.m_pStream = &_Stream;
		CJpegDecompressOwner Owner;
		if (!fg_JpegReadHeaderGuarded(&Owner.m_State, &Call))
		{
			Call.f_Rethrow();
			return false;
		}
		jpeg_decompress_struct &Info = Owner.m_State.m_Info;
		// The output has the header's sizes (no scaling is asked for).
		if (!fg_IsImageSizeAllowed(Info.image_width, Info.image_height))
			return false;
		if (!fg_JpegStartGuarded(&Owner.m_State))
		{
			Call.f_Rethrow();
			return false;
		}
		if (Info.output_components != 3)
			return false;
		if (!_Image.f_Create(EPixelFormat_B8G8R8, {Info.output_width, Info.output_height, 1, 1}, {}))
			return false;
		CImageLock Lock;
		if (!_Image.f_LockWrite(Lock))
			return false;
		bool bRead = Lock.m_pData && fg_JpegReadScanlinesGuarded(&Owner.m_State, &Lock);
		if (bRead)
		{
			// libjpeg gives R, G, B; the image holds B, G, R.
			for (std::uint32_t y = 0; y < Info.output_height; ++y)
			{
				std::uint8_t *pPixel = Lock.m_pData + std::uint64_t(y) * Lock.m_RowPitch;
				for (std::uint32_t x = 0; x < Info.output_width; ++x, pPixel += 3)
				{
					std::uint8_t Red = pPixel[0];
					pPixel[0] = pPixel[2];
					pPixel[2] = Red;
				}
			}
		}
		_Image.f_Unlock(Lock);
		if (!bRead)
			Call.f_Rethrow();
		return bRead;
	}

	bool CImageIO_Jpeg::f_Write(CImage &_Image, NStream::CBinaryStreamDefault &_Stream)
	{
		CMemoryImage Rgb;
		if (!Rgb.f_Create(EPixelFormat_R8G8B8, {_Image.f_GetWidth(), _Image.f_GetHeight(), _Image.f_GetDepth(), _Image.f_GetLayers()}, {}))
			return false;
		// Anything that does not convert would be written as undefined pixels.
		if (!fg_ConvertToRgb8(_Image, Rgb))
			return false;

		CImageStreamCall Call;
		Call.m_pStream = &_Stream;
		CJpegCompressOwner Owner;
		CImageLock Lock;
		if (!Rgb.f_LockRead(Lock))
			return false;
		bool bWritten = Lock.m_pData && fg_JpegWriteGuarded(&Owner.m_State, &Call, &Lock, Rgb.f_GetWidth(), Rgb.f_GetHeight());
		Rgb.f_Unlock(Lock);
		if (!bWritten)
			Call.f_Rethrow();
		return bWritten;
	}
}
