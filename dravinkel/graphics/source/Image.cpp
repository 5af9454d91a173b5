/*
 * Creates in-memory images and converts pixels between them. f_Create derives row, slice and image
 * pitches from the format and sizes, rounding each up to 16 bytes, and sizes the data to match. It
 * refuses any pitch beyond 32 bits. f_Convert takes one of three paths. The four 8-bit colour
 * layouts are converted pixel by pixel through a table of specialised row functions. Formats
 * outside class 0 fall to a step that always returns false. The same format or two plain formats
 * are copied row by row. Every pixel access first locks both images through CLockPair, which
 * releases them in reverse order.
 */
#include "dravinkel/graphics/source/Image.h"
#include "dravinkel/core/source/Exception.h"

#include <cstring>

namespace NDvk::NGraphics
{
	namespace
	{
		// _Multiple must be nonzero. For example, (30, 16) gives 45 / 16 * 16 = 32.
		constexpr std::uint64_t fg_RoundUp(std::uint64_t _Value, std::uint64_t _Multiple) noexcept
		{
			return (_Value + _Multiple - 1) / _Multiple * _Multiple;
		}

		// Byte offsets of red, green, blue and alpha (-1: none) and bytes per pixel of the four 8-bit colour layouts.
		struct CColourLayout
		{
			int m_Red;
			int m_Green;
			int m_Blue;
			int m_Alpha;
			int m_Bytes;
		};

		// The order must match the indices returned by fg_ColourLayoutIndex and the pair numbering
		// of gc_ConvertColourRows.
		constexpr CColourLayout gc_ColourLayouts[] = {
			{0, 1, 2, -1, 3}, // R8G8B8
			{0, 1, 2, 3, 4},  // R8G8B8A8
			{2, 1, 0, -1, 3}, // B8G8R8
			{2, 1, 0, 3, 4},  // B8G8R8A8
		};

		// -1 for any format that is not one of the four layouts; f_Convert then skips the layout
		// path.
		int fg_ColourLayoutIndex(std::uint64_t _Format) noexcept
		{
			switch (_Format)
			{
			case EPixelFormat_R8G8B8: return 0;
			case EPixelFormat_R8G8B8A8: return 1;
			case EPixelFormat_B8G8R8: return 2;
			case EPixelFormat_B8G8R8A8: return 3;
			default: return -1;
			}
		}

		// One row of one layout pair; the offsets are constants so that the compiler can schedule the row freely.
		template <int t_iSource, int t_iDestination>
		void fg_ConvertColourRow(std::uint8_t const *_pIn, std::uint8_t *_pOut, std::uint32_t _Width) noexcept
		{
			constexpr CColourLayout c_In = gc_ColourLayouts[t_iSource];
			constexpr CColourLayout c_Out = gc_ColourLayouts[t_iDestination];
			for (std::uint32_t x = 0; x < _Width; ++x, _pIn += c_In.m_Bytes, _pOut += c_Out.m_Bytes)
			{
				std::uint8_t Red = _pIn[c_In.m_Red];
				std::uint8_t Green = _pIn[c_In.m_Green];
				std::uint8_t Blue = _pIn[c_In.m_Blue];
				_pOut[c_Out.m_Red] = Red;
				_pOut[c_Out.m_Green] = Green;
				_pOut[c_Out.m_Blue] = Blue;
				// A destination without alpha drops the source alpha.
				if constexpr (c_Out.m_Alpha >= 0)
				{
					if constexpr (c_In.m_Alpha >= 0)
						_pOut[c_Out.m_Alpha] = _pIn[c_In.m_Alpha];
					else
						_pOut[c_Out.m_Alpha] = 255;
				}
			}
		}

		using FConvertColourRow = void (*)(std::uint8_t const *, std::uint8_t *, std::uint32_t) noexcept;

		// Pair p converts from layout p / 4 to layout p % 4. For example, 6 converts from R8G8B8A8
		// (1) to B8G8R8 (2), matching the lookup iSource * 4 + iDestination.
		template <int... t_Pairs>
		constexpr FConvertColourRow gc_ConvertColourRows[] = {&fg_ConvertColourRow<t_Pairs / 4, t_Pairs % 4>...};

