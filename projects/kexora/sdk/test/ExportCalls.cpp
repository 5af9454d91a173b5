#include "projects/kexora/sdk/test/ExportCalls.h"

#include "projects/kexora/sdk/source/Exports.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace
{
	// The static_assert makes any parameter type other than int32, pointer, float or double a
	// compile error, so a new kind in the list cannot slip past the table.
	template <typename t_CArg>
	constexpr char fg_Kind()
	{
		if constexpr (std::is_same_v<t_CArg, std::int32_t>)
			return 'i';
		else if constexpr (std::is_pointer_v<t_CArg>)
			return 'p'; // also the table's c and s: read-only records and texts are addresses too
		else if constexpr (std::is_same_v<t_CArg, float>)
			return 'f';
		else
		{
			static_assert(std::is_same_v<t_CArg, double>);
			return 'd';
		}
	}

	// The kinds of a parameter list given as a function type, e.g. void(std::int32_t, void *) -> "ip".
	template <typename t_CFunction>
	struct TCKinds;
	template <typename... t_CArgs>
	struct TCKinds<void(t_CArgs...)>
	{
		static std::string fs_Get()
		{
			// The pack expansion gives one letter per parameter, in order. An empty parameter list
			// gives an empty string.
			return std::string{fg_Kind<t_CArgs>()...};
		}
	};
}

std::vector<CExportEntry> const &fg_ExportTable()
{
	// A function-local static, so it is built once, on first call, and the order of entries is the
	// order of the list.
	static std::vector<CExportEntry> const s_Table = []
	{
		std::vector<CExportEntry> Table;
// Each hook appends one entry. An entry with no slot gets -1 and no kinds. Forwarders and the
// library's own exports differ only in m_bOwn. Here t is the parenthesised parameter list, so void
// t forms a function type.
#define QVTSDK_ON_NOSLOT(n) Table.push_back({-1, #n, "", true});
#define QVTSDK_ON_FORWARD(s, n, t, p, a) Table.push_back({s, #n, TCKinds<void t>::fs_Get(), false});
#define QVTSDK_ON_OWN(s, n, t, p, a) Table.push_back({s, #n, TCKinds<void t>::fs_Get(), true});
#include "projects/kexora/sdk/source/ForEachExport.h"
		return Table;
	}();
	return s_Table;
}

// A linear search over all entries that returns the first entry whose name matches.
CExportEntry const &fg_FindExport(std::string const &_Name)
{
	for (auto const &Entry : fg_ExportTable())
	{
		if (Entry.m_Name == _Name)
			return Entry;
	}
	throw std::runtime_error("no such export " + _Name);
}

// Distinct bits for argument i of every export: integers and addresses carry the slot, floats a value that
// no narrower type holds.
std::uint64_t fg_ArgumentPattern(int _Slot, int _iArg, char _Kind)
{
	switch (_Kind)
	{
	// Example: slot 10, argument 0 gives 0x80000000 | 0xA00 | 1 = 0x80000A01. The top bit is set,
	// so the value is negative as an int32.
	case 'i': return std::uint32_t(0x80000000u | (_Slot << 8) | (_iArg + 1));
	// Example: slot 10, argument 1 gives 0xA5C3000000000000 | 0xA0000 | 0x20 | 0x9 =
	// 0xA5C30000000A0029.
	case 'p': return 0xA5C3000000000000ull | (std::uint64_t(_Slot) << 16) | std::uint64_t(_iArg + 1) << 4 | 0x9;
	// The float depends only on the slot, so every float argument of one export gets the same
	// bits.
	case 'f': return std::bit_cast<std::uint32_t>(float(_Slot) + 0.3f);
	case 'd': return std::bit_cast<std::uint64_t>(double(_Slot) + 0.1 + 1e-12);
	}
	// An unknown kind gives 0.
	return 0;
}

namespace
{
	// Turns the pattern back into the parameter's type: the low 32 bits for integers and floats,
	// and all 64 bits for doubles and pointers.
	template <typename t_C>
	t_C fs_Value(std::uint64_t _Bits)
	{
		if constexpr (std::is_same_v<t_C, std::int32_t>)
			return std::int32_t(std::uint32_t(_Bits));
		else if constexpr (std::is_same_v<t_C, float>)
			return std::bit_cast<float>(std::uint32_t(_Bits));
		else if constexpr (std::is_same_v<t_C, double>)
			return std::bit_cast<double>(_Bits);
		else
			return reinterpret_cast<t_C>(_Bits);
	}

	// Unlike fg_Kind, this treats every other type as a pointer and has no static_assert.
	template <typename t_C>
	constexpr char fs_KindOf()
	{
		if constexpr (std::is_same_v<t_C, std::int32_t>)
			return 'i';
		else if constexpr (std::is_same_v<t_C, float>)
			return 'f';
		else if constexpr (std::is_same_v<t_C, double>)
			return 'd';
		else
			return 'p';
	}

