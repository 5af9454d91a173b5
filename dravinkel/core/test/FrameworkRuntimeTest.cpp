/*
 * Tests the framework run-time object: command-line splitting, the exit-callback registry, shared
 * services created on first request through installable hooks, clock-change callbacks and the
 * module's class registry. Exit records are intrusive list nodes added to a CExitCallbacks
 * registry. fs_RunExitCallbacks sorts them stably by priority and runs them from the highest down,
 * and callbacks may remove their own record. The service fixture replaces the create, stop and
 * delete steps of the thread pool and wakeup timer with counting hooks. Tests can then count each
 * step without real services and restore empty hooks afterwards.
 */
#include "dravinkel/core/source/FrameworkRuntime.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/time/source/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace NDvk;
using NDvk::NStr::CStr;

namespace NFrameworkRuntimeTest
{
	std::vector<std::string> fg_Split(char const *_pText)
	{
		// The split runs in two passes. The first pass gets a null output and only counts; the
		// second writes the arguments.
		mint nArguments = CFrameworkRuntime::fs_SplitCommandLine(_pText, nullptr);
		// One extra slot is preloaded with "untouched" so that any write past the counted
		// arguments shows up.
		std::vector<CStr> Arguments(size_t(nArguments) + 1, CStr("untouched"));
		EXPECT_EQ(nArguments, CFrameworkRuntime::fs_SplitCommandLine(_pText, Arguments.data()));
		EXPECT_STREQ("untouched", Arguments.back().f_GetStr()) << "wrote past the counted arguments";
		std::vector<std::string> Result;
		for (mint i = 0; i < nArguments; ++i)
			Result.push_back(Arguments[size_t(i)].f_GetStr());
		return Result;
	}

	// Exit records that note the order in which they run.
	struct CRecordingExitRecord : CFrameworkRuntime::CExitRecord
	{
		int m_Id = 0;
		// m_pCalls is the fixture's shared list, so the order of calls across all records can be
		// compared.
		std::vector<int> *m_pCalls = nullptr;
		// m_nCalls counts the calls per record, which proves each callback ran exactly once.
		int m_nCalls = 0;
	};

	void fg_RecordAndRemove(CFrameworkRuntime::CExitRecord &_Record);

	// A callback receives only its record, so the registry to unlink from is reached through this
	// global. SetUp sets it and TearDown clears it.
	CFrameworkRuntime::CExitCallbacks *g_pRegistry = nullptr;

	void fg_RecordAndRemove(CFrameworkRuntime::CExitRecord &_Record)
	{
		auto &Record = static_cast<CRecordingExitRecord &>(_Record);
		Record.m_pCalls->push_back(Record.m_Id);
		++Record.m_nCalls;
		CFrameworkRuntime::f_RemoveCallback(*g_pRegistry, Record);
	}

	// This callback leaves its record linked, to check that the runner neither repeats it nor
	// loops on it.
	void fg_RecordOnly(CFrameworkRuntime::CExitRecord &_Record)
	{
		auto &Record = static_cast<CRecordingExitRecord &>(_Record);
		Record.m_pCalls->push_back(Record.m_Id);
		++Record.m_nCalls;
	}

	// This callback records its call before throwing, so the test can confirm it ran.
	void fg_RecordAndThrow(CFrameworkRuntime::CExitRecord &_Record)
	{
		fg_RecordOnly(_Record);
		DvkThrow(NException::CException, "exit callback failed");
	}

	class CExitCallbacksTest : public ::testing::Test
	{
	protected:
		void SetUp() override { g_pRegistry = &m_Registry; }
		void TearDown() override { g_pRegistry = nullptr; }

		// The records live in a deque because emplace_back there keeps earlier references valid
		// while the list links to them. Priority and callback are set before f_AddCallback.
		CRecordingExitRecord &f_Add(int _Id, mint _Priority, void (*_fCallback)(CFrameworkRuntime::CExitRecord &) = fg_RecordAndRemove)
		{
			auto &Record = m_Records.emplace_back();
			Record.m_Id = _Id;
			Record.m_Priority = _Priority;
			Record.m_fCallback = _fCallback;
			Record.m_pCalls = &m_Calls;
			CFrameworkRuntime::f_AddCallback(m_Registry, Record);
			return Record;
		}

