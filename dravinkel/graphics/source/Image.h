#pragma once
// The framework's image: pixels of one pixel format addressed by width, height, depth and layer count, with row,
// slice and image pitches. Code reaches the pixels only through a lock, so that other image kinds can keep theirs
// elsewhere.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/graphics/source/PixelFormat.h"

#include <cstdint>

namespace NDvk::NGraphics
{
	struct CImageSizes
	{
		std::uint32_t m_Width = 0;
		std::uint32_t m_Height = 0;
		std::uint32_t m_Depth = 1;
		std::uint32_t m_Layers = 1;
	};

	// Bytes between consecutive rows, slices and layers; 0 asks f_Create to compute it.
	struct CImagePitches
	{
		std::uint32_t m_Row = 0;
		std::uint32_t m_Slice = 0;
		std::uint32_t m_Image = 0;
	};

	struct CImageLock
	{
		std::uint8_t *m_pData = nullptr;
		std::uint32_t m_RowPitch = 0;
		std::uint32_t m_SlicePitch = 0;
		std::uint32_t m_ImagePitch = 0;
		std::uint32_t m_Reserved = 0;
	};

	class CImage
	{
	public:
		CImage() = default;
		CImage(CImage const &) = delete;
		CImage &operator=(CImage const &) = delete;
		virtual ~CImage();

		// Fill _Lock with the pixels for reading or writing; false when they cannot be reached.
		virtual bool f_LockRead(CImageLock &o_Lock);
		virtual bool f_LockWrite(CImageLock &o_Lock);
		// Ends a lock of f_LockRead or f_LockWrite.
		virtual void f_Unlock(CImageLock &_Lock);

		// Sets format and sizes and sizes the data (layer count x image pitch bytes). Pitches given as 0 are computed
		// (rounded up to 16 bytes) except for classes 9 and above, which keep them as given. False for an unsupported
		// format class or sizes whose pitches do not fit 32 bits; the image then holds no data.
		bool f_Create(std::uint64_t _Format, CImageSizes const &_Sizes, CImagePitches const &_Pitches);

		// Converts these pixels into _Destination, which must have the same sizes. The same format is copied row by
		// row; the four 8-bit colour layouts are converted pixel by pixel (a missing alpha becomes 255); other plain
		// formats are copied row by row unchanged. False for differing sizes, a failed lock or a format outside
		// class 0; _Destination is then unchanged.
		bool f_Convert(CImage &_Destination);

		// Locks _Source for reading and _Destination for writing and releases both; raises CException "Failed to lock
		// source image" or "Failed to lock destinatio image". The pixels are not changed.
		static void fs_ConvertImage(CImage &_Source, CImage &_Destination);

		std::uint64_t f_GetFormat() const noexcept { return m_Format; }
		std::uint32_t f_GetWidth() const noexcept { return m_Width; }
		std::uint32_t f_GetHeight() const noexcept { return m_Height; }
		std::uint32_t f_GetDepth() const noexcept { return m_Depth; }
		std::uint32_t f_GetLayers() const noexcept { return m_Layers; }
		std::uint32_t f_GetRowPitch() const noexcept { return m_RowPitch; }
		std::uint32_t f_GetSlicePitch() const noexcept { return m_SlicePitch; }
		std::uint32_t f_GetImagePitch() const noexcept { return m_ImagePitch; }
		mint f_GetDataSize() const noexcept { return m_Data.f_GetLen(); }

	protected:
		// The lock itself, for both directions.
		virtual bool fp_Lock(CImageLock &o_Lock) = 0;

		std::uint64_t m_Format = 0;
		std::uint32_t m_Width = 0;
		std::uint32_t m_Height = 0;
		std::uint32_t m_Depth = 0;
		std::uint32_t m_Layers = 0;
		std::uint32_t m_RowPitch = 0;
		std::uint32_t m_SlicePitch = 0;
		std::uint32_t m_ImagePitch = 0;
		NContainer::TCVector<std::uint8_t> m_Data;
	};

	// An image whose pixels live in its own data; locking always succeeds.
	class CMemoryImage : public CImage
	{
	public:
		CMemoryImage() = default;
		~CMemoryImage() override;
		void f_Unlock(CImageLock &_Lock) override;

	protected:
		bool fp_Lock(CImageLock &o_Lock) override;
	};
}
