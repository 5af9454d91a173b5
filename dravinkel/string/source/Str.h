#pragma once
// The framework's string: one pointer to a shared, reference-counted heap block, null for the empty string.
// Copies share the block; every change first makes the block private (copy-on-write). One template serves UTF-8
// (char), UTF-16 (wchar_t) and code points (char32_t), each on the tracked and on the non-tracked heap.
//
// Block layout: {reference count, capacity word, length} as three 64-bit words, then the characters. The capacity
// counts the terminator's slot and is always derived from the usable size the heap hands back; the top two bits of
// the capacity word are reserved flags, carried over by every rewrite. A length of mc_UnmeasuredLength means the text
// was written through a raw buffer and is measured (and stored) on the next read.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/CopyUnits.h"
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/string/source/FormatNumberParse.h"

#include <atomic>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace NDvk::NStr
{
	// Heap of the tracked strings.
	class CStrImp_Dynamic_ParamsDeflauts
	{
	public:
		static constexpr bool mc_bTracked = true;
		static void *fs_Alloc(umint &o_Size) { return NMem::fg_Alloc(o_Size); }
		static void *fs_Realloc(void *_pBlock, umint &o_Size) { return NMem::fg_Realloc(_pBlock, o_Size); }
		static void *fs_ReallocDiscard(void *_pBlock, umint &o_Size) { return NMem::fg_ReallocDiscard(_pBlock, o_Size); }
		static void fs_Free(void *_pBlock) { NMem::fg_Free(_pBlock); }
	};

	// Heap of the non-tracked strings: only the non-tracked entry points with a source location are used, so these
	// strings never touch the tracked family.
	class CStrImp_Dynamic_ParamsNonTracked
	{
	public:
		static constexpr bool mc_bTracked = false;
		static void *fs_Alloc(umint &o_Size) { return NMem::fg_AllocNonTrackedDebug(o_Size, __FILE__, __LINE__); }
		static void *fs_Realloc(void *_pBlock, umint &o_Size) { return NMem::fg_ReallocNonTrackedDebug(_pBlock, o_Size, __FILE__, __LINE__); }
		static void *fs_ReallocDiscard(void *_pBlock, umint &o_Size)
		{
			return NMem::fg_ReallocDiscardNonTrackedDebug(_pBlock, o_Size, __FILE__, __LINE__);
		}
		static void fs_Free(void *_pBlock) { NMem::fg_FreeNonTracked(_pBlock); }
	};

	// Traits: character type, encoding (2: UTF-8 in char or UTF-16 in wchar_t; 1: code points in char32_t; 0: bytes
	// in the system code page) and heap parameters.
	template <typename t_CChar, int t_Encoding, typename t_CParams>
	class TCStrTraits
	{
	public:
		using CChar = t_CChar;
		using CParams = t_CParams;
		using CImpTraits = TCStrTraits;
		static constexpr int mc_Encoding = t_Encoding;
	};

	class CStrTraits_CStr : public TCStrTraits<char, 2, CStrImp_Dynamic_ParamsDeflauts>
	{
	};
	class CStrTraits_CStrNonTracked : public TCStrTraits<char, 2, CStrImp_Dynamic_ParamsNonTracked>
	{
	};
	class CStrTraits_WStr : public TCStrTraits<wchar_t, 2, CStrImp_Dynamic_ParamsDeflauts>
	{
	};
	class CStrTraits_WStrNonTracked : public TCStrTraits<wchar_t, 2, CStrImp_Dynamic_ParamsNonTracked>
	{
	};
	class CStrTraits_CStr32 : public TCStrTraits<char32_t, 1, CStrImp_Dynamic_ParamsDeflauts>
	{
	};
	class CStrTraits_CStr32NonTracked : public TCStrTraits<char32_t, 1, CStrImp_Dynamic_ParamsNonTracked>
	{
	};

	namespace NPrivate
	{
		// Raises CException "String size would exceed maximum size that can be held in a mint" with the string
		// container's source location and the given function text.
		[[noreturn]] void fg_ThrowLengthException(char const *_pFunction);
	}

	// Header of a string block; the characters follow it.
	struct CStrBlockHeader
	{
		std::atomic<mint> m_RefCount;
		umint m_CapacityWord;
		// Atomic so that readers of a shared block that measure an unmeasured length may store it without a race.
		std::atomic<mint> m_Length;
	};
	static_assert(sizeof(CStrBlockHeader) == 24);

	// The heap block of a string and its life cycle, growth and shrinking.
	template <typename t_CTraits>
	class TCStrImp_Dynamic
	{
	public:
		using CChar = typename t_CTraits::CChar;
		using CParams = typename t_CTraits::CParams;

		static constexpr mint mc_CharSize = sizeof(CChar);
		static constexpr mint mc_HeaderSize = sizeof(CStrBlockHeader);
		static constexpr mint mc_UnmeasuredLength = 0x3FFFFFFFFFFFFFFF;
		static constexpr umint mc_CapacityMask = 0x3FFFFFFFFFFFFFFF;
		static constexpr umint mc_FlagsMask = ~mc_CapacityMask;
		// Greatest capacity in characters, terminator included.
		static constexpr mint mc_MaxCapacity = sizeof(CChar) == 4 ? mint(0x3FFFFFFFFFFFFFF8) : mint(0x3FFFFFFFFFFFFFFE);
		// Whether f_Reserve takes a discard argument.
		static constexpr bool mc_bReserveDiscard = sizeof(CChar) == 1
			|| (sizeof(CChar) == 2 && std::is_same_v<CParams, CStrImp_Dynamic_ParamsDeflauts>);

		inline static constexpr CChar mc_EmptyText[1] = {0};

		TCStrImp_Dynamic() = default;
		TCStrImp_Dynamic(TCStrImp_Dynamic const &_Other) : m_pBlock(_Other.m_pBlock)
		{
			if (m_pBlock)
				m_pBlock->m_RefCount.fetch_add(1, std::memory_order_relaxed);
		}
		TCStrImp_Dynamic(TCStrImp_Dynamic &&_Other) noexcept : m_pBlock(_Other.m_pBlock)
		{
			_Other.m_pBlock = nullptr;
		}
		~TCStrImp_Dynamic()
		{
			fs_Release(m_pBlock);
			m_pBlock = nullptr;
		}
		TCStrImp_Dynamic &operator=(TCStrImp_Dynamic const &_Other)
		{
			CStrBlockHeader *pOther = _Other.m_pBlock;
			if (pOther)
				pOther->m_RefCount.fetch_add(1, std::memory_order_relaxed);
			fs_Release(m_pBlock);
			m_pBlock = pOther;
			return *this;
		}
		TCStrImp_Dynamic &operator=(TCStrImp_Dynamic &&_Other) noexcept
		{
			if (this != &_Other)
			{
				fs_Release(m_pBlock);
				m_pBlock = _Other.m_pBlock;
				_Other.m_pBlock = nullptr;
			}
			return *this;
		}

		// Releases the block: the string becomes empty (null).
		void f_Clear()
		{
			fs_Release(m_pBlock);
			m_pBlock = nullptr;
		}

		// Number of characters before the terminator; measures and stores an unmeasured length.
		mint f_GetLen() const
		{
			if (!m_pBlock)
				return 0;
			mint Length = m_pBlock->m_Length.load(std::memory_order_relaxed);
			if (Length != mc_UnmeasuredLength) [[likely]]
				return Length;
			return fp_MeasureLength();
		}

		// The characters, zero-terminated; a static empty text for the empty string.
		CChar const *f_GetStr() const { return m_pBlock ? fsp_Chars(m_pBlock) : mc_EmptyText; }

		bool f_IsEmpty() const { return !m_pBlock || fsp_Chars(m_pBlock)[0] == 0; }

		// Capacity in characters, terminator included (0 for the empty string).
		mint f_GetCapacity() const { return m_pBlock ? mint(m_pBlock->m_CapacityWord & mc_CapacityMask) : 0; }

		// Number of strings sharing the block (0 for the empty string); for diagnostics.
		mint f_GetRefCount() const { return m_pBlock ? m_pBlock->m_RefCount.load(std::memory_order_relaxed) : 0; }

		// Makes the block private with room for at least _Count characters including the terminator; returns the
		// capacity. With _bDiscard the caller rewrites the whole text, so the old characters need not be kept.
		// A capacity above mc_MaxCapacity raises CException "String size would exceed maximum size that can be held in a
		// mint" before anything changes.
		mint f_Reserve(mint _Count, bool _bDiscard)
			requires mc_bReserveDiscard
		{
			if (fp_IsPrivateWithRoom(_Count)) [[likely]]
				return f_GetCapacity();
			return fp_Reserve(_Count, _bDiscard);
		}
		mint f_Reserve(mint _Count)
		{
			if (fp_IsPrivateWithRoom(_Count)) [[likely]]
				return f_GetCapacity();
			return fp_Reserve(_Count, false);
		}

		// A private buffer with room for max(_Count, length) characters plus the terminator; the old text stays in
		// it. The caller writes at most _Count characters and a terminator; the next f_GetLen measures them.
		CChar *f_GetWriteBuffer(mint _Count)
			requires(sizeof(CChar) <= 2)
		{
			mint Length = f_GetLen();
			mint Need = (_Count > Length ? _Count : Length) + 1;
			if (!fp_IsPrivateWithRoom(Need))
				fp_Reserve(Need, false);
			m_pBlock->m_Length.store(mc_UnmeasuredLength, std::memory_order_relaxed);
			return fsp_Chars(m_pBlock);
		}

		// Block size in bytes for a capacity of _Count characters: the smallest power of two of at least
		// 24 + _Count characters, at least 64. The heap's size rounding keeps powers of two of 64 and more as they
		// are (their sizes are its class sizes, and multiples of its larger grains), so it is not asked.
		static umint fs_GetAllocSize(mint _Count)
		{
			if (_Count > mc_MaxCapacity)
				fs_ThrowLengthException();
			umint Bytes = umint(mc_HeaderSize) + umint(_Count) * umint(mc_CharSize);
			if (Bytes > (umint(1) << 63))
				return ~umint(0); // no heap can supply it: the allocation fails
			return Bytes <= 64 ? umint(64) : std::bit_ceil(Bytes);
		}

		// Raises the length error.
		[[noreturn]] static void fs_ThrowLengthException()
		{
			NPrivate::fg_ThrowLengthException(fg_GetMemberFunctionName<TCStrImp_Dynamic, "fs_ThrowLengthException">());
		}

		// Gives the block exactly _Bytes bytes keeping its first _Count characters; _Count == 1 (only the terminator)
		// leaves the string empty.
		void fp_SetCapacity(mint _Count, umint _Bytes)
		{
			if (_Count == 1)
			{
				f_Clear();
				return;
			}
			if (m_pBlock->m_RefCount.load(std::memory_order_acquire) == 1)
			{
				auto *pBlock = static_cast<CStrBlockHeader *>(CParams::fs_Realloc(m_pBlock, _Bytes));
				m_pBlock = pBlock;
				pBlock->m_CapacityWord = (pBlock->m_CapacityWord & mc_FlagsMask) | fsp_CapacityFromSize(_Bytes);
				return;
			}
			CStrBlockHeader *pNew = fsp_NewBlock(_Bytes, m_pBlock->m_CapacityWord & mc_FlagsMask);
			mint Copy = _Count < f_GetCapacity() ? _Count : f_GetCapacity();
			mint NewCapacity = fsp_Capacity(pNew);
			if (Copy > NewCapacity)
				Copy = NewCapacity;
			std::memcpy(fsp_Chars(pNew), fsp_Chars(m_pBlock), umint(Copy) * mc_CharSize);
			fsp_Chars(pNew)[Copy < NewCapacity ? Copy : NewCapacity - 1] = 0;
			fs_Release(m_pBlock);
			m_pBlock = pNew;
		}

		// Copies a zero-terminated text of the own character type into the string at o_Position, growing the block in
		// doubling chunks; the text is read once and never measured in advance. o_Position is advanced past the copied
		// characters. The caller ends the write with fp_FinishWrite.
		void fp_CopyText(mint &o_Position, CChar const *_pText)
		{
			if (!_pText || !*_pText)
				return;
			// A text inside this string's own block must outlive the reallocations below.
			TCStrImp_Dynamic KeepAlive;
			if (fp_Contains(_pText))
				KeepAlive = *this;
			mint Chunk = 32;
			for (;;)
			{
				if (!fp_IsPrivateWithRoom(o_Position + Chunk))
					fp_Reserve(o_Position + Chunk, false);
				mint End = f_GetCapacity() - 1;
				if (o_Position >= End)
					return;
				// Until fp_FinishWrite stores the new length, a failed step leaves a text that the next read measures.
				m_pBlock->m_Length.store(mc_UnmeasuredLength, std::memory_order_relaxed);
				CChar *pChars = fsp_Chars(m_pBlock);
				// Only as much of the text as the room left is looked at.
				mint Count = fsp_BoundedLength(_pText, End - o_Position);
				NPrivate::fg_CopyUnits(pChars + o_Position, _pText, Count);
				o_Position += Count;
				pChars[o_Position] = 0;
				_pText += Count;
				if (!*_pText)
					return;
				Chunk *= 2;
			}
		}

		// Ends a write at a running position: stores the new length, leaves the string empty for a length of 0, and
		// shrinks a block that is more than one power-of-two step larger than the text plus 33 spare characters need.
		void fp_FinishWrite(mint _Length)
		{
			if (_Length == 0)
			{
				f_Clear();
				return;
			}
			m_pBlock->m_Length.store(_Length, std::memory_order_relaxed);
			fp_ShrinkToFit(_Length);
		}

		// Steps 1, 3 and 4 of fp_FinishWrite for a block whose length is already stored.
		void fp_ShrinkToFit(mint _Length)
		{
			if (_Length == 0)
			{
				f_Clear();
				return;
			}
			if (fsp_ShrinkWanted(_Length, f_GetCapacity())) [[unlikely]]
				fp_SetCapacity(_Length + 1, fs_GetAllocSize(_Length + 34));
		}

		// Whether a block of _Capacity characters holding _Length is given back: when the block for _Length + 34
		// characters is smaller. Blocks are powers of two, for which that is one compare instead of a rounding.
		static bool fsp_ShrinkWanted(mint _Length, mint _Capacity)
		{
			// A power of two of 64 bytes or more is smaller than a power-of-two block exactly when it is at most
			// half of it: a text that needs more than half keeps its block, the common case after a write.
			umint CurrentSize = umint(_Capacity) * mc_CharSize + mc_HeaderSize;
			umint Needed = umint(mc_HeaderSize) + umint(_Length + 34) * mc_CharSize;
			if (2 * Needed > CurrentSize && (CurrentSize & (CurrentSize - 1)) == 0) [[likely]]
				return false;
			return fsp_ShrinkWantedSlow(_Length, _Capacity);
		}

	private:
		static bool fsp_ShrinkWantedSlow(mint _Length, mint _Capacity)
		{
			if (_Capacity == _Length + 1 || _Length + 34 > mc_MaxCapacity)
				return false;
			umint CurrentSize = umint(_Capacity) * mc_CharSize + mc_HeaderSize;
			if ((CurrentSize & (CurrentSize - 1)) == 0)
			{
				umint Needed = umint(mc_HeaderSize) + umint(_Length + 34) * mc_CharSize;
				return CurrentSize >= 128 && Needed <= CurrentSize / 2;
			}
			return fs_GetAllocSize(_Length + 34) < CurrentSize;
		}

	public:

		// Whether the block is private (count 1) and has room for _Count characters including the terminator. The
		// count is read with acquire ordering, so that the reads of a holder that just released the block come
		// before this string writes to it (free on x64).
		bool fp_IsPrivateWithRoom(mint _Count) const
		{
			return m_pBlock && mint(m_pBlock->m_CapacityWord & mc_CapacityMask) >= _Count
				&& m_pBlock->m_RefCount.load(std::memory_order_acquire) == 1;
		}

		// The characters of a private block, for writers that have reserved room.
		CChar *fp_GetMutableChars() { return fsp_Chars(m_pBlock); }

		// Whether a pointer lies inside this string's block.
		bool fp_Contains(CChar const *_pText) const
		{
			if (!m_pBlock)
				return false;
			CChar const *pChars = fsp_Chars(m_pBlock);
			return _pText >= pChars && _pText < pChars + f_GetCapacity();
		}

	protected:
		static CChar *fsp_Chars(CStrBlockHeader *_pBlock) { return reinterpret_cast<CChar *>(_pBlock + 1); }
		static mint fsp_Capacity(CStrBlockHeader *_pBlock) { return mint(_pBlock->m_CapacityWord & mc_CapacityMask); }
		static umint fsp_CapacityFromSize(umint _Size) { return (_Size - umint(mc_HeaderSize)) / umint(mc_CharSize); }

		static void fs_Release(CStrBlockHeader *_pBlock)
		{
			if (!_pBlock)
				return;
			// A count of 1 means this string holds the only reference, and no other thread can add one without a
			// string of its own that points here: the block is freed without the locked decrement. The acquire read
			// orders the reads of the holders that released it before.
			if (_pBlock->m_RefCount.load(std::memory_order_acquire) != 1)
			{
				if (_pBlock->m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
					return;
				std::atomic_thread_fence(std::memory_order_acquire);
			}
			CParams::fs_Free(_pBlock);
		}

		// A new block with count 1, the unmeasured length, the given flags and an empty text.
		static CStrBlockHeader *fsp_NewBlock(umint _Bytes, umint _Flags)
		{
			auto *pBlock = static_cast<CStrBlockHeader *>(CParams::fs_Alloc(_Bytes));
			new (&pBlock->m_RefCount) std::atomic<mint>(1);
			pBlock->m_CapacityWord = (_Flags & mc_FlagsMask) | fsp_CapacityFromSize(_Bytes);
			new (&pBlock->m_Length) std::atomic<mint>(mc_UnmeasuredLength);
			fsp_Chars(pBlock)[0] = 0;
			return pBlock;
		}

		// Units of a zero-terminated text before its zero, looking at no more than _Max units.
		static mint fsp_BoundedLength(CChar const *_pText, mint _Max)
		{
			if constexpr (sizeof(CChar) == 1)
				return NPrivate::fg_BoundedLength8(_pText, _Max);
			else if constexpr (sizeof(CChar) == 2)
				return mint(wcsnlen(reinterpret_cast<wchar_t const *>(_pText), size_t(_Max)));
			else
			{
				mint Count = 0;
				while (Count < _Max && _pText[Count])
					++Count;
				return Count;
			}
		}

		mint fp_MeasureLength() const
		{
			mint Length = fsp_BoundedLength(fsp_Chars(m_pBlock), fsp_Capacity(m_pBlock));
			m_pBlock->m_Length.store(Length, std::memory_order_relaxed);
			return Length;
		}

		mint fp_Reserve(mint _Count, bool _bDiscard)
		{
			if (m_pBlock)
				return fp_ReserveInBlock(_Count, _bDiscard);
			if (_Count <= 0)
				return 0; // an empty string has room for nothing and needs no block
			m_pBlock = fsp_NewBlock(fs_GetAllocSize(_Count), 0);
			return fsp_Capacity(m_pBlock);
		}

		// fp_Reserve for a string that has a block.
		__attribute__((noinline)) mint fp_ReserveInBlock(mint _Count, bool _bDiscard)
		{
			CStrBlockHeader *pOld = m_pBlock;
			umint Bytes = fs_GetAllocSize(_Count);
			mint OldCapacity = fsp_Capacity(pOld);
			umint Flags = pOld->m_CapacityWord & mc_FlagsMask;
			if (pOld->m_RefCount.load(std::memory_order_acquire) <= 1)
			{
				if (OldCapacity >= _Count)
					return OldCapacity;
				if (!_bDiscard)
				{
					auto *pBlock = static_cast<CStrBlockHeader *>(CParams::fs_Realloc(pOld, Bytes));
					pBlock->m_CapacityWord = Flags | fsp_CapacityFromSize(Bytes);
					m_pBlock = pBlock;
				}
				else
				{
					auto *pBlock = static_cast<CStrBlockHeader *>(CParams::fs_ReallocDiscard(pOld, Bytes));
					new (&pBlock->m_RefCount) std::atomic<mint>(1);
					pBlock->m_CapacityWord = Flags | fsp_CapacityFromSize(Bytes);
					new (&pBlock->m_Length) std::atomic<mint>(mc_UnmeasuredLength);
					fsp_Chars(pBlock)[0] = 0;
					m_pBlock = pBlock;
				}
				return fsp_Capacity(m_pBlock);
			}
			// Shared: a private copy; the old block stays with its other holders.
			CStrBlockHeader *pNew = fsp_NewBlock(Bytes, Flags);
			mint NewCapacity = fsp_Capacity(pNew);
			if (!_bDiscard)
			{
				mint OldLength = pOld->m_Length.load(std::memory_order_relaxed);
				mint Copy = OldLength == mc_UnmeasuredLength ? OldCapacity : OldLength + 1;
				if (Copy > NewCapacity)
				{
					// Only what fits is kept; the caller rewrites the text from its start.
					Copy = NewCapacity;
					std::memcpy(fsp_Chars(pNew), fsp_Chars(pOld), umint(Copy - 1) * mc_CharSize);
					fsp_Chars(pNew)[Copy - 1] = 0;
				}
				else
				{
					std::memcpy(fsp_Chars(pNew), fsp_Chars(pOld), umint(Copy) * mc_CharSize);
					pNew->m_Length.store(OldLength, std::memory_order_relaxed);
				}
			}
			fs_Release(pOld);
			m_pBlock = pNew;
			return NewCapacity;
		}

		CStrBlockHeader *m_pBlock = nullptr;
	};

	// The string over a traits class (CStrTraits_CStr and the other five).
	template <typename t_CTraits>
	class TCStr : public TCStrImp_Dynamic<typename t_CTraits::CImpTraits>
	{
		using CImp = TCStrImp_Dynamic<typename t_CTraits::CImpTraits>;

	public:
		using CTraits = t_CTraits;
		using CChar = typename CImp::CChar;

		TCStr() = default;
		TCStr(TCStr const &) = default;
		TCStr(TCStr &&) noexcept = default;
		TCStr &operator=(TCStr const &) = default;
		TCStr &operator=(TCStr &&) noexcept = default;

		// A string set from a zero-terminated text of the own character type (code units copied as they are).
		TCStr(CChar const *_pText) { *this = _pText; }

		// Sets the string from a zero-terminated text of the own character type; an empty text clears it.
		TCStr &operator=(CChar const *_pText)
		{
			if (!_pText || !*_pText)
			{
				this->f_Clear();
				return *this;
			}
			mint Position = 0;
			this->fp_CopyText(Position, _pText);
			this->fp_FinishWrite(Position);
			return *this;
		}

		// Appends a zero-terminated text of the own character type; an empty text changes nothing.
		TCStr &f_AddStr(CChar const *_pText)
		{
			if (!_pText || !*_pText)
				return *this;
			mint Position = this->f_GetLen();
			this->fp_CopyText(Position, _pText);
			this->fp_FinishWrite(Position);
			return *this;
		}

		// Appends exactly _Count code units of _pText (which holds that many); nothing happens when the first unit
		// is zero or _Count is 0.
		TCStr &f_AddStr(CChar const *_pText, mint _Count)
		{
			// The common case, a private block with room, reads the header once and neither grows nor moves the
			// block before the copy. An unmeasured length exceeds every capacity, so it takes the full path.
			CStrBlockHeader *pBlock = this->m_pBlock;
			if (pBlock && _pText && _Count > 0) [[likely]]
			{
				mint Length = pBlock->m_Length.load(std::memory_order_relaxed);
				mint Capacity = mint(pBlock->m_CapacityWord & CImp::mc_CapacityMask);
				if (_Count < Capacity - Length && *_pText && pBlock->m_RefCount.load(std::memory_order_acquire) == 1) [[likely]]
				{
					CChar *pChars = CImp::fsp_Chars(pBlock);
					NPrivate::fg_CopyUnits(pChars + Length, _pText, _Count);
					Length += _Count;
					pChars[Length] = 0;
					pBlock->m_Length.store(Length, std::memory_order_relaxed);
					if (CImp::fsp_ShrinkWanted(Length, Capacity)) [[unlikely]]
						this->fp_SetCapacity(Length + 1, CImp::fs_GetAllocSize(Length + 34));
					return *this;
				}
			}
			return fp_AddStrFull(_pText, _Count);
		}

	private:
		__attribute__((noinline)) TCStr &fp_AddStrFull(CChar const *_pText, mint _Count)
		{
			if (!_pText || _Count <= 0 || !*_pText)
				return *this;
			CImp KeepAlive;
			if (this->fp_Contains(_pText))
				KeepAlive = *this;
			mint Length = this->f_GetLen();
			if (_Count > CImp::mc_MaxCapacity - 1 - Length)
				CImp::fs_ThrowLengthException();
			mint Capacity = this->f_Reserve(Length + _Count + 1);
			mint Copy = Capacity - 1 - Length < _Count ? Capacity - 1 - Length : _Count;
			CChar *pChars = this->fp_GetMutableChars();
			NPrivate::fg_CopyUnits(pChars + Length, _pText, Copy);
			pChars[Length + Copy] = 0;
			this->fp_FinishWrite(Length + Copy);
			return *this;
		}

	public:

		// Conversions through code points (Encoding.h) from a string of other traits, a fixed string, or a
		// zero-terminated text of another character type. UTF-8 sources drop a leading EF BB BF and UTF-16 sources a
		// leading U+FEFF; malformed input converts by the lenient decoding rules and never fails. An empty source
		// gives the empty string.
		template <TCTextSource t_CSource>
			requires(!std::is_same_v<t_CSource, TCStr> && !std::is_convertible_v<t_CSource const &, CChar const *>)
		explicit TCStr(t_CSource const &_Source)
		{
			fp_AssignConverted(*this, _Source);
		}
		template <TCTextSource t_CSource>
			requires(!std::is_same_v<t_CSource, TCStr> && !std::is_convertible_v<t_CSource const &, CChar const *>)
		TCStr &operator=(t_CSource const &_Source)
		{
			fp_AssignConverted(*this, _Source);
			return *this;
		}
		// Appends a string object (of these traits too) or a text of another character type, through code points; an
		// empty source changes nothing.
		template <TCTextSource t_CSource>
			requires(!std::is_convertible_v<t_CSource const &, CChar const *>)
		TCStr &f_AddStr(t_CSource const &_Source)
		{
			fg_AddConverted(*this, _Source);
			return *this;
		}

		// Text operations (StrOps.h). Positions and counts are code units; out-of-range values are clipped.

		// The text from _Position to the end; shares the block when that is the whole text.
		TCStr f_Extract(mint _Position) const;
		// At most _Count units from _Position (a negative count reaches the end); shares the block for the whole text.
		TCStr f_Extract(mint _Position, mint _Count) const;
		// The first _Count units; shares the block when that is the whole text (also for a negative count).
		TCStr f_Left(mint _Count) const;

		// Sets the text to _Count units of _pText; an empty range clears the string.
		TCStr &f_SetStr(CChar const *_pText, mint _Count);
		// Appending: a text of the own character type unit by unit, a string through code points (as f_AddStr).
		TCStr &operator+=(CChar const *_pText);
		template <typename t_CTraitsSource>
		TCStr &operator+=(TCStr<t_CTraitsSource> const &_Source);
		// Appends at most _Count units of a zero-terminated text at a position the caller keeps; the caller ends the
		// write with fp_FinishWrite(o_Position). The text must not lie in this string's own block.
		void fp_AppendTextN(mint &o_Position, CChar const *_pText, mint _Count);

		// Whitespace (space, backspace, tab, line feed, carriage return) removed in place from the end, the start, or
		// both; a string that is only whitespace becomes empty.
		TCStr &f_TrimRight();
		TCStr &f_TrimLeft();
		TCStr &f_Trim();
		// Trimmed copies; they share the block when nothing is trimmed.
		TCStr f_GetTrimmedRight() const;
		TCStr f_GetTrimmedLeft() const;

		// Replaces every non-overlapping occurrence of _pFind, scanning from the left; an empty find changes nothing.
		// An 8-bit string also takes UTF-16 arguments: units compare with bytes, the replacement is stored as low bytes.
		template <typename t_CCharArg>
		TCStr &f_Replace(t_CCharArg const *_pFind, t_CCharArg const *_pReplacement);

		// A copy with a-z and U+00E0-U+00FF upper-cased (UTF-8); shares the block when nothing changes.
		TCStr f_UpperCase() const
			requires std::is_same_v<CChar, char>;

		// The number at the start of the text, read as fg_StrToInt and fg_StrToFloat do (FormatNumberParse.h) with the
		// default 0, no stop characters and text after the number allowed: "7 apples" gives 7, the empty string 0.
		std::int32_t f_ToInt() const
			requires(sizeof(CChar) <= 2)
		{
			CChar const *pCursor = this->f_GetStr();
			return fg_StrToInt(pCursor, 0, nullptr, true);
		}
		float f_ToFloat() const
			requires(sizeof(CChar) <= 2)
		{
			CChar const *pCursor = this->f_GetStr();
			float Value;
			fg_StrToFloat(pCursor, Value, 0.0f, nullptr, true);
			return Value;
		}

		// The string without its first code unit, in place or as a copy.
		TCStr &f_RemoveFirstChar();
		TCStr f_GetRemoveFirstChar() const;

		// Streamed string (StrStream.h): a little-endian u32 with the byte length in bits 0-29 and the text kind in
		// bits 30-31, then the bytes. f_Consume reads one from a source with f_ConsumeBytes and converts it to UTF-8
		// by its kind; f_Feed writes the string with kind 2 (UTF-8) to a sink with f_FeedBytes.
		template <typename tf_CSource>
		void f_Consume(tf_CSource &_Source)
			requires(sizeof(CChar) == 1);
		template <typename tf_CSink>
		void f_Feed(tf_CSink &_Sink) const
			requires(sizeof(CChar) == 1);
		// Converts the bytes in place to UTF-8 from a streamed text kind: 0 the system's ANSI code page, 1 one byte per
		// code point U+0000-U+00FF, 2 and 3 unchanged.
		void fp_ConvertFromKind(std::uint32_t _Kind)
			requires(sizeof(CChar) == 1);

	private:
		void fp_SetRange(CChar const *_pText, mint _Count);
		void fp_KeepRange(mint _Start, mint _End);

	public:
		// Same code units and same length; a null string equals the empty text.
		friend bool operator==(TCStr const &_Left, TCStr const &_Right)
		{
			if (_Left.m_pBlock == _Right.m_pBlock)
				return true;
			mint Length = _Left.f_GetLen();
			return Length == _Right.f_GetLen() && fsp_Compare(_Left.f_GetStr(), _Right.f_GetStr()) == 0;
		}
		friend bool operator==(TCStr const &_Left, CChar const *_pRight)
		{
			return fsp_Compare(_Left.f_GetStr(), _pRight ? _pRight : CImp::mc_EmptyText) == 0;
		}
		// Order of unsigned code units; a prefix sorts before the longer text.
		friend std::strong_ordering operator<=>(TCStr const &_Left, TCStr const &_Right)
		{
			return fsp_Compare(_Left.f_GetStr(), _Right.f_GetStr()) <=> 0;
		}
		friend std::strong_ordering operator<=>(TCStr const &_Left, CChar const *_pRight)
		{
			return fsp_Compare(_Left.f_GetStr(), _pRight ? _pRight : CImp::mc_EmptyText) <=> 0;
		}

		friend TCStr operator+(TCStr const &_Left, CChar const *_pRight)
		{
			TCStr Result(_Left);
			Result.f_AddStr(_pRight);
			return Result;
		}
		// A string on the right is appended through code points, as by f_AddStr(string).
		friend TCStr operator+(CChar const *_pLeft, TCStr const &_Right)
		{
			TCStr Result(_pLeft);
			Result.f_AddStr(_Right);
			return Result;
		}
		friend TCStr operator+(TCStr const &_Left, TCStr const &_Right)
		{
			TCStr Result(_Left);
			Result.f_AddStr(_Right);
			return Result;
		}

	private:
		using CUnsigned = std::make_unsigned_t<CChar>;
		static int fsp_Compare(CChar const *_pLeft, CChar const *_pRight)
		{
			for (;; ++_pLeft, ++_pRight)
			{
				CUnsigned Left = CUnsigned(*_pLeft);
				CUnsigned Right = CUnsigned(*_pRight);
				if (Left != Right)
					return Left < Right ? -1 : 1;
				if (!Left)
					return 0;
			}
		}
	};

	// The string of the whole system (tracked UTF-8) and its siblings.
	using CStr = TCStr<CStrTraits_CStr>;
	using CStrNonTracked = TCStr<CStrTraits_CStrNonTracked>;
	using CWStr = TCStr<CStrTraits_WStr>;
	using CWStrNonTracked = TCStr<CStrTraits_WStrNonTracked>;
	using CStr32 = TCStr<CStrTraits_CStr32>;
	using CStr32NonTracked = TCStr<CStrTraits_CStr32NonTracked>;

	template <typename t_CType>
	struct TCIsStr : std::false_type
	{
	};
	template <typename t_CTraits>
	struct TCIsStr<TCStr<t_CTraits>> : std::true_type
	{
	};
}

namespace NDvk
{
	template <> struct TCTypeName<NStr::CStrImp_Dynamic_ParamsDeflauts> : TCTypeNameDef<"class NDvk::NStr::CStrImp_Dynamic_ParamsDeflauts"> {};
	template <> struct TCTypeName<NStr::CStrImp_Dynamic_ParamsNonTracked> : TCTypeNameDef<"class NDvk::NStr::CStrImp_Dynamic_ParamsNonTracked"> {};
	template <> struct TCTypeName<NStr::CStrTraits_CStr> : TCTypeNameDef<"class NDvk::NStr::CStrTraits_CStr"> {};
	template <> struct TCTypeName<NStr::CStrTraits_CStrNonTracked> : TCTypeNameDef<"class NDvk::NStr::CStrTraits_CStrNonTracked"> {};
	template <> struct TCTypeName<NStr::CStrTraits_WStr> : TCTypeNameDef<"class NDvk::NStr::CStrTraits_WStr"> {};
	template <> struct TCTypeName<NStr::CStrTraits_WStrNonTracked> : TCTypeNameDef<"class NDvk::NStr::CStrTraits_WStrNonTracked"> {};
	template <> struct TCTypeName<NStr::CStrTraits_CStr32> : TCTypeNameDef<"class NDvk::NStr::CStrTraits_CStr32"> {};
	template <> struct TCTypeName<NStr::CStrTraits_CStr32NonTracked> : TCTypeNameDef<"class NDvk::NStr::CStrTraits_CStr32NonTracked"> {};

	template <typename t_CChar, int t_Encoding, typename t_CParams>
	struct TCTypeName<NStr::TCStrTraits<t_CChar, t_Encoding, t_CParams>>
		: TCTemplateTypeName<"class NDvk::NStr::TCStrTraits", t_CChar, TCTypeNameValue<t_Encoding>, t_CParams>
	{
	};
	template <typename t_CTraits>
	struct TCTypeName<NStr::TCStrImp_Dynamic<t_CTraits>> : TCTemplateTypeName<"class NDvk::NStr::TCStrImp_Dynamic", t_CTraits>
	{
	};
	template <typename t_CTraits>
	struct TCTypeName<NStr::TCStr<t_CTraits>> : TCTemplateTypeName<"class NDvk::NStr::TCStr", t_CTraits>
	{
	};
}

// Throwing needs the exception record, which holds strings itself.
#include "dravinkel/core/source/Exception.h"
// The text operations on strings.
#include "dravinkel/string/source/StrOps.h"
// The streamed form of strings.
#include "dravinkel/string/source/StrStream.h"