		CFrameworkRuntime::CExitCallbacks m_Registry;
		std::deque<CRecordingExitRecord> m_Records;
		std::vector<int> m_Calls;
	};

	// Stand-ins for the services built above the run-time object: the run-time object only stores their
	// pointers, so any address serves as one.
	struct CServiceCounters
	{
		// The counters are atomic because several threads may run the create hook at once.
		std::atomic<int> m_nCreated{0};
		std::atomic<int> m_nStopped{0};
		std::atomic<int> m_nDeleted{0};
		bool m_bThrowOnCreate = false;
		// m_Storage is only an address handed out as the service pointer. Nothing is constructed
		// there; the hooks just compare the pointers.
		alignas(64) unsigned char m_Storage[64] = {};
	};
	CServiceCounters g_PoolCounters;
	CServiceCounters g_TimerCounters;

	// The counters come in as a reference template parameter. The captureless lambdas can reach
	// them, and each service type gets its own set.
	template <typename t_CService, CServiceCounters &t_Counters>
	TCRuntimeServiceHooks<t_CService> fg_CountingHooks()
	{
		TCRuntimeServiceHooks<t_CService> Hooks;
		// When flagged, the create hook throws before counting, so a failed create leaves
		// m_nCreated unchanged.
		Hooks.m_fCreate = []() -> t_CService *
		{
			if (t_Counters.m_bThrowOnCreate)
				DvkThrow(NException::CException, "construction failed");
			++t_Counters.m_nCreated;
			std::this_thread::yield(); // widen the window in which a second creator could slip in
			return reinterpret_cast<t_CService *>(t_Counters.m_Storage);
		};
		Hooks.m_fStop = [](t_CService *_pService)
		{
			EXPECT_EQ(reinterpret_cast<t_CService *>(t_Counters.m_Storage), _pService);
			++t_Counters.m_nStopped;
		};
		Hooks.m_fDelete = [](t_CService *_pService)
		{
			EXPECT_EQ(reinterpret_cast<t_CService *>(t_Counters.m_Storage), _pService);
			++t_Counters.m_nDeleted;
		};
		return Hooks;
	}

	class CRuntimeServicesTest : public ::testing::Test
	{
	protected:
		// The counters are globals that persist across tests, so they are reset before the hooks
		// are installed.
		void SetUp() override
		{
			for (auto *pCounters : {&g_PoolCounters, &g_TimerCounters})
			{
				pCounters->m_nCreated = 0;
				pCounters->m_nStopped = 0;
				pCounters->m_nDeleted = 0;
				pCounters->m_bThrowOnCreate = false;
			}
			CFrameworkRuntime::fs_SetServiceHooks(fg_CountingHooks<NConcurrency::CThreadPool, g_PoolCounters>());
			CFrameworkRuntime::fs_SetServiceHooks(fg_CountingHooks<NTime::CWakeupTimer, g_TimerCounters>());
		}
		void TearDown() override
		{
			// Empty hooks put the default back. With no hooks, the getters return null, as the
			// test without a service shows.
			CFrameworkRuntime::fs_SetServiceHooks(TCRuntimeServiceHooks<NConcurrency::CThreadPool>{});
			CFrameworkRuntime::fs_SetServiceHooks(TCRuntimeServiceHooks<NTime::CWakeupTimer>{});
		}
	};
}

using namespace NFrameworkRuntimeTest;

