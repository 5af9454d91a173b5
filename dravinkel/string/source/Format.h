#pragma once
// The "{}" formatter: one TCFormat object per format call holds the format text and the argument list; each
// argument is an adapter implementing TICStrFormatType, placed in an in-object arena (or on the heap when the
// arena is used up). f_GetStr runs the single-pass formatting loop; faults of the format text are written into the
// output as marker texts and never raise.
//
//   CStr Text = fg_Format("Backup of {} scheduled for {}", Name, When);
//   TCFormat<CStrTraits_CStr> Format("{sj8}"); Format << Value; CStr Text = Format.f_GetStr();
//   TCStrFixed<256> Fixed; TCFormat<TCFormatFixedTraits<char, 256>> Hex("{nh}"); Hex << Code; Hex.f_GetStr(Fixed);
//
// Items: "{}" next argument, "{n}" argument n, "{*n}" the argument whose index argument n holds, "{{" a "{", "{"
// and a line feed a CR LF. After the index, a list of codes lays the value out: L/SL width, M/SM maximum length,
// SJ/SZ exact width, SF fill, A+/A- anchors; texts CU CL CC CD; integers N+ NB NO NH NF NC NS NT and XPR(...);
// doubles FA FR FD FM FE FN FF FH FS, N+ and XPR(...) (FormatFloat.h); times TF. Argument kinds: strings of both
// heaps in UTF-8 and UTF-16, string references, fixed strings, const char*, const wchar_t*, integers of every width,
// doubles, pointers (16 hexadecimal digits), the localization engine's 32-bit value, and the framework time
// (dravinkel/time/source/TimeFormatArgument.h).
// Faults show as "###format var out of range###", "###format var parse error###", "| format specifier unknown
// (..) |" and the expression messages, in the output.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/FormatOutput.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/string/source/StrFixed.h"
#include "dravinkel/string/source/StrRef.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace NDvk::NStr
{
	/// Receiver of an argument's typed value (f_Visit). The slot order is fixed; slots 0 and 3 are never called
	/// by the format machinery. uint8 and uint16 values arrive widened as uint32.
	class CFormatValueVisitor
	{
	public:
		virtual void f_VisitReserved0() {}
		virtual void f_VisitText(char const *_pText) {}
		virtual void f_VisitDouble(double _Value) {}
		virtual void f_VisitReserved3() {}
		virtual void f_VisitInt64(std::int64_t _Value) {}
		virtual void f_VisitInt32(std::int32_t _Value) {}
		virtual void f_VisitUInt64(std::uint64_t _Value) {}
		virtual void f_VisitUInt32(std::uint32_t _Value) {}

	protected:
		~CFormatValueVisitor() = default;
	};

	/// Selects, per traits of a format object, the output type, its write target and the heap for adapters and the
	/// overflow list. Specialised for every output the engine serves.
	template <typename t_CTraits>
	struct TCFormatOutputSelect;

	template <typename t_CTraits>
	class TCFormat;

	/// The traits of the default output per format-text character type (fg_Format without explicit traits).
	template <typename t_CChar>
	struct TCFormatDefaultTraits;
	template <>
	struct TCFormatDefaultTraits<char>
	{
		using CType = CStrTraits_CStr;
	};

	/// Fixed in-place outputs (64 and 256 char, 16 and 128 wchar_t in use): never allocate, cut at N - 1 units.
	template <typename t_CTraits, mint t_N>
	class TCFormatTargetFixed : public TCFormatTargetFixedBuffer<typename t_CTraits::CChar, t_N>
	{
	public:
		explicit TCFormatTargetFixed(TCStrImp_Fixed<t_CTraits, t_N> &o_Output)
			: TCFormatTargetFixedBuffer<typename t_CTraits::CChar, t_N>(o_Output.f_GetBuffer(), o_Output.f_GetLenField())
		{
		}
	};

	template <typename t_CTraits, mint t_N>
	struct TCFormatOutputSelect<TCTCStrTraits<t_CTraits, TCStrImp_Fixed<t_CTraits, t_N>>>
	{
		using COutput = TCStrImp_Fixed<t_CTraits, t_N>;
		using CTarget = TCFormatTargetFixed<t_CTraits, t_N>;
		using CAllocator = NMem::CAllocator_Heap;
		using COverflowAllocator = NMem::CAllocator_Heap;
	};

	/// Format traits of a fixed output of N units: TCFormat<TCFormatFixedTraits<char, 256>>.
	template <typename t_CChar, mint t_N>
	using TCFormatFixedTraits = TCTCStrTraits<TCStrTraits<t_CChar, 2, CDefaultStrParams>, TCStrImp_Fixed<TCStrTraits<t_CChar, 2, CDefaultStrParams>, t_N>>;

	/// The two growing outputs: UTF-8 strings on the tracked and on the non-tracked heap.
	template <>
	struct TCFormatOutputSelect<CStrTraits_CStr>
	{
		using COutput = TCStr<CStrTraits_CStr>;
		using CTarget = TCFormatTargetGrowing<COutput>;
		using CAllocator = NMem::CAllocator_Heap;
		using COverflowAllocator = NMem::CAllocator_Heap;
	};
	template <>
	struct TCFormatOutputSelect<CStrTraits_CStrNonTracked>
	{
		using COutput = TCStr<CStrTraits_CStrNonTracked>;
		using CTarget = TCFormatTargetGrowing<COutput>;
		using CAllocator = NMem::CAllocator_NonTrackedHeap;
		using COverflowAllocator = NMem::CAllocator_NonTrackedHeap;
	};

	/// One argument of a format call. Adapters refer to the caller's value; they never copy it.
	template <typename t_CFormat>
	class TICStrFormatType
	{
	public:
		using CTarget = typename t_CFormat::CTarget;
		using CChar = typename t_CFormat::CChar;

		virtual ~TICStrFormatType() {}
		/// Writes the value at io_Position (advanced past what was written) under the item code text _pSpec,
		/// which runs to the item's "}". Never throws for bad code text.
		virtual void f_Format(CTarget &o_Output, mint &io_Position, CChar const *_pSpec, t_CFormat &_Format) const = 0;
		virtual std::int64_t f_GetInt() const = 0;
		virtual float f_GetFloat() const = 0;
		virtual double f_GetDouble() const = 0;
		virtual void f_Visit(CFormatValueVisitor &_Visitor) const = 0;
	};

	/// Picks the adapter by argument type (FormatArguments.h).
	template <typename t_CFormat, typename t_CValue>
	struct TCFormatArgumentKind;

	namespace NFormatImpl
	{
		// The adders of the by-value and first-field kinds (FormatArgumentKinds.h).
		template <typename t_CFormat>
		void fg_AddPointer(t_CFormat &o_Format, void const *_pValue);
		template <typename t_CFormat>
		void fg_AddUInt32Value(t_CFormat &o_Format, std::uint32_t _Value);
		template <typename t_CFormat, typename t_CValue>
		void fg_AddLocalizationUInt32(t_CFormat &o_Format, t_CValue const &_Value);
	}

	/// Marker texts of the formatting loop.
	constexpr char const *gc_pFormatOutOfRange = "###format var out of range###";
	constexpr char const *gc_pFormatParseError = "###format var parse error###";

	template <typename t_CTraits>
	class TCFormat
	{
	public:
		using CSelect = TCFormatOutputSelect<t_CTraits>;
		using COutput = typename CSelect::COutput;
		using CTarget = typename CSelect::CTarget;
		using CChar = typename CTarget::CChar;
		using CAllocator = typename CSelect::CAllocator;
		using CArgument = TICStrFormatType<TCFormat>;
		using COverflowList = NContainer::TCVector
			<
				CArgument *
				, typename CSelect::COverflowAllocator
				, NContainer::CVectorBoundsCheckDefault
				, NContainer::CVectorData
				, NContainer::TCVectorStaticData_GrowDouble<16, 1>
			>
		;

		static constexpr umint mc_nInlineEntries = 16;
		static constexpr umint mc_nArenaWords = 64;
		static constexpr std::uintptr_t mc_TagHeap = 1; // adapter memory is freed with the format object
		static constexpr std::uintptr_t mc_TagDestroy = 2; // adapter destructor runs with the format object
		static constexpr std::uintptr_t mc_TagMask = 3;
		static constexpr CChar mc_EmptyText[1] = {0};

		/// The format text is not copied: it must outlive the object. A null text counts as the empty text.
		explicit TCFormat(CChar const *_pFormat) noexcept
			: fp_pFormat(_pFormat ? _pFormat : mc_EmptyText)
		{
		}
		TCFormat(TCFormat const &) = delete;
		TCFormat &operator=(TCFormat const &) = delete;
		~TCFormat();

		/// Adds one argument (the adder is picked by the value's type); the value must stay alive and unchanged
		/// until the text has been produced.
		template <typename t_CValue>
		TCFormat &operator<<(t_CValue const &_Value);
		TCFormat &operator<<(CChar const *_pText);

		/// The adders behind operator<<, by argument kind.
		template <typename t_CStr>
		TCFormat &f_ArgStr(t_CStr const &_Str)
		{
			return fp_ArgOfKind<t_CStr>(_Str);
		}
		TCFormat &f_ArgCStr(char const *_pText)
		{
			return fp_ArgOfKind<char const *>(_pText);
		}
		TCFormat &f_ArgWCStr(wchar_t const *_pText)
		{
			return fp_ArgOfKind<wchar_t const *>(_pText);
		}
		TCFormat &f_ArgInt32(std::int32_t const &_Value)
		{
			return fp_ArgOfKind<std::int32_t>(_Value);
		}
		TCFormat &f_ArgInt64(std::int64_t const &_Value)
		{
			return fp_ArgOfKind<std::int64_t>(_Value);
		}
		TCFormat &f_ArgUInt8(std::uint8_t const &_Value)
		{
			return fp_ArgOfKind<std::uint8_t>(_Value);
		}
		TCFormat &f_ArgUInt16(std::uint16_t const &_Value)
		{
			return fp_ArgOfKind<std::uint16_t>(_Value);
		}
		TCFormat &f_ArgUInt32(std::uint32_t const &_Value)
		{
			return fp_ArgOfKind<std::uint32_t>(_Value);
		}
		TCFormat &f_ArgUInt64(std::uint64_t const &_Value)
		{
			return fp_ArgOfKind<std::uint64_t>(_Value);
		}
		TCFormat &f_ArgDouble(double const &_Value)
		{
			return fp_ArgOfKind<double>(_Value);
		}
		/// UTF-16 strings of either heap (also wide fixed strings).
		template <typename t_CStr>
		TCFormat &f_ArgWStr(t_CStr const &_Str)
		{
			return fp_ArgOfKind<t_CStr>(_Str);
		}
		TCFormat &f_ArgWStrNonTracked(TCStr<CStrTraits_WStrNonTracked> const &_Str)
		{
			return f_ArgWStr(_Str);
		}
		/// A wide string reference; an unmeasured length is measured and stored back into it when formatted.
		TCFormat &f_ArgWStrRef(TCStrRef<wchar_t> const &_Ref)
		{
			return f_ArgWStr(_Ref);
		}
		/// Fixed in-place UTF-8 strings; an unmeasured length is measured and stored back when formatted.
		template <mint t_N>
		TCFormat &f_ArgFixedStr(TCStrFixed<t_N> const &_Str)
		{
			return f_ArgStr(_Str);
		}
		/// A value type of the localization engine: formats the unsigned 32-bit number of its first field.
		template <typename t_CValue>
		TCFormat &f_ArgLocalizationUInt32(t_CValue const &_Value)
		{
			NFormatImpl::fg_AddLocalizationUInt32(*this, _Value);
			return *this;
		}
		/// The pointer's address, taken now: 16 lower-case hexadecimal digits unless the item says otherwise.
		TCFormat &f_ArgPointer(void const *_pValue)
		{
			NFormatImpl::fg_AddPointer(*this, _pValue);
			return *this;
		}
		/// An unsigned 32-bit number taken now (the caller's variable need not outlive the call).
		TCFormat &f_ArgUInt32Value(std::uint32_t _Value)
		{
			NFormatImpl::fg_AddUInt32Value(*this, _Value);
			return *this;
		}

		/// Produces the text into a new output (growing outputs only). The automatic index restarts every call.
		COutput f_GetStr()
			requires(!CTarget::mc_bFixed);
		/// Produces the text into the given output, replacing its content.
		void f_GetStr(COutput &o_Output);
		/// Appends the text to the given output (growing outputs only).
		void f_AppendTo(COutput &o_Output)
			requires(!CTarget::mc_bFixed);

		/// Adapter construction in the arena or on the heap, then fp_AddArgument. t_CAdapter::mc_nWords is its cost.
		template <typename t_CAdapter, typename... tp_CArgs>
		void f_AddAdapter(std::uintptr_t _ExtraTag, tp_CArgs &&...p_Args);

		/// Appends one tagged entry; from the 17th argument on the entries live in the overflow list.
		void fp_AddArgument(CArgument *_pAdapter, std::uintptr_t _Tag);

		umint f_GetArgumentCount() const noexcept
		{
			return fp_nArguments;
		}
		/// Argument _Index, or null when there is none (index out of range, or an adapter that got no memory).
		CArgument *f_GetArgument(umint _Index) const noexcept
		{
			if (_Index >= fp_nArguments)
				return nullptr;
			return reinterpret_cast<CArgument *>(reinterpret_cast<std::uintptr_t>(fp_pEntries[_Index]) & ~mc_TagMask);
		}
		/// Takes the next automatic index and advances it.
		mint f_TakeAutoIndex() noexcept
		{
			return fp_NextAutoIndex++;
		}
		CChar const *f_GetFormatText() const noexcept
		{
			return fp_pFormat;
		}
		/// Replaces the format text (not copied: it must outlive its use; null is the empty text) and restarts the
		/// automatic index, so that one set of arguments can fill another text.
		void f_SetFormatText(CChar const *_pFormat) noexcept
		{
			fp_pFormat = _pFormat ? _pFormat : mc_EmptyText;
			fp_NextAutoIndex = 0;
		}

	private:
		// Every adder and operator<<: the argument kind of t_CKind adds _Value.
		template <typename t_CKind, typename t_CValue>
		TCFormat &fp_ArgOfKind(t_CValue const &_Value)
		{
			TCFormatArgumentKind<TCFormat, t_CKind>::fs_Add(*this, _Value);
			return *this;
		}
		void fp_Format(CChar const *_pText, COutput &o_Output);
		void fp_FormatAppend(CChar const *_pText, COutput &o_Output)
			requires(!CTarget::mc_bFixed);
		void fp_Run(CChar const *_pText, CTarget &o_Target, mint _Position);
		void fp_FormatIndex(CTarget &o_Target, mint &io_Position, umint _Index, CChar const *_pSpec);
		// Destroys the adapters that need it and frees the heap ones, in index order, then the overflow list.
		__attribute__((noinline)) void fp_DestroyArguments();
		// Moves the entries to a longer overflow list before entry fp_nArguments is stored; on failure the adapter
		// is given back and the error raised.
		__attribute__((noinline)) void fp_GrowEntries(CArgument *_pAdapter, std::uintptr_t _Tag);

		// Entries are adapter addresses with the two tag bits in their low bits.
		umint fp_nArguments = 0;
		mint fp_NextAutoIndex = 0;
		CArgument **fp_pEntries = fp_InlineEntries;
		CChar const *fp_pFormat;
		CArgument *fp_InlineEntries[mc_nInlineEntries];
		COverflowList fp_Overflow; // no block until the 17th argument
		alignas(8) std::uint64_t fp_Arena[mc_nArenaWords];
		std::uint32_t fp_ArenaUsed = 0;
	};

	template <typename t_CTraits>
	TCFormat<t_CTraits>::~TCFormat()
	{
		// Adapters in the arena without tags, and no overflow list, need nothing: the common object ends without a
		// call.
		std::uintptr_t Tags = 0;
		for (umint i = 0; i < fp_nArguments; ++i)
			Tags |= reinterpret_cast<std::uintptr_t>(fp_pEntries[i]);
		if ((Tags & mc_TagMask) || fp_Overflow.f_GetLen()) [[unlikely]]
			fp_DestroyArguments();
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_DestroyArguments()
	{
		for (umint i = 0; i < fp_nArguments; ++i)
		{
			std::uintptr_t Entry = reinterpret_cast<std::uintptr_t>(fp_pEntries[i]);
			auto *pAdapter = reinterpret_cast<CArgument *>(Entry & ~mc_TagMask);
			// An adapter that got no memory left a null entry; there is nothing to destroy or free.
			if (!pAdapter)
				continue;
			if (Entry & mc_TagDestroy)
				pAdapter->~CArgument();
			if (Entry & mc_TagHeap)
				CAllocator::fs_Free(pAdapter);
		}
		fp_Overflow.f_Clear();
	}

	template <typename t_CTraits>
	template <typename t_CAdapter, typename... tp_CArgs>
	void TCFormat<t_CTraits>::f_AddAdapter(std::uintptr_t _ExtraTag, tp_CArgs &&...p_Args)
	{
		constexpr std::uint32_t nWords = t_CAdapter::mc_nWords;
		static_assert(sizeof(t_CAdapter) <= nWords * 8 && alignof(t_CAdapter) <= 8);
		void *pMemory;
		std::uintptr_t Tag = _ExtraTag;
		if (fp_ArenaUsed + nWords <= mc_nArenaWords)
		{
			pMemory = fp_Arena + fp_ArenaUsed;
			fp_ArenaUsed += nWords;
		}
		else
		{
			Tag |= mc_TagHeap;
			umint Size = nWords * 8;
			try
			{
				pMemory = CAllocator::fs_Alloc(Size);
			}
			catch (NException::CExceptionMemory const &)
			{
				pMemory = nullptr;
			}
			if (!pMemory)
			{
				fp_AddArgument(nullptr, Tag);
				return;
			}
		}
		fp_AddArgument(::new (pMemory) t_CAdapter(std::forward<tp_CArgs>(p_Args)...), Tag);
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_AddArgument(CArgument *_pAdapter, std::uintptr_t _Tag)
	{
		umint n = fp_nArguments;
		if (n >= mc_nInlineEntries && umint(fp_Overflow.f_GetLen()) <= n) [[unlikely]]
			fp_GrowEntries(_pAdapter, _Tag);
		fp_pEntries[n] = reinterpret_cast<CArgument *>(reinterpret_cast<std::uintptr_t>(_pAdapter) | _Tag);
		fp_nArguments = n + 1;
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_GrowEntries(CArgument *_pAdapter, std::uintptr_t _Tag)
	{
		umint n = fp_nArguments;
		try
		{
			// The exact-length policy gives lists of 32, 64, 128, ... entries; the first takes the inline ones.
			bool bFirst = fp_Overflow.f_GetLen() == 0;
			fp_Overflow.f_SetLen(mint(2 * n));
			if (bFirst)
			{
				CArgument **pList = fp_Overflow.f_GetArray();
				for (umint i = 0; i < n; ++i)
					pList[i] = fp_InlineEntries[i];
			}
			fp_pEntries = fp_Overflow.f_GetArray();
		}
		catch (...)
		{
			// The adapter is not in the list yet: give its memory back so the object stays destructible.
			if (_pAdapter && (_Tag & mc_TagDestroy))
				_pAdapter->~CArgument();
			if (_pAdapter && (_Tag & mc_TagHeap))
				CAllocator::fs_Free(_pAdapter);
			throw;
		}
	}

	template <typename t_CTraits>
	auto TCFormat<t_CTraits>::f_GetStr() -> COutput
		requires(!CTarget::mc_bFixed)
	{
		COutput Output;
		fp_NextAutoIndex = 0;
		fp_Format(fp_pFormat, Output);
		return Output;
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::f_GetStr(COutput &o_Output)
	{
		fp_NextAutoIndex = 0;
		fp_Format(fp_pFormat, o_Output);
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::f_AppendTo(COutput &o_Output)
		requires(!CTarget::mc_bFixed)
	{
		fp_NextAutoIndex = 0;
		fp_FormatAppend(fp_pFormat, o_Output);
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_Format(CChar const *_pText, COutput &o_Output)
	{
		CTarget Target(o_Output);
		if (!Target.f_Start())
			return;
		fp_Run(_pText, Target, 0);
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_FormatAppend(CChar const *_pText, COutput &o_Output)
		requires(!CTarget::mc_bFixed)
	{
		CTarget Target(o_Output);
		mint Position = 0;
		if (!Target.f_StartAppend(Position))
			return;
		fp_Run(_pText, Target, Position);
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_FormatIndex(CTarget &o_Target, mint &io_Position, umint _Index, CChar const *_pSpec)
	{
		// Indexes are compared unsigned: a wrapped or negative index never reaches the entry array.
		CArgument *pArgument = f_GetArgument(_Index);
		if (!pArgument)
		{
			o_Target.f_AppendAscii(io_Position, gc_pFormatOutOfRange);
			return;
		}
		pArgument->f_Format(o_Target, io_Position, _pSpec, *this);
	}

	template <typename t_CTraits>
	void TCFormat<t_CTraits>::fp_Run(CChar const *_pText, CTarget &o_Target, mint _Position)
	{
		CChar const *pCursor = _pText;
		mint Position = _Position;
		for (;;)
		{
			EFormatRun RunEnd = o_Target.f_CopyRun(Position, pCursor);
			if (RunEnd == EFormatRun_Capacity)
				continue;
			if (RunEnd != EFormatRun_Brace)
				break;

			CChar Char = *pCursor;
			if (Char == 0)
				break; // "{" at the end of the text is dropped
			if (Char == '{')
			{
				o_Target.f_AppendUnit(Position, CChar('{'));
				++pCursor;
				continue;
			}

			CChar const *pSpec;
			if (Char == '\n')
			{
				o_Target.f_AppendUnit(Position, CChar('\r'));
				o_Target.f_AppendUnit(Position, CChar('\n'));
				pSpec = pCursor;
			}
			else if (Char == '*')
			{
				// The index is read from another argument: "{*k" or "{*" (automatic).
				++pCursor;
				std::uint32_t k = 0;
				bool bHaveK = false;
				while (*pCursor >= '0' && *pCursor <= '9')
				{
					k = k * 10u + std::uint32_t(*pCursor - '0');
					bHaveK = true;
					++pCursor;
				}
				while (*pCursor == ' ')
					++pCursor;
				if (*pCursor == ',')
					++pCursor;
				pSpec = pCursor;

				mint IndexArgument = bHaveK && std::int32_t(k) >= 0 ? mint(std::int32_t(k)) : f_TakeAutoIndex();
				CArgument *pIndexArgument = f_GetArgument(umint(IndexArgument));
				if (!pIndexArgument)
					o_Target.f_AppendAscii(Position, gc_pFormatOutOfRange);
				else
				{
					std::int64_t Index = pIndexArgument->f_GetInt();
					if (Index < 0)
						Index = f_TakeAutoIndex();
					fp_FormatIndex(o_Target, Position, umint(Index), pSpec);
				}
			}
			else if (Char >= '0' && Char <= '9')
			{
				umint n = 0;
				while (*pCursor >= '0' && *pCursor <= '9')
				{
					n = n * 10u + umint(*pCursor - '0');
					++pCursor;
				}
				while (*pCursor == ' ')
					++pCursor;
				if (*pCursor == ',')
					++pCursor;
				pSpec = pCursor;
				if (std::int64_t(n) == -16324)
					o_Target.f_AppendAscii(Position, gc_pFormatParseError);
				else if (std::int64_t(n) < 0)
					o_Target.f_AppendAscii(Position, gc_pFormatOutOfRange);
				else
					fp_FormatIndex(o_Target, Position, n, pSpec);
			}
			else
			{
				pSpec = pCursor;
				fp_FormatIndex(o_Target, Position, umint(f_TakeAutoIndex()), pSpec);
			}

			// The first "}" ends the item, whatever a formatter read.
			pCursor = NPrivate::fg_FindUnitOrZero(pSpec, CChar('}'));
			if (*pCursor)
				++pCursor;
		}
		o_Target.f_Finish(Position);
	}
}

#include "dravinkel/string/source/FormatArguments.h"
#include "dravinkel/string/source/FormatArgumentKinds.h"

namespace NDvk
{
	template <typename t_CFormat>
	struct TCTypeName<NStr::TICStrFormatType<t_CFormat>> : TCTemplateTypeName<"class NDvk::NStr::TICStrFormatType", t_CFormat>
	{
	};
	template <typename t_CTraits>
	struct TCTypeName<NStr::TCFormat<t_CTraits>> : TCTemplateTypeName<"class NDvk::NStr::TCFormat", t_CTraits>
	{
	};
	template <>
	struct TCTypeName<NStr::CDefaultStrParams> : TCTypeNameDef<"struct NDvk::NStr::CDefaultStrParams">
	{
	};
	template <typename t_CTraits, typename t_CStrImp>
	struct TCTypeName<NStr::TCTCStrTraits<t_CTraits, t_CStrImp>> : TCTemplateTypeName<"struct NDvk::NStr::TCTCStrTraits", t_CTraits, t_CStrImp>
	{
	};
	template <typename t_CTraits, mint t_N>
	struct TCTypeName<NStr::TCStrImp_Fixed<t_CTraits, t_N>>
		: TCTemplateTypeName<"class NDvk::NStr::TCStrImp_Fixed", t_CTraits, TCTypeNameValue<t_N>>
	{
	};
}

namespace NDvk::NStr
{
	template <typename t_CTraits>
	template <typename t_CValue>
	auto TCFormat<t_CTraits>::operator<<(t_CValue const &_Value) -> TCFormat &
	{
		return fp_ArgOfKind<t_CValue>(_Value);
	}

	template <typename t_CTraits>
	auto TCFormat<t_CTraits>::operator<<(CChar const *_pText) -> TCFormat &
	{
		return fp_ArgOfKind<CChar const *>(_pText);
	}

	/// One format call: the text with the arguments in order, into a new output of the traits' type (a CStr for a
	/// UTF-8 text unless given: fg_Format<CStrTraits_CStrNonTracked>("{}", x)).
	template <typename t_CTraits = void, typename t_CChar, typename... tp_CArgs>
	auto fg_Format(t_CChar const *_pFormat, tp_CArgs const &...p_Args)
	{
		using CTraits = std::conditional_t<std::is_void_v<t_CTraits>, typename TCFormatDefaultTraits<t_CChar>::CType, t_CTraits>;
		TCFormat<CTraits> Format(_pFormat);
		if constexpr (sizeof...(p_Args) > 0)
			(Format << ... << p_Args);
		return Format.f_GetStr();
	}

	/// fg_Format with the format text held in a string.
	template <typename t_CTraits = void, typename t_CStrTraits, typename... tp_CArgs>
	auto fg_Format(TCStr<t_CStrTraits> const &_Format, tp_CArgs const &...p_Args)
	{
		return fg_Format<t_CTraits>(_Format.f_GetStr(), p_Args...);
	}

	/// Appends one formatted text to a growing output in place (the output keeps its text).
	template <typename t_CStrTraits, typename... tp_CArgs>
	void fg_FormatAppend(TCStr<t_CStrTraits> &o_Output, typename TCStr<t_CStrTraits>::CChar const *_pFormat, tp_CArgs const &...p_Args)
	{
		TCFormat<t_CStrTraits> Format(_pFormat);
		if constexpr (sizeof...(p_Args) > 0)
			(Format << ... << p_Args);
		Format.f_AppendTo(o_Output);
	}
}