		constexpr auto const &gc_ConvertColourRowTable = gc_ConvertColourRows<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

		// Rows of one slice as stored: block formats keep one row per four pixel rows.
		std::uint32_t fg_StoredRows(std::uint64_t _Format, std::uint32_t _Height) noexcept
		{
			// Block formats store one row per four pixel rows, rounding up: a height of 9 gives 3
			// stored rows.
			if (fg_PixelFormatBlockBytes(_Format))
				return std::uint32_t((std::uint64_t(_Height) + 3) / 4);
			return _Height;
		}

		// Both images locked for the length of a conversion; released in reverse order.
		class CLockPair
		{
		public:
			CLockPair(CImage &_Source, CImage &_Destination) : mp_Source(_Source), mp_Destination(_Destination)
			{
				// The destination is locked only after the source succeeds, so a failed source
				// lock leaves both flags false and nothing to unlock.
				if (!mp_Source.f_LockRead(m_Source))
					return;
				mp_bSource = true;
				if (!mp_Destination.f_LockWrite(m_Destination))
					return;
				mp_bDestination = true;
			}
			~CLockPair()
			{
				if (mp_bDestination)
					mp_Destination.f_Unlock(m_Destination);
				if (mp_bSource)
					mp_Source.f_Unlock(m_Source);
			}
			// True only when both locks succeeded, because the destination flag is set last.
			bool f_IsLocked() const noexcept { return mp_bDestination; }

			CImageLock m_Source;
			CImageLock m_Destination;

		private:
			CImage &mp_Source;
			CImage &mp_Destination;
			bool mp_bSource = false;
			bool mp_bDestination = false;
		};
	}

	CImage::~CImage() = default;

	// Reading and writing share fp_Lock; the base class makes no distinction between them.
	bool CImage::f_LockRead(CImageLock &o_Lock)
	{
		return fp_Lock(o_Lock);
	}

	bool CImage::f_LockWrite(CImageLock &o_Lock)
	{
		return fp_Lock(o_Lock);
	}

	void CImage::f_Unlock(CImageLock &_Lock)
	{
	}

	bool CImage::f_Create(std::uint64_t _Format, CImageSizes const &_Sizes, CImagePitches const &_Pitches)
	{
		// Format and sizes are stored even when the function then fails.
		m_Format = _Format;
		m_Width = _Sizes.m_Width;
		m_Height = _Sizes.m_Height;
		m_Depth = _Sizes.m_Depth;
		m_Layers = _Sizes.m_Layers;

		std::uint32_t Class = fg_PixelFormatClass(_Format);
		if (Class == mc_PixelFormatClass_Unsupported)
		{
			// An unsupported class leaves zero pitches and empty data.
			m_RowPitch = m_SlicePitch = m_ImagePitch = 0;
			m_Data.f_SetLen(0);
			return false;
		}

		// Pitches beyond 32 bits would wrap and leave a buffer smaller than the pixels it is addressed as; each is
		// checked before the next is computed from it, so that no product overflows.
		auto fFail = [&]
		{
			m_RowPitch = m_SlicePitch = m_ImagePitch = 0;
			m_Data.f_SetLen(0);
			return false;
		};
		std::uint64_t Row = _Pitches.m_Row;
		std::uint64_t Slice = _Pitches.m_Slice;
		std::uint64_t Image = _Pitches.m_Image;
		// Classes below mc_PixelFormatClass_GivenPitches get their pitches computed. Higher
		// classes keep the given ones unchanged, including zeros, so a zero image pitch there
		// leaves no data.
		if (Class < mc_PixelFormatClass_GivenPitches)
		{
			std::uint64_t Width = m_Width;
			std::uint64_t Height = m_Height;
			std::uint32_t BlockBytes = fg_PixelFormatBlockBytes(_Format);
			if (!Row)
			{
				if (BlockBytes)
					Row = fg_RoundUp(Width, 4) / 4 * BlockBytes;
				else
					Row = (Width * fg_PixelFormatBits(_Format) + 7) / 8;
				Row = fg_RoundUp(Row, 16);
			}
			if (Row > UINT32_MAX)
				return fFail();
			if (!Slice)
				Slice = fg_RoundUp(BlockBytes ? Row * (fg_RoundUp(Height, 4) / 4) : Row * Height, 16);
			if (Slice > UINT32_MAX)
				return fFail();
			if (!Image)
				Image = fg_RoundUp(Slice * m_Depth, 16);
			if (Image > UINT32_MAX)
				return fFail();
		}
		// Each factor is at most 32 bits wide, so the product cannot overflow 64 bits.
		std::uint64_t Total = Image * m_Layers;
		if (Total > std::uint64_t(INT64_MAX))
			return fFail();

		m_RowPitch = std::uint32_t(Row);
		m_SlicePitch = std::uint32_t(Slice);
		m_ImagePitch = std::uint32_t(Image);
		// For example, given image pitch 30 with 2 layers gives 60 bytes of data.
		m_Data.f_SetLen(mint(Total));
		return true;
	}

