#pragma once
// Fixed-size bit table stored in place (region and chunk headers): no heap memory, zero-filled when new. Up to 64
// bits it is one integer of the smallest fitting width; above, 64-bit words preceded by an 8-byte summary whose bit
// w says word w is full, so a clear bit is found with two bit scans. Nothing here locks: the owner of the memory
// that holds the table serialises every access. Indices are not checked (caller's contract).
#include "dravinkel/core/source/Config.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace NDvk::NMem
{
	namespace NPrivate
	{
		template <umint t_nBits>
		using TCFlatWord = std::conditional_t<(t_nBits <= 8), std::uint8_t,
			std::conditional_t<(t_nBits <= 16), std::uint16_t, std::conditional_t<(t_nBits <= 32), std::uint32_t, std::uint64_t>>>;

		// Bits [0, _nBits) set; _nBits may be 64.
		constexpr std::uint64_t fg_LowMask(umint _nBits) noexcept
		{
			return _nBits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << _nBits) - 1;
		}

		// Bits [_First, _First + _Count) of one word (_First + _Count <= 64, _Count >= 1).
		constexpr std::uint64_t fg_PieceMask(umint _First, umint _Count) noexcept
		{
			return fg_LowMask(_First + _Count) & ~fg_LowMask(_First);
		}
	}

	namespace NPrivate
	{
		template <umint t_nBits, bool t_bTwoLevel = (t_nBits > 64)>
		struct TCBitTableStorage
		{
			TCFlatWord<t_nBits> mp_Value;
		};

		template <umint t_nBits>
		struct TCBitTableStorage<t_nBits, true>
		{
			std::uint64_t mp_Summary; // flat table of one bit per word: word is full
			std::uint64_t mp_Words[(t_nBits + 63) / 64];
		};
	}

	template <umint t_nBits>
	class TCBitTable : private NPrivate::TCBitTableStorage<t_nBits>
	{
		static_assert(t_nBits >= 1);
		using CStorage = NPrivate::TCBitTableStorage<t_nBits>;

	public:
		static constexpr umint mc_nBits = t_nBits;
		static constexpr bool mc_bTwoLevel = t_nBits > 64;
		static constexpr umint mc_nWords = mc_bTwoLevel ? (t_nBits + 63) / 64 : 1;
		static constexpr umint mc_LastWordBits = t_nBits - 64 * (mc_nWords - 1);
		static constexpr std::uint64_t mc_LastWordFull = NPrivate::fg_LowMask(mc_LastWordBits);
		static constexpr std::uint64_t mc_SummaryFull = NPrivate::fg_LowMask(mc_nWords);

		TCBitTable() noexcept { f_Reset(); }

		// Clears every bit.
		void f_Reset() noexcept
		{
			if constexpr (mc_bTwoLevel)
			{
				this->mp_Summary = 0;
				for (auto &Word : this->mp_Words)
					Word = 0;
			}
			else
				this->mp_Value = 0;
		}

		bool f_Test(umint _Index) const noexcept { return (fp_Word(_Index >> 6) >> (_Index & 63)) & 1; }

		void f_Set(umint _Index) noexcept { fp_SetPiece(_Index >> 6, std::uint64_t(1) << (_Index & 63)); }

		void f_Clear(umint _Index) noexcept { fp_ClearPiece(_Index >> 6, std::uint64_t(1) << (_Index & 63)); }

		void f_SetRange(umint _First, umint _Count) noexcept
		{
			fp_ForEachPiece(_First, _Count, [this](umint _iWord, std::uint64_t _Mask) { fp_SetPiece(_iWord, _Mask); });
		}

		void f_ClearRange(umint _First, umint _Count) noexcept
		{
			fp_ForEachPiece(_First, _Count, [this](umint _iWord, std::uint64_t _Mask) { fp_ClearPiece(_iWord, _Mask); });
		}

		// Every valid bit set; the two-level form reads only the summary.
		bool f_IsFull() const noexcept
		{
			if constexpr (mc_bTwoLevel)
				return this->mp_Summary == mc_SummaryFull;
			else
				return this->mp_Value == mc_LastWordFull;
		}

		// No bit set; the two-level form reads the words, never the summary.
		bool f_IsEmpty() const noexcept
		{
			if constexpr (mc_bTwoLevel)
			{
				for (auto Word : this->mp_Words)
				{
					if (Word)
						return false;
				}
				return true;
			}
			else
				return this->mp_Value == 0;
		}

		// The lowest clear bit, or -1.
		mint f_FindFirstClear() const noexcept
		{
			umint iWord = 0;
			if constexpr (mc_bTwoLevel)
			{
				std::uint64_t Summary = this->mp_Summary | ~mc_SummaryFull;
				if (Summary == ~std::uint64_t(0))
					return -1;
				iWord = umint(std::countr_one(Summary));
			}
			std::uint64_t Word = fp_WordSpareSet(iWord);
			if (Word == ~std::uint64_t(0))
				return -1;
			return mint(iWord * 64 + umint(std::countr_one(Word)));
		}

		// The highest clear bit, set before it is returned; -1 (and no change) when the table is full.
		mint f_AllocHighest() noexcept
		{
			umint iWord = 0;
			if constexpr (mc_bTwoLevel)
			{
				std::uint64_t Summary = this->mp_Summary | ~mc_SummaryFull;
				if (Summary == ~std::uint64_t(0))
					return -1;
				iWord = 63 - umint(std::countl_one(Summary));
			}
			std::uint64_t Word = fp_WordSpareSet(iWord);
			if (Word == ~std::uint64_t(0))
				return -1;
			umint Bit = 63 - umint(std::countl_one(Word));
			fp_SetPiece(iWord, std::uint64_t(1) << Bit);
			return mint(iWord * 64 + Bit);
		}

		// Number of set bits.
		umint f_CountSet() const noexcept
		{
			umint Count = 0;
			for (umint iWord = 0; iWord < mc_nWords; ++iWord)
				Count += umint(std::popcount(fp_Word(iWord)));
			return Count;
		}

		// Calls _Visitor(index) for each set bit in ascending order until it returns false.
		template <typename tf_CVisitor>
		void f_ForEachSet(tf_CVisitor &&_Visitor) const
		{
			for (umint iWord = 0; iWord < mc_nWords; ++iWord)
			{
				std::uint64_t Word = fp_Word(iWord);
				while (Word)
				{
					umint Index = iWord * 64 + umint(std::countr_zero(Word));
					if (Index >= t_nBits)
						return;
					if (!_Visitor(Index))
						return;
					Word &= Word - 1;
				}
			}
		}

		// Calls _Visitor(first, count) once per maximal stretch of clear bits inside [_First, _End), clipped to it,
		// in ascending order, until it returns false. Reads only the words.
		template <typename tf_CVisitor>
		void f_ForEachClearRun(umint _First, umint _End, tf_CVisitor &&_Visitor) const
		{
			fp_ForEachRun<false>(_First, _End, _Visitor);
		}

		// The same for stretches of set bits.
		template <typename tf_CVisitor>
		void f_ForEachSetRun(umint _First, umint _End, tf_CVisitor &&_Visitor) const
		{
			fp_ForEachRun<true>(_First, _End, _Visitor);
		}

		template <typename tf_CVisitor>
		void f_ForEachClearRun(tf_CVisitor &&_Visitor) const
		{
			fp_ForEachRun<false>(0, t_nBits, _Visitor);
		}

		template <typename tf_CVisitor>
		void f_ForEachSetRun(tf_CVisitor &&_Visitor) const
		{
			fp_ForEachRun<true>(0, t_nBits, _Visitor);
		}

		// Raw access for invariant checks in tests.
		std::uint64_t f_GetWord(umint _iWord) const noexcept { return fp_Word(_iWord); }
		std::uint64_t f_GetSummary() const noexcept
		{
			if constexpr (mc_bTwoLevel)
				return this->mp_Summary;
			else
				return 0;
		}

	private:
		std::uint64_t fp_Word(umint _iWord) const noexcept
		{
			if constexpr (mc_bTwoLevel)
				return this->mp_Words[_iWord];
			else
				return this->mp_Value;
		}

		// The word with the spare bits of the last word forced to 1, so that searches never report them.
		std::uint64_t fp_WordSpareSet(umint _iWord) const noexcept
		{
			std::uint64_t Word = fp_Word(_iWord);
			if (_iWord == mc_nWords - 1)
				Word |= ~mc_LastWordFull;
			return Word;
		}

		static constexpr std::uint64_t fps_FullValue(umint _iWord) noexcept
		{
			return _iWord == mc_nWords - 1 ? mc_LastWordFull : ~std::uint64_t(0);
		}

		void fp_SetPiece(umint _iWord, std::uint64_t _Mask) noexcept
		{
			if constexpr (mc_bTwoLevel)
			{
				std::uint64_t Word = this->mp_Words[_iWord] | _Mask;
				this->mp_Words[_iWord] = Word;
				if (Word == fps_FullValue(_iWord))
					this->mp_Summary |= std::uint64_t(1) << _iWord;
			}
			else
				this->mp_Value = TCFlatValue(this->mp_Value | _Mask);
		}

		void fp_ClearPiece(umint _iWord, std::uint64_t _Mask) noexcept
		{
			if constexpr (mc_bTwoLevel)
			{
				this->mp_Words[_iWord] &= ~_Mask;
				this->mp_Summary &= ~(std::uint64_t(1) << _iWord);
			}
			else
				this->mp_Value = TCFlatValue(this->mp_Value & ~_Mask);
		}

		template <typename tf_CFunction>
		static void fps_ForEachPieceImpl(umint _First, umint _Count, tf_CFunction &&_Function) noexcept
		{
			while (_Count)
			{
				umint Offset = _First & 63;
				umint Piece = 64 - Offset < _Count ? 64 - Offset : _Count;
				_Function(_First >> 6, NPrivate::fg_PieceMask(Offset, Piece));
				_First += Piece;
				_Count -= Piece;
			}
		}

		template <typename tf_CFunction>
		void fp_ForEachPiece(umint _First, umint _Count, tf_CFunction &&_Function) noexcept
		{
			fps_ForEachPieceImpl(_First, _Count, _Function);
		}

		// First index in [_Pos, _End) whose bit equals t_bValue, or _End.
		template <bool tf_bValue>
		umint fp_FindNext(umint _Pos, umint _End) const noexcept
		{
			while (_Pos < _End)
			{
				umint iWord = _Pos >> 6;
				std::uint64_t Word = fp_Word(iWord);
				if constexpr (!tf_bValue)
					Word = ~Word;
				Word >>= (_Pos & 63);
				if (Word)
				{
					umint Found = _Pos + umint(std::countr_zero(Word));
					return Found < _End ? Found : _End;
				}
				_Pos = (iWord + 1) * 64;
			}
			return _End;
		}

		template <bool tf_bSet, typename tf_CVisitor>
		void fp_ForEachRun(umint _First, umint _End, tf_CVisitor &_Visitor) const
		{
			umint Pos = _First;
			while (Pos < _End)
			{
				umint Start = fp_FindNext<tf_bSet>(Pos, _End);
				if (Start >= _End)
					return;
				umint Stop = fp_FindNext<!tf_bSet>(Start, _End);
				if (!_Visitor(Start, Stop - Start))
					return;
				Pos = Stop;
			}
		}

		using TCFlatValue = NPrivate::TCFlatWord<t_nBits>;
	};
}
