#pragma once
// Output targets of the "{}" engine. The formatting loop and the argument formatters write at a running position
// (signed 64-bit count of code units) through one target object per run; a growing target enlarges a reference-
// counted string, a fixed target writes into an in-place buffer and drops what does not fit. At every moment the
// output holds a terminating zero at the write position.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/CopyUnits.h"

#include <cstring>
#include <type_traits>

namespace NDvk::NStr
{
	/// How a plain-text run of the format text ended.
	enum EFormatRun
	{
		EFormatRun_Brace // a "{" was consumed: an item follows
		, EFormatRun_End // the format text ended
		, EFormatRun_Capacity // the output's room ended inside the run: run again
		, EFormatRun_Full // the output is full: the whole formatting run ends
	};

	/// Widths, anchor offsets and fill counts of one field are clamped to this many code units, so that no format
	/// text can make an item allocate gigabytes or overflow the layout arithmetic.
	constexpr mint gc_FormatMaxFieldUnits = mint(1) << 20;

	namespace NFormatImpl
	{
		template <typename t_CChar>
		inline t_CChar const *fg_CopyRunUnits(t_CChar *_pOut, mint &io_Position, mint _Limit, t_CChar const *_pText)
		{
			mint Position = io_Position;
			t_CChar Char;
			while (Position < _Limit && (Char = *_pText) != 0 && Char != '{')
			{
				_pOut[Position++] = Char;
				++_pText;
			}
			io_Position = Position;
			return _pText;
		}

		template <typename t_CChar>
		inline EFormatRun fg_RunEnd(t_CChar const *&io_pText)
		{
			t_CChar Char = *io_pText;
			if (Char == '{')
			{
				++io_pText;
				return EFormatRun_Brace;
			}
			if (Char == 0)
				return EFormatRun_End;
			return EFormatRun_Capacity;
		}
	}

	/// Growing target over a reference-counted string (TCStr): f_Reserve(n, discard) returning the capacity in
	/// characters (terminator included), f_GetLen(), fp_GetMutableChars() (the characters of the private block) and
	/// fp_FinishWrite(length). The target caches the block during the run, so the common append costs one compare.
	template <typename t_CStr>
	class TCFormatTargetGrowing
	{
	public:
		using CChar = std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<t_CStr &>().fp_GetMutableChars())>>;
		using COutput = t_CStr;
		static constexpr bool mc_bFixed = false;

		explicit TCFormatTargetGrowing(t_CStr &_Output)
			: fp_Output(_Output)
		{
		}

		/// Empties the output; false when not even one unit can be reserved (the run ends at once).
		bool f_Start()
		{
			fp_Capacity = fp_Output.f_Reserve(1, true);
			if (fp_Capacity < 1)
				return false;
			fp_pChars = fp_Output.fp_GetMutableChars();
			fp_pChars[0] = 0;
			return true;
		}

		/// Appending start: the position is the current length; the block is made private.
		bool f_StartAppend(mint &o_Position)
		{
			mint Length = fp_Output.f_GetLen();
			fp_Capacity = fp_Output.f_Reserve(Length + 1, false);
			if (fp_Capacity < Length + 1)
				return false;
			fp_pChars = fp_Output.fp_GetMutableChars();
			o_Position = Length;
			return true;
		}

		void f_AppendUnit(mint &io_Position, CChar _Unit)
		{
			fp_Reserve(io_Position + 2);
			if (fp_Capacity >= io_Position + 2)
			{
				fp_pChars[io_Position++] = _Unit;
				fp_pChars[io_Position] = 0;
			}
		}

		/// Copies plain text up to the next "{" (consumed) or the end. When the block has no room left, 32 more units
		/// are reserved first; a run that fits (or is empty, as between two items) never grows the block.
		EFormatRun f_CopyRun(mint &io_Position, CChar const *&io_pText)
		{
			if (fp_Capacity - 1 <= io_Position)
			{
				CChar Next = *io_pText;
				if (Next == 0 || Next == '{')
					return NFormatImpl::fg_RunEnd(io_pText);
				fp_Reserve(io_Position + 32);
				if (fp_Capacity - 1 <= io_Position)
					return EFormatRun_Full;
			}
			io_pText = NFormatImpl::fg_CopyRunUnits(fp_pChars, io_Position, fp_Capacity - 1, io_pText);
			fp_pChars[io_Position] = 0;
			return NFormatImpl::fg_RunEnd(io_pText);
		}

		void f_AppendFill(mint &io_Position, CChar _Fill, mint _nUnits)
		{
			if (_nUnits <= 0)
				return;
			fp_Reserve(io_Position + _nUnits + 1);
			mint nStore = fp_Room(io_Position, _nUnits);
			CChar *pOut = fp_pChars + io_Position;
			if constexpr (sizeof(CChar) == 1)
				NPrivate::fg_FillBytes(pOut, static_cast<unsigned char>(_Fill), nStore);
			else
			{
				for (mint i = 0; i < nStore; ++i)
					pOut[i] = _Fill;
			}
			io_Position += nStore;
			fp_pChars[io_Position] = 0;
		}