	bool CImage::f_Convert(CImage &_Destination)
	{
		CImage &Destination = _Destination;
		// Sizes are compared before any lock is taken, so a mismatch leaves the destination
		// unchanged.
		if (m_Width != Destination.m_Width || m_Height != Destination.m_Height || m_Depth != Destination.m_Depth
			|| m_Layers != Destination.m_Layers)
			return false;

		bool bSameFormat = m_Format == Destination.m_Format;
		int iSourceLayout = fg_ColourLayoutIndex(m_Format);
		int iDestinationLayout = fg_ColourLayoutIndex(Destination.m_Format);
		// Same-format layout pairs skip this path and are copied row by row below.
		if (!bSameFormat && iSourceLayout >= 0 && iDestinationLayout >= 0)
		{
			FConvertColourRow fConvertRow = gc_ConvertColourRowTable[iSourceLayout * 4 + iDestinationLayout];
			CLockPair Locks(*this, Destination);
			if (!Locks.f_IsLocked())
				return false;
			for (std::uint32_t Layer = 0; Layer < m_Layers; ++Layer)
			{
				for (std::uint32_t Slice = 0; Slice < m_Depth; ++Slice)
				{
					// Slices and layers are addressed with each image's own pitches, because the
					// two layouts can differ in bytes per pixel and in padding.
					std::uint8_t const *pSourceSlice =
						Locks.m_Source.m_pData + std::uint64_t(Layer) * Locks.m_Source.m_ImagePitch + std::uint64_t(Slice) * Locks.m_Source.m_SlicePitch;
					std::uint8_t *pDestinationSlice = Locks.m_Destination.m_pData + std::uint64_t(Layer) * Locks.m_Destination.m_ImagePitch
						+ std::uint64_t(Slice) * Locks.m_Destination.m_SlicePitch;
					for (std::uint32_t y = 0; y < m_Height; ++y)
					{
						fConvertRow(pSourceSlice + std::uint64_t(y) * Locks.m_Source.m_RowPitch,
							pDestinationSlice + std::uint64_t(y) * Locks.m_Destination.m_RowPitch, m_Width);
					}
				}
			}
			return true;
		}

		// Reached when the formats differ and either one is outside class 0. The branch returns
		// false in every case, and any exception from fs_ConvertImage passes through.
		if (!bSameFormat
			&& (fg_PixelFormatClass(m_Format) != mc_PixelFormatClass_Plain
				|| fg_PixelFormatClass(Destination.m_Format) != mc_PixelFormatClass_Plain))
		{
			// Conversions through the four-channel intermediate are not available: the intermediate is made and
			// probed, the destination stays as it was.
			CMemoryImage Intermediate;
			// The intermediate is skipped when the destination itself has the intermediate format.
			// In that case the destination is handed to fs_ConvertImage directly.
			if (Destination.m_Format != EPixelFormat_Intermediate128)
				Intermediate.f_Create(EPixelFormat_Intermediate128, {Destination.m_Width, Destination.m_Height, Destination.m_Depth, Destination.m_Layers}, {});
			if (m_Format == EPixelFormat_R32G32B32A32)
				fs_ConvertImage(*this, Destination.m_Format == EPixelFormat_Intermediate128 ? Destination : Intermediate);
			return false;
		}

		// The same format, or two plain formats: rows are copied as they are.
		CLockPair Locks(*this, Destination);
		if (!Locks.f_IsLocked())
			return false;
		// Copies the shorter of the two row pitches. For example, a Grey8 row of 16 bytes copied
		// into a 32-byte R8G8B8 row leaves the last 16 destination bytes as they were.
		std::uint32_t RowBytes = Locks.m_Source.m_RowPitch < Locks.m_Destination.m_RowPitch ? Locks.m_Source.m_RowPitch : Locks.m_Destination.m_RowPitch;
		std::uint32_t Rows = fg_StoredRows(m_Format, m_Height);
		// The fewer stored rows of the two formats limits the copy.
		std::uint32_t DestinationRows = fg_StoredRows(Destination.m_Format, m_Height);
		if (DestinationRows < Rows)
			Rows = DestinationRows;
		// Pitches given by the caller (classes 9 and above) may not describe the data: copy only what lies in both.
		std::uint64_t SourceSize = std::uint64_t(m_Layers) * Locks.m_Source.m_ImagePitch;
		std::uint64_t DestinationSize = std::uint64_t(m_Layers) * Locks.m_Destination.m_ImagePitch;
		// No bytes to copy, or no data on either side, counts as success.
		if (!RowBytes || !Locks.m_Source.m_pData || !Locks.m_Destination.m_pData)
			return true;
		for (std::uint32_t Layer = 0; Layer < m_Layers; ++Layer)
		{
			for (std::uint32_t Slice = 0; Slice < m_Depth; ++Slice)
			{
				for (std::uint32_t y = 0; y < Rows; ++y)
				{
					std::uint64_t In = std::uint64_t(Layer) * Locks.m_Source.m_ImagePitch + std::uint64_t(Slice) * Locks.m_Source.m_SlicePitch
						+ std::uint64_t(y) * Locks.m_Source.m_RowPitch;
					std::uint64_t Out = std::uint64_t(Layer) * Locks.m_Destination.m_ImagePitch
						+ std::uint64_t(Slice) * Locks.m_Destination.m_SlicePitch + std::uint64_t(y) * Locks.m_Destination.m_RowPitch;
					// Rows reaching past layer count × image pitch on either side are skipped
					// rather than clipped.
					if (In + RowBytes > SourceSize || Out + RowBytes > DestinationSize)
						continue;
					std::memcpy(Locks.m_Destination.m_pData + Out, Locks.m_Source.m_pData + In, RowBytes);
				}
			}
		}
		return true;
	}

