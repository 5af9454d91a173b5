#pragma once
// PNG and JPEG readers and writers of framework images, registered as run-time classes
// "NXRCC::CImageIO_Png" and "NXRCC::CImageIO_Jpeg" derived from "NDvk::NGraphics::CImageIO".
#include "dravinkel/graphics/source/ImageIO.h"

#include <cstdint>

namespace NXRCC
{
	// The largest image, in pixels (width times height), that the readers create: a larger one is refused (f_Read
	// answers false) from its header, before any of its pixels is allocated. A header costs a few bytes; the pixels
	// it announces can be gigabytes. Any thread.
	inline constexpr std::uint64_t mc_DefaultMaxImagePixels = std::uint64_t(1) << 27;
	void fg_SetMaxImagePixels(std::uint64_t _MaxPixels);
	std::uint64_t fg_GetMaxImagePixels();
	bool fg_IsImageSizeAllowed(std::uint32_t _Width, std::uint32_t _Height);

	// Grey 1-16 bits, grey with alpha 8/16 bits, RGB and RGBA 8/16 bits (read in blue-green-red order; written from
	// either order). Palette images are refused. Writes use zlib level 1.
	class CImageIO_Png : public NDvk::NGraphics::CImageIO
	{
	public:
		// The path contains ".png", case ignored.
		bool f_SupportsFileName(NDvk::NStr::CStr const &_Path) override;
		// Consumes the 8-byte signature and answers whether it is PNG's; false when fewer bytes remain or the stream
		// fails as a file.
		bool f_SupportsStream(NDvk::NStream::CBinaryStreamDefault &_Stream) override;
		bool f_Read(NDvk::NGraphics::CImage &_Image, NDvk::NStream::CBinaryStreamDefault &_Stream) override;
		bool f_Write(NDvk::NGraphics::CImage &_Image, NDvk::NStream::CBinaryStreamDefault &_Stream) override;
	};

	// Reads any JPEG as EPixelFormat_B8G8R8; writes RGB components with an Adobe marker at quality 85 from the 8-bit
	// and 16-bit colour formats and the grey ones, with or without alpha (alpha is dropped; 16-bit samples are
	// rounded to 8 bits). Other formats are refused.
	class CImageIO_Jpeg : public NDvk::NGraphics::CImageIO
	{
	public:
		// The path contains ".jpg" or ".jpeg", case ignored.
		bool f_SupportsFileName(NDvk::NStr::CStr const &_Path) override;
		// Reads the header: true when it was read and gives a non-zero width and height.
		bool f_SupportsStream(NDvk::NStream::CBinaryStreamDefault &_Stream) override;
		// A stream that ends inside the data fails the read.
		bool f_Read(NDvk::NGraphics::CImage &_Image, NDvk::NStream::CBinaryStreamDefault &_Stream) override;
		// False for a format it does not take, or when the stream fails.
		bool f_Write(NDvk::NGraphics::CImage &_Image, NDvk::NStream::CBinaryStreamDefault &_Stream) override;
	};
}
