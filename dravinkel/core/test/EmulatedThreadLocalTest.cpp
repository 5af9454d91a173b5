// Thread-local variables in the framework's storage: each thread starts from the variable's initial value (copied or
// zero-filled) at the alignment it asks for, keeps its own value, leaves the thread's last error as it was, and gives
// its storage back when it ends. The storage's own count of threads proves that it is the one linked.
#include "dravinkel/core/source/platform/EmulatedThreadLocal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace
{
	thread_local int t_Counter = 1000;
	thread_local std::uint64_t t_Zero[4];
	struct alignas(64) CWide
	{
		char m_Bytes[64] = {'w'};
	};
	thread_local CWide t_Wide;

	struct CSeen
	{
		int m_First = 0;
		int m_Last = 0;
		bool m_bZero = false;
		bool m_bAligned = false;
		bool m_bInitialCopied = false;
		DWORD m_LastError = 0;
	};

	// What one thread sees of the variables; its own count runs from the initial value on.
	CSeen fs_Use(int _nIncrements)
	{
		CSeen Seen;
		SetLastError(0x1234);
		Seen.m_First = t_Counter;
		Seen.m_LastError = GetLastError();
		for (int i = 0; i < _nIncrements; ++i)
			++t_Counter;
		Seen.m_Last = t_Counter;
		Seen.m_bZero = t_Zero[0] == 0 && t_Zero[3] == 0;
		t_Zero[0] = std::uint64_t(_nIncrements);
		Seen.m_bAligned = (reinterpret_cast<std::uintptr_t>(&t_Wide) % 64) == 0;
		Seen.m_bInitialCopied = t_Wide.m_Bytes[0] == 'w' && t_Wide.m_Bytes[63] == 0;
		return Seen;
	}
}

TEST(EmulatedThreadLocal, EachThreadStartsFromTheInitialValueAndGivesItsStorageBackAtItsEnd)
{
	constexpr int c_nThreads = 8;
	fs_Use(1); // the test's own thread holds values from here on, in the framework's storage
	std::uint32_t const nThreadsBefore = NDvk::NSys::fg_EmulatedThreadLocal_Threads();
	ASSERT_LE(1u, nThreadsBefore);
	std::vector<CSeen> Seen(c_nThreads);
	std::vector<std::thread> Threads;
	for (int i = 0; i < c_nThreads; ++i)
		Threads.emplace_back([&Seen, i] { Seen[i] = fs_Use(i + 1); });
	for (auto &Thread : Threads)
		Thread.join();
	for (int i = 0; i < c_nThreads; ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(1000, Seen[i].m_First);
		EXPECT_EQ(1000 + i + 1, Seen[i].m_Last);
		EXPECT_TRUE(Seen[i].m_bZero);
		EXPECT_TRUE(Seen[i].m_bAligned);
		EXPECT_TRUE(Seen[i].m_bInitialCopied);
		EXPECT_EQ(0x1234u, Seen[i].m_LastError);
	}
	EXPECT_EQ(1001, t_Counter);
	EXPECT_EQ(1u, t_Zero[0]);
	EXPECT_EQ(nThreadsBefore, NDvk::NSys::fg_EmulatedThreadLocal_Threads());
}