	void CImage::fs_ConvertImage(CImage &_Source, CImage &_Destination)
	{
		static constexpr char const *c_pFunction = "NDvk::NGraphics::CImage::fs_ConvertImage";
		CImageLock SourceLock;
		// The source is locked before the destination. If the destination lock fails, the source
		// is unlocked before the throw, so no lock is left held.
		if (!_Source.f_LockRead(SourceLock))
			DvkThrowFunction(NException::CException, c_pFunction, "Failed to lock source image");
		CImageLock DestinationLock;
		if (!_Destination.f_LockWrite(DestinationLock))
		{
			_Source.f_Unlock(SourceLock);
			DvkThrowFunction(NException::CException, c_pFunction, "Failed to lock destinatio image");
		}
		// Unlocked in reverse order, as CLockPair does.
		_Destination.f_Unlock(DestinationLock);
		_Source.f_Unlock(SourceLock);
	}

	CMemoryImage::~CMemoryImage() = default;

	bool CMemoryImage::fp_Lock(CImageLock &o_Lock)
	{
		// Empty data gives a null pointer rather than the array of an empty vector.
		o_Lock.m_pData = m_Data.f_GetLen() ? m_Data.f_GetArray() : nullptr;
		o_Lock.m_RowPitch = m_RowPitch;
		o_Lock.m_SlicePitch = m_SlicePitch;
		o_Lock.m_ImagePitch = m_ImagePitch;
		o_Lock.m_Reserved = 0;
		return true;
	}

	// Nothing to release: the lock only pointed into m_Data.
	void CMemoryImage::f_Unlock(CImageLock &_Lock)
	{
	}
}