TEST(CommandLine, SplitsAsTheFrameworkQuotes)
{
	struct CCase
	{
		char const *m_pText;
		std::vector<std::string> m_Arguments;
	};
	// Blanks are space, tab, CR, LF and backspace. In double quotes only \\, \" and \n are
	// escapes. In single quotes only \' is one, so 'c\\d' stays c\\d.
	CCase const Cases[] = {
		{"", {}},
		{"a", {"a"}},
		{"a  b", {"a", "b"}},
		{"a b ", {"a", "b"}},
		{"a \"\" b", {"a", "", "b"}},
		{"x 'a\"b' \"c d\"", {"x", "a\"b", "c d"}},
		{"\"a\\nb\"", {"a\nb"}},
		{"a\tb\rc\nd\be", {"a", "b", "c", "d", "e"}},
		{"a\x0B\x0C" "b", {"a\x0B\x0C" "b"}}, // vertical tab and form feed are not separators
		{"C:\\dir\\file", {"C:\\dir\\file"}}, // outside quotes a backslash is plain
		{"\"C:\\\\dir\\\\\"", {"C:\\dir\\"}},
		{"\"say \\\"hi\\\"\"", {"say \"hi\""}},
		{"\"a\\xb\"", {"a\\xb"}},              // other escapes stay as written
		{"\"a\\\"", {"a\""}},                  // \" does not end the quote; the text ends inside it
		{"'it\\'s' 'a\\nb' 'c\\\\d'", {"it's", "a\\nb", "c\\\\d"}},
		{"'a b\tc' \"d'e\"", {"a b\tc", "d'e"}},
		{"ab\"c d\"ef", {"abc def"}},          // quotes join to their neighbours
		{"\"unterminated arg", {"unterminated arg"}},
		{"'unterminated", {"unterminated"}},
		{" a", {"a"}},                         // blanks before the first argument make no empty argument
		{"\t\r\n  a  b", {"a", "b"}},
		{"   ", {}},
		{" \"\" a", {"", "a"}},                // a quoted empty first argument stays
		{"''", {}},                            // an empty quoted text at the end is not stored
		{"'' x", {"", "x"}},
		{"-Service -Name=\"My Service\"", {"-Service", "-Name=My Service"}},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_Arguments, fg_Split(Case.m_pText)) << "command line: " << Case.m_pText;
}

TEST(CommandLine, StoredAndSplitByTheRuntime)
{
	// The run-time object stores the text as given and splits it into arguments.
	CFrameworkRuntime Runtime(false);
	Runtime.f_SetCommandLine("-RunAsProgram \"C:\\Program Files\\x\" last");
	EXPECT_STREQ("-RunAsProgram \"C:\\Program Files\\x\" last", Runtime.f_GetCommandLine().f_GetStr());
	auto const &Arguments = Runtime.f_GetArguments();
	ASSERT_EQ(3, Arguments.f_GetLen());
	EXPECT_STREQ("-RunAsProgram", Arguments[0].f_GetStr());
	EXPECT_STREQ("C:\\Program Files\\x", Arguments[1].f_GetStr());
	EXPECT_STREQ("last", Arguments[2].f_GetStr());
	// An empty text leaves zero arguments.
	Runtime.f_SetCommandLine("");
	EXPECT_EQ(0, Runtime.f_GetArguments().f_GetLen());
	// A text that still starts with the blanks after the program name gives the same arguments.
	Runtime.f_SetCommandLine("  -Service");
	ASSERT_EQ(1, Runtime.f_GetArguments().f_GetLen());
	EXPECT_STREQ("-Service", Runtime.f_GetArguments()[0].f_GetStr());
}

TEST_F(CExitCallbacksTest, RunByPriorityFromTheBackStably)
{
	f_Add(1, 128);
	f_Add(2, 200);
	f_Add(3, 128);
	// The records are sorted ascending and run from the back. 200 goes first, then of the two 128s
	// the later one (3) runs before 1.
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	EXPECT_EQ((std::vector<int>{2, 3, 1}), m_Calls);
	// The list ends empty because each callback removed its own record.
	EXPECT_TRUE(m_Registry.f_GetList().f_IsEmpty());
}