	// Strips the leading handle from a forwarder's pointer type, so the tuple counts only the
	// arguments that get patterns.
	template <typename t_FFunction>
	struct TCArgs;
	template <typename... t_CArgs>
	struct TCArgs<std::int32_t (*)(CKXSDK_SessionHandle *, t_CArgs...)>
	{
		using CTuple = std::tuple<t_CArgs...>;
	};

	template <typename t_FFunction>
	struct TCCaller;
	template <typename... t_CArgs>
	struct TCCaller<std::int32_t (*)(CKXSDK_SessionHandle *, t_CArgs...)>
	{
		// Each parameter's index in the sequence picks its pattern. _Slot is marked maybe_unused
		// because with no parameters the expansion never uses it.
		template <std::size_t... t_Indices>
		static std::int32_t fs_Call(void *_pFunction, CKXSDK_SessionHandle *_pHandle, [[maybe_unused]] int _Slot, std::index_sequence<t_Indices...>)
		{
			using FFunction = std::int32_t (*)(CKXSDK_SessionHandle *, t_CArgs...);
			return reinterpret_cast<FFunction>(_pFunction)(
				_pHandle, fs_Value<t_CArgs>(fg_ArgumentPattern(_Slot, int(t_Indices), fs_KindOf<t_CArgs>()))...);
		}
	};

	template <typename t_FFunction>
	std::int32_t fs_CallWith(void *_pFunction, CKXSDK_SessionHandle *_pHandle, int _Slot)
	{
		return TCCaller<t_FFunction>::fs_Call(_pFunction, _pHandle, _Slot, std::make_index_sequence<std::tuple_size_v<typename TCArgs<t_FFunction>::CTuple>>());
	}
}

std::map<std::string, FExportCall> const &fg_ExportCallers()
{
	static std::map<std::string, FExportCall> const s_Callers = []
	{
		std::map<std::string, FExportCall> Callers;
// A captureless lambda converts to FExportCall. QVTSDK_PREFIX_COMMA t expands to ", args" or, for
// an empty list, to nothing, so a forwarder with no arguments gets just the handle.
#define QVTSDK_ON_FORWARD(s, n, t, p, a)                                                                               \
	Callers[#n] = [](void *_pFunction, CKXSDK_SessionHandle *_pHandle, int _Slot) -> std::int32_t                      \
	{                                                                                                                  \
		using FFunction = std::int32_t (*)(CKXSDK_SessionHandle * QVTSDK_PREFIX_COMMA t);                              \
		return fs_CallWith<FFunction>(_pFunction, _pHandle, _Slot);                                                    \
	};
// This can be defined after its use in the hook because the hook is expanded only inside the
// include below.
#define QVTSDK_PREFIX_COMMA(...) __VA_OPT__(, ) __VA_ARGS__
#include "projects/kexora/sdk/source/ForEachExport.h"
		return Callers;
	}();
	return s_Callers;
}

// Only forwarders have callers, so the count returned is the number of forwarders found in the
// library.
int fg_CallEveryForwarder(HMODULE _hLibrary, CKXSDK_SessionHandle *_pHandle, CStandInState &_State)
{
	// Results pass through unchanged, a set top bit included.
	_State.m_ResultBase = std::int32_t(0x80000000u);
	int nCalled = 0;
	for (auto const &[Name, fCall] : fg_ExportCallers())
	{
		CExportEntry const &Entry = fg_FindExport(Name);
		// A missing export counts as a test failure, but the loop goes on with the rest.
		void *pFunction = reinterpret_cast<void *>(GetProcAddress(_hLibrary, Name.c_str()));
		EXPECT_NE(nullptr, pFunction) << Name;
		if (!pFunction)
			continue;
		std::int64_t Before = _State.m_SlotCalls[Entry.m_Slot].load();
		std::int32_t Result = fCall(pFunction, _pHandle, Entry.m_Slot);
		EXPECT_EQ(std::int32_t(0x80000000u + Entry.m_Slot), Result) << Name;
		EXPECT_EQ(Before + 1, _State.m_SlotCalls[Entry.m_Slot].load()) << Name;
		CStandInCall const &Call = _State.m_LastCall;
		EXPECT_EQ(Entry.m_Slot, Call.m_Slot) << Name;
		EXPECT_EQ(int(Entry.m_Kinds.size()), Call.m_nArgs) << Name;
		// The loop is bounded by both counts, so a count mismatch, already reported above, cannot
		// read past either list.
		for (int iArg = 0; iArg < Call.m_nArgs && iArg < int(Entry.m_Kinds.size()); ++iArg)
			EXPECT_EQ(fg_ArgumentPattern(Entry.m_Slot, iArg, Entry.m_Kinds[iArg]), Call.m_Args[iArg]) << Name << " argument " << iArg;
		++nCalled;
	}
	// The base is put back to 0 so later tests see results without the top bit.
	_State.m_ResultBase = 0;
	return nCalled;
}