		void f_AppendText(mint &io_Position, CChar const *_pText, mint _nUnits)
		{
			if (_nUnits <= 0)
				return;
			fp_Reserve(io_Position + _nUnits + 1);
			mint nStore = fp_Room(io_Position, _nUnits);
			NPrivate::fg_CopyUnits(fp_pChars + io_Position, _pText, nStore);
			io_Position += nStore;
			fp_pChars[io_Position] = 0;
		}

		/// An ASCII text of the engine (markers, reports, messages), unit by unit, widened for 16-bit outputs.
		void f_AppendAscii(mint &io_Position, char const *_pText)
		{
			for (; *_pText; ++_pText)
				f_AppendUnit(io_Position, CChar(static_cast<unsigned char>(*_pText)));
		}

		/// Room for exactly _nUnits units at the position, which moves past them (the terminator is stored after
		/// them); the caller fills all of them. Null when the output cannot hold them whole.
		CChar *f_AppendRoom(mint &io_Position, mint _nUnits)
		{
			fp_Reserve(io_Position + _nUnits + 1);
			if (fp_Capacity < io_Position + _nUnits + 1)
				return nullptr;
			CChar *pRoom = fp_pChars + io_Position;
			io_Position += _nUnits;
			fp_pChars[io_Position] = 0;
			return pRoom;
		}

		void f_Finish(mint _Position)
		{
			fp_Output.fp_FinishWrite(_Position);
		}

		t_CStr &f_GetOutput() const
		{
			return fp_Output;
		}

	private:
		void fp_Reserve(mint _nUnits)
		{
			if (_nUnits > fp_Capacity) [[unlikely]]
			{
				fp_Capacity = fp_Output.f_Reserve(_nUnits, false);
				fp_pChars = fp_Output.fp_GetMutableChars();
			}
		}

		mint fp_Room(mint _Position, mint _nUnits) const
		{
			mint Room = fp_Capacity - 1 - _Position;
			if (Room < 0)
				Room = 0;
			return _nUnits < Room ? _nUnits : Room;
		}

		t_CStr &fp_Output;
		CChar *fp_pChars = nullptr;
		mint fp_Capacity = 0;
	};

	/// Fixed target over an in-place buffer of t_Capacity units (terminator included): never allocates, writes
	/// at most t_Capacity - 1 units, drops the rest silently. A full buffer ends the formatting run.
	template <typename t_CChar, mint t_Capacity>
	class TCFormatTargetFixedBuffer
	{
	public:
		using CChar = t_CChar;
		static constexpr bool mc_bFixed = true;
		static constexpr mint mc_Capacity = t_Capacity;

		TCFormatTargetFixedBuffer(t_CChar *_pChars, mint &o_Length)
			: fp_pChars(_pChars)
			, fp_Length(o_Length)
		{
		}

		bool f_Start()
		{
			fp_pChars[0] = 0;
			fp_Length = 0;
			return true;
		}

		void f_AppendUnit(mint &io_Position, t_CChar _Unit)
		{
			if (io_Position + 2 <= t_Capacity)
			{
				fp_pChars[io_Position++] = _Unit;
				fp_pChars[io_Position] = 0;
			}
		}

		EFormatRun f_CopyRun(mint &io_Position, t_CChar const *&io_pText)
		{
			if (io_Position >= t_Capacity - 1)
				return EFormatRun_Full;
			io_pText = NFormatImpl::fg_CopyRunUnits(fp_pChars, io_Position, t_Capacity - 1, io_pText);
			fp_pChars[io_Position] = 0;
			return NFormatImpl::fg_RunEnd(io_pText);
		}

		void f_AppendFill(mint &io_Position, t_CChar _Fill, mint _nUnits)
		{
			mint nStore = fp_Room(io_Position, _nUnits);
			for (mint i = 0; i < nStore; ++i)
				fp_pChars[io_Position++] = _Fill;
			if (io_Position < t_Capacity)
				fp_pChars[io_Position] = 0;
		}

		void f_AppendText(mint &io_Position, t_CChar const *_pText, mint _nUnits)
		{
			mint nStore = fp_Room(io_Position, _nUnits);
			for (mint i = 0; i < nStore; ++i)
				fp_pChars[io_Position++] = _pText[i];
			if (io_Position < t_Capacity)
				fp_pChars[io_Position] = 0;
		}

		void f_AppendAscii(mint &io_Position, char const *_pText)
		{
			for (; *_pText; ++_pText)
				f_AppendUnit(io_Position, t_CChar(static_cast<unsigned char>(*_pText)));
		}

		t_CChar *f_AppendRoom(mint &io_Position, mint _nUnits)
		{
			if (io_Position + _nUnits + 1 > t_Capacity)
				return nullptr;
			t_CChar *pRoom = fp_pChars + io_Position;
			io_Position += _nUnits;
			fp_pChars[io_Position] = 0;
			return pRoom;
		}

		void f_Finish(mint _Position)
		{
			fp_Length = _Position;
		}

	private:
		static mint fp_Room(mint _Position, mint _nUnits)
		{
			mint Room = t_Capacity - 1 - _Position;
			if (Room < 0)
				Room = 0;
			return _nUnits < Room ? (_nUnits < 0 ? 0 : _nUnits) : Room;
		}

		t_CChar *fp_pChars;
		mint &fp_Length;
	};
}