TEST_F(CExitCallbacksTest, ManyRecordsMergeStably)
{
	// More than one run of eight, with many equal priorities: among equals the last registered runs first.
	std::vector<std::pair<mint, int>> Expected;
	for (int i = 0; i < 37; ++i)
	{
		// Priorities cycle through five values 64 apart. For example i=1 gives 7%5=2, so priority
		// 128, and i=5 gives 0.
		mint Priority = (i * 7) % 5 * 64;
		f_Add(i, Priority);
		Expected.push_back({Priority, i});
	}
	// The expected order is a stable ascending sort read backwards, which is how the runner walks
	// its list.
	std::stable_sort(Expected.begin(), Expected.end(), [](auto const &_Left, auto const &_Right) { return _Left.first < _Right.first; });
	std::vector<int> ExpectedCalls;
	for (auto It = Expected.rbegin(); It != Expected.rend(); ++It)
		ExpectedCalls.push_back(It->second);
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	EXPECT_EQ(ExpectedCalls, m_Calls);
}

TEST(ExitRecordSort, MatchesAStableSortForEveryRunLayout)
{
	// The sizes sit around multiples of 8, so every layout of whole and partial runs is tried.
	for (mint nRecords : {0, 1, 2, 7, 8, 9, 15, 16, 17, 24, 33, 64, 100})
	{
		std::unique_ptr<CFrameworkRuntime::CExitRecord[]> Records(new CFrameworkRuntime::CExitRecord[size_t(nRecords) + 1]);
		std::vector<CFrameworkRuntime::CExitRecord *> Pointers;
		// fs_SortExitRecords takes a scratch array of nRecords pointers from the caller.
		std::vector<CFrameworkRuntime::CExitRecord *> Temp(static_cast<size_t>(nRecords));
		for (mint i = 0; i < nRecords; ++i)
		{
			// The priorities repeat in a scrambled order. For example i=0 gives 5%7-3 = 2 and i=1
			// gives 18%7-3 = 1.
			Records[size_t(i)].m_Priority = (i * 13 + 5) % 7 - 3;
			Pointers.push_back(&Records[size_t(i)]);
		}
		std::vector<CFrameworkRuntime::CExitRecord *> Expected = Pointers;
		std::stable_sort(Expected.begin(), Expected.end(), [](auto *_pLeft, auto *_pRight) { return _pLeft->m_Priority < _pRight->m_Priority; });
		CFrameworkRuntime::fs_SortExitRecords(Pointers.data(), Temp.data(), nRecords);
		EXPECT_EQ(Expected, Pointers) << nRecords << " records";
	}
}

TEST_F(CExitCallbacksTest, CallbacksThatKeepTheirRecordOrThrowDoNotHang)
{
	auto &Keeps = f_Add(1, 128, fg_RecordOnly);
	auto &Throws = f_Add(2, 300, fg_RecordAndThrow);
	auto &Removes = f_Add(3, 200);
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	// The throwing callback does not stop the run. Order still follows priority: 300, 200, 128.
	EXPECT_EQ((std::vector<int>{2, 3, 1}), m_Calls);
	EXPECT_EQ(1, Keeps.m_nCalls);
	EXPECT_EQ(1, Throws.m_nCalls);
	EXPECT_EQ(1, Removes.m_nCalls);
	// A record its callback left linked is unlinked by the runner, so the list ends empty and
	// nothing repeats.
	EXPECT_FALSE(Keeps.m_Link->f_IsLinked());
	EXPECT_TRUE(m_Registry.f_GetList().f_IsEmpty());
}

