/*
 * Checks that a thread-local shared value hands each thread its own reference to the object last
 * set. A thread keeps that reference until its next f_Get, or until the thread ends. A CContext
 * counts itself in a shared atomic while it lives, so the tests can see when each thread lets an
 * old object go. The first test steps a reader thread through Win32 events. The second test shows
 * that an object held through the base class is destroyed through its own destructor.
 */
#include "dravinkel/function/source/ThreadLocalSharedValue.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

using namespace NDvk;

namespace
{
	// Each live instance adds one to the counter it is given, so the counter equals the number of
	// contexts not yet destroyed.
	struct CContext : public NPtr::CSharedObject
	{
		explicit CContext(int _Tag, std::atomic<int> &_nAlive) : m_Tag(_Tag), m_pAlive(&_nAlive)
		{
			++_nAlive;
		}
		virtual ~CContext()
		{
			--*m_pAlive;
		}
		int m_Tag;
		// Kept as a pointer so the destructor can decrement the same counter that the constructor
		// incremented.
		std::atomic<int> *m_pAlive;
	};
}

TEST(ThreadLocalSharedValue, ThreadsPickUpANewValueOnTheirNextRead)
{
	std::atomic<int> nAlive{0};
	// Starts unset, so the first f_Get yields null.
	NThread::TCThreadLocalSharedValue<CContext> Value;
	EXPECT_EQ(Value.f_Get(), nullptr);
	Value.f_Set(NPtr::fg_MakeShared<CContext>(1, nAlive));
	EXPECT_EQ(Value.f_Get()->m_Tag, 1);

	// These are auto-reset events: each SetEvent releases exactly one wait. This is why hDone can
	// signal both of the reader's reads in turn.
	HANDLE hRead = CreateEventW(nullptr, FALSE, FALSE, nullptr);
	HANDLE hReadAgain = CreateEventW(nullptr, FALSE, FALSE, nullptr);
	HANDLE hDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
	int Tags[2] = {0, 0};
	std::thread Reader([&] {
		Tags[0] = Value.f_Get()->m_Tag;
		SetEvent(hDone);
		WaitForSingleObject(hReadAgain, INFINITE);
		Tags[1] = Value.f_Get()->m_Tag;
		SetEvent(hDone);
		// Keeps the reader thread alive, still holding its copy of context 2, while the main
		// thread sets context 3.
		WaitForSingleObject(hRead, INFINITE);
	});
	WaitForSingleObject(hDone, INFINITE);
	EXPECT_EQ(Tags[0], 1);

	Value.f_Set(NPtr::fg_MakeShared<CContext>(2, nAlive));
	EXPECT_EQ(Value.f_Get()->m_Tag, 2); // this thread dropped its copy of 1
	// Two contexts are alive: context 2 held by the value and by this thread, and context 1 still
	// held by the reader.
	EXPECT_EQ(nAlive.load(), 2);        // the reader still holds 1
	SetEvent(hReadAgain);
	WaitForSingleObject(hDone, INFINITE);
	EXPECT_EQ(Tags[1], 2);
	EXPECT_EQ(nAlive.load(), 1); // the reader's next read released the old object

	// A thread that never reads again keeps its copy until it ends.
	Value.f_Set(NPtr::fg_MakeShared<CContext>(3, nAlive));
	// Two contexts are alive: context 3 and context 2, which this thread still holds.
	EXPECT_EQ(nAlive.load(), 2);
	SetEvent(hRead);
	Reader.join();
	// Ending the reader did not drop context 2, because this thread's own copy still references
	// it.
	EXPECT_EQ(nAlive.load(), 2); // this thread still holds 2: it has not read since
	EXPECT_EQ(Value.f_Get()->m_Tag, 3);
	EXPECT_EQ(nAlive.load(), 1);
	for (HANDLE h : {hRead, hReadAgain, hDone})
		CloseHandle(h);
}

TEST(ThreadLocalSharedValue, PolymorphicObjectsGoThroughTheirVirtualDestructor)
{
	// Static, so the local class can reach it without a capture.
	static std::atomic<int> s_nDestroyed{0};
	struct CTranslation : public NThread::CThreadLocalSharedObject
	{
		~CTranslation() override
		{
			++s_nDestroyed;
		}
	};
	NThread::CThreadLocalSharedValue Value;
	// Converted to a pointer to the base class, because the untyped value stores
	// CThreadLocalSharedObject.
	Value.f_Set(NPtr::TCSharedPointer<NThread::CThreadLocalSharedObject>(NPtr::fg_MakeShared<CTranslation>()));
	EXPECT_NE(dynamic_cast<CTranslation *>(Value.f_Get()), nullptr);
	Value.f_Set(nullptr);
	EXPECT_EQ(s_nDestroyed.load(), 0); // this thread's copy keeps it
	EXPECT_EQ(Value.f_Get(), nullptr);
	// This thread's f_Get replaced its held copy with null, which destroyed the object through its
	// virtual destructor.
	EXPECT_EQ(s_nDestroyed.load(), 1);
}