TEST_F(CExitCallbacksTest, RecordsOfDestroyedStaticsStillRunAndTheListEndsEmpty)
{
	// At a library's unload the C runtime destroys the statics before the exit callbacks run; a static whose object
	// the module shutdown releases early removes its record only after that.
	struct alignas(CRecordingExitRecord) CStorage
	{
		// The records sit in raw storage, so destroy_at ends their lifetime without freeing the
		// memory the list still points into.
		unsigned char m_Bytes[sizeof(CRecordingExitRecord)];
	};
	CStorage Storage[3];
	CRecordingExitRecord *pRecords[3];
	mint const Priorities[3] = {128, 64, 200};
	for (int i = 0; i < 3; ++i)
	{
		pRecords[i] = new (Storage[i].m_Bytes) CRecordingExitRecord();
		pRecords[i]->m_Id = i + 1;
		pRecords[i]->m_Priority = Priorities[i];
		pRecords[i]->m_fCallback = fg_RecordAndRemove;
		pRecords[i]->m_pCalls = &m_Calls;
		CFrameworkRuntime::f_AddCallback(m_Registry, *pRecords[i]);
	}
	for (auto *pRecord : pRecords)
		std::destroy_at(pRecord);
	// Record 2 is removed after its destructor ran, so only 3 (priority 200) and then 1 (priority
	// 128) run.
	CFrameworkRuntime::f_RemoveCallback(m_Registry, *pRecords[1]);
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	EXPECT_EQ((std::vector<int>{3, 1}), m_Calls);
	EXPECT_TRUE(m_Registry.f_GetList().f_IsEmpty());
	for (auto *pRecord : pRecords)
		EXPECT_FALSE(pRecord->m_Link->f_IsLinked());
}

TEST_F(CExitCallbacksTest, AfterMainOnlyHighPrioritiesRun)
{
	f_Add(1, 64);
	f_Add(2, 128);
	f_Add(3, 127);
	f_Add(4, 500);
	// The second argument is a lower bound. Only records with priority at least 128 run now (500,
	// then 128), leaving 127 and 64 for the full run.
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry, 128);
	EXPECT_EQ((std::vector<int>{4, 2}), m_Calls);
	m_Calls.clear();
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	EXPECT_EQ((std::vector<int>{3, 1}), m_Calls);
}

TEST_F(CExitCallbacksTest, AddingAgainMovesTheRecordToTheEnd)
{
	auto &First = f_Add(1, 128);
	f_Add(2, 128);
	// Adding again moves First after record 2. As the later of two equal priorities it runs first,
	// so the order is 1, 2.
	CFrameworkRuntime::f_AddCallback(m_Registry, First);
	auto &Removed = f_Add(3, 128);
	CFrameworkRuntime::f_RemoveCallback(m_Registry, Removed);
	CFrameworkRuntime::f_RemoveCallback(m_Registry, Removed); // unlinked already: nothing happens
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	EXPECT_EQ((std::vector<int>{1, 2}), m_Calls);
}

TEST_F(CExitCallbacksTest, StaticsRegisterOnceOnFirstUse)
{
	// The counter is static so the captureless construction lambda can reach it.
	static std::atomic<int> s_nConstructed;
	s_nConstructed = 0;
	CRecordingExitRecord Record;
	Record.m_Id = 7;
	Record.m_pCalls = &m_Calls;
	NThread::TMutual Lock;
	std::vector<std::thread> Threads;
	for (int i = 0; i < 8; ++i)
	{
		Threads.emplace_back(
			[&]
			{
				// Eight threads make 800 calls under one shared lock. Construction and
				// registration happen once only.
				for (int j = 0; j < 100; ++j)
					CFrameworkRuntime::fs_RegisterStatic(Record, Lock, fg_RecordAndRemove, [] { ++s_nConstructed; },
						CFrameworkRuntime::mc_DefaultExitPriority, m_Registry);
			});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(1, s_nConstructed);
	// The low bit of m_Flags is set once the static is registered.
	EXPECT_EQ(1u, Record.m_Flags.load() & 1);
	// mc_DefaultExitPriority is 128.
	EXPECT_EQ(128, Record.m_Priority);
	CFrameworkRuntime::fs_RunExitCallbacks(m_Registry);
	EXPECT_EQ(std::vector<int>{7}, m_Calls);
}

TEST(ProcessorCheck, NeedsMmxSseAndSse2)
{
	// These are bits 23, 25 and 26 of leaf-1 EDX.
	constexpr std::uint32_t c_All = (1u << 23) | (1u << 25) | (1u << 26);
	struct CCase
	{
		CCPUIDFeatures m_Features;
		bool m_bExpected;
	};
	// The first member is the highest leaf. With 0, leaf 1 does not exist, so the bits are ignored
	// and the answer is false.
	CCase const Cases[] = {
		{{1, c_All}, true},
		{{0x16, c_All | 0x1}, true},
		{{0, c_All}, false}, // no leaf 1
		{{1, c_All & ~(1u << 26)}, false},
		{{1, c_All & ~(1u << 25)}, false},
		{{1, c_All & ~(1u << 23)}, false},
		{{1, 0}, false},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_bExpected, fg_CPU_HasSSE2(Case.m_Features)) << std::hex << Case.m_Features.m_Leaf1EDX;
	// The call without an argument queries the running processor.
	EXPECT_TRUE(fg_CPU_HasSSE2()); // every x64 processor has them
	EXPECT_FALSE(NSys::fg_CPU_HasSSE2({1, c_All & ~(1u << 26)}));
}

TEST_F(CRuntimeServicesTest, ThreadPoolIsCreatedOnceUnderConcurrentRequests)
{
	CFrameworkRuntime Runtime(false);
	std::vector<NConcurrency::CThreadPool *> Pools(8);
	std::atomic<int> nReady{0};
	std::vector<std::thread> Threads;
	for (size_t i = 0; i < Pools.size(); ++i)
	{
		Threads.emplace_back(
			[&, i]
			{
				// This is a start barrier: each thread spins until all eight are ready, so the
				// calls to f_GetThreadPool overlap.
				++nReady;
				while (nReady.load() < int(Pools.size()))
					std::this_thread::yield();
				Pools[i] = Runtime.f_GetThreadPool();
			});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(1, g_PoolCounters.m_nCreated);
	for (auto *pPool : Pools)
		EXPECT_EQ(reinterpret_cast<NConcurrency::CThreadPool *>(g_PoolCounters.m_Storage), pPool);

	// Shutdown stops and deletes the pool once each and never touches the timer, which was never
	// created.
	EXPECT_EQ(0, Runtime.f_Shutdown());
	EXPECT_EQ(1, g_PoolCounters.m_nStopped);
	EXPECT_EQ(1, g_PoolCounters.m_nDeleted);
	EXPECT_EQ(0, g_TimerCounters.m_nStopped); // no timer was ever created
}

TEST_F(CRuntimeServicesTest, FailedConstructionLeavesNoPoolAndReleasesTheLock)
{
	CFrameworkRuntime Runtime(false);
	g_PoolCounters.m_bThrowOnCreate = true;
	// The creator's exception reaches the caller.
	EXPECT_THROW(Runtime.f_GetThreadPool(), NException::CException);
	g_PoolCounters.m_bThrowOnCreate = false;
	// A second thread can still create the pool, which would block if the failed attempt had kept
	// the lock.
	std::thread Other([&] { EXPECT_NE(nullptr, Runtime.f_GetThreadPool()); });
	Other.join();
	EXPECT_EQ(1, g_PoolCounters.m_nCreated);
}

TEST_F(CRuntimeServicesTest, ShutdownWithoutPoolStopsOnlyTheTimer)
{
	{
		CFrameworkRuntime Runtime(false);
		EXPECT_NE(nullptr, Runtime.f_GetWakeupTimer());
		// Repeated requests return the same timer.
		EXPECT_EQ(Runtime.f_GetWakeupTimer(), Runtime.f_GetWakeupTimer());
		// Shutdown stops the timer but does not delete it.
		Runtime.f_Shutdown();
		EXPECT_EQ(1, g_TimerCounters.m_nStopped);
		EXPECT_EQ(0, g_PoolCounters.m_nCreated);
		EXPECT_EQ(0, g_PoolCounters.m_nStopped);
		EXPECT_EQ(0, g_TimerCounters.m_nDeleted);
	}
	EXPECT_EQ(1, g_TimerCounters.m_nDeleted); // the run-time object's destruction deletes it
	EXPECT_EQ(0, g_PoolCounters.m_nDeleted);
}

TEST(RuntimeServices, WithoutAServiceLinkedInNothingIsCreated)
{
	// This test has no fixture, so no hooks are installed and nothing is created.
	CFrameworkRuntime Runtime(false);
	EXPECT_EQ(nullptr, Runtime.f_GetThreadPool());
	EXPECT_EQ(nullptr, Runtime.f_GetClock());
	EXPECT_EQ(0, Runtime.f_Shutdown());
}

TEST(ClockCallbacks, CalledInOrderAndAFailingOneDoesNotStopTheOthers)
{
	CFrameworkRuntime Runtime(false);
	NTime::CTime const OldTime; // the invalid time: the clock had none before
	NTime::CTime const NewTime(63900000000, 1);
	std::vector<std::string> Calls;
	auto *pFirst = Runtime.f_AddClockCallback(
		[&](NTime::CTime const &_Old, NTime::CTime const &_New, CStr const &_Message)
		{
			// The callbacks receive the caller's objects by reference, so the addresses match.
			EXPECT_EQ(&OldTime, &_Old);
			EXPECT_EQ(&NewTime, &_New);
			Calls.push_back(std::string("first ") + _Message.f_GetStr());
			DvkThrow(NException::CException, "listener failed");
		});
	Runtime.f_AddClockCallback([&](NTime::CTime const &, NTime::CTime const &, CStr const &_Message)
		{ Calls.push_back(std::string("second ") + _Message.f_GetStr()); });
	Runtime.fp_CallClockCallbacks(OldTime, NewTime, "System time more than 60 seconds off");
	// The first callback threw, yet the second still ran, in registration order.
	EXPECT_EQ((std::vector<std::string>{"first System time more than 60 seconds off", "second System time more than 60 seconds off"}), Calls);

	// f_AddClockCallback returns the handle used to remove that callback.
	Runtime.f_RemoveClockCallback(pFirst);
	Calls.clear();
	Runtime.fp_CallClockCallbacks(OldTime, NewTime, "Safe timer enabled: x");
	EXPECT_EQ(std::vector<std::string>{"second Safe timer enabled: x"}, Calls);
}

TEST(ClassRegistryOfTheModule, ReachedThroughTheRuntimeObject)
{
	// No run-time object is the module's yet, so reaching the class registry throws.
	ASSERT_EQ(nullptr, CFrameworkRuntime::fs_Get());
	EXPECT_THROW(fg_GetRunTimeClassRegistry(), NException::CException);
	{
		CFrameworkRuntime Runtime(false);
		CFrameworkRuntime::fs_SetSingleton(&Runtime);
		EXPECT_EQ(&Runtime, fg_GetFrameworkRuntime());
		EXPECT_EQ(&Runtime.f_GetClassRegistry(), &fg_GetRunTimeClassRegistry());
		{
			// The class is registered under its full name while Info exists.
			TRuntimeClassNamed<std::string> Info("NTest::CText", nullptr);
			EXPECT_EQ(&Info, Runtime.f_GetClassRegistry().f_Find("NTest::CText"));
			// f_CreateObject returns an object in framework memory. It is ended by calling the
			// destructor explicitly and then fg_Free.
			auto *pText = static_cast<std::string *>(fg_GetRunTimeClassRegistry().f_CreateObject("NTest::CText"));
			EXPECT_TRUE(pText->empty());
			pText->~basic_string();
			NMem::fg_Free(pText);
		}
		// Lookup needs the full name; the prefix "NTest" finds nothing.
		EXPECT_EQ(nullptr, Runtime.f_GetClassRegistry().f_Find("NTest"));
		EXPECT_NE(0, Runtime.f_GetEventLinkPool().f_IsInitialised());
	}
	EXPECT_EQ(nullptr, CFrameworkRuntime::fs_Get()); // a destroyed run-time object is no longer the module's
}
