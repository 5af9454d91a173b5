// Check-outs and the lock tree: the nesting rules and their messages, the locks two threads see, and a stress run
// that checks exclusion while it goes.
#include "projects/kexora/server/test/StoreTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace NStoreTest;

namespace
{
	constexpr std::uint32_t gc_Write = CManager::ECheckoutFlag_Write;
	constexpr std::uint32_t gc_Try = CManager::ECheckoutFlag_Try;

	// A thread that makes one check-out and holds it until told to let go.
	class CHolder
	{
	public:
		CHolder(CManager &_Manager, char const *_pPath, std::uint32_t _Flags)
		{
			mp_Thread = std::thread([this, &_Manager, Path = NStr::CStr(_pPath), _Flags] {
				CCheckout Checkout = _Manager.f_Checkout(Path, _Flags);
				{
					std::unique_lock<std::mutex> Lock(mp_Mutex);
					mp_bHolding = true;
					mp_Changed.notify_all();
					mp_Changed.wait(Lock, [&] { return mp_bRelease; });
				}
			});
			std::unique_lock<std::mutex> Lock(mp_Mutex);
			mp_Changed.wait(Lock, [&] { return mp_bHolding; });
		}
		~CHolder()
		{
			f_Release();
		}
		void f_Release()
		{
			{
				std::lock_guard<std::mutex> Lock(mp_Mutex);
				mp_bRelease = true;
				mp_Changed.notify_all();
			}
			if (mp_Thread.joinable())
				mp_Thread.join();
		}

	private:
		std::mutex mp_Mutex;
		std::condition_variable mp_Changed;
		bool mp_bHolding = false;
		bool mp_bRelease = false;
		std::thread mp_Thread;
	};

	class CDatabaseLockTest : public NFileTest::CScratchDirectory
	{
	protected:
		void SetUp() override
		{
			CScratchDirectory::SetUp();
			ASSERT_TRUE(fg_Open(m_Manager, f_Path("Db"), false));
		}

		bool f_Idle()
		{
			return m_Manager.f_GetInternal().f_GetLockTreeRoot().f_IsIdle();
		}

		CManager m_Manager;
	};

	// Whether a check-out of _Left and one of _Right would share a node on one root-to-target walk.
	bool fg_Overlap(std::string const &_Left, std::string const &_Right)
	{
		auto fBelow = [](std::string const &_Path, std::string const &_Base) {
			return _Base.empty() || _Path == _Base || (_Path.size() > _Base.size() && _Path.compare(0, _Base.size(), _Base) == 0 && _Path[_Base.size()] == '/');
		};
		return fBelow(_Left, _Right) || fBelow(_Right, _Left);
	}
}

TEST_F(CDatabaseLockTest, NestingRulesAndTheirMessages)
{
	constexpr char const *pFunction = " @ CKXS_Database_VirtualFSManager::CInternal::f_Checkout";
	{
		CCheckout Outer = m_Manager.f_Checkout(NStr::CStr("a"), 0);
		EXPECT_EQ(std::string("Previous checkout did not change database") + pFunction,
			fg_ErrorWithFunction([&] { m_Manager.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_ChangeDatabase); }));
		EXPECT_EQ(std::string("Checkout paths does not match: 'b' != 'a'") + pFunction, fg_ErrorWithFunction([&] { m_Manager.f_Checkout(NStr::CStr("b"), 0); }));
		EXPECT_EQ(std::string("Checkout paths does not match: '' != 'a'") + pFunction, fg_ErrorWithFunction([&] { m_Manager.f_Checkout(NStr::CStr(), 0); }));
		EXPECT_EQ(std::string("Old checkout did not have write access") + pFunction,
			fg_ErrorWithFunction([&] { m_Manager.f_Checkout(NStr::CStr("a/x"), gc_Write); }));
		// Byte-wise prefixes nest; the nested check-out gets its own interface.
		CCheckout Nested = m_Manager.f_Checkout(NStr::CStr("ab"), 0);
		ASSERT_NE(nullptr, Nested.f_GetInterface());
		CCheckout Deeper = m_Manager.f_Checkout(NStr::CStr("ab/c"), 0);
		EXPECT_TRUE(Deeper.f_IsValid());
	}
	{
		// Within a write check-out a nested write is allowed.
		CCheckout Outer = m_Manager.f_Checkout(NStr::CStr("a"), gc_Write);
		CCheckout Nested = m_Manager.f_Checkout(NStr::CStr("a/b"), gc_Write);
		EXPECT_TRUE(Nested.f_IsValid());
	}
	EXPECT_EQ(std::string("Cannot check out sub path when changing database") + pFunction,
		fg_ErrorWithFunction([&] { m_Manager.f_Checkout(NStr::CStr("x"), CManager::ECheckoutFlag_ChangeDatabase); }));
	EXPECT_TRUE(f_Idle());

	CManager Closed;
	EXPECT_EQ(std::string("Trying to checkout FS when it is not currently open") + pFunction,
		fg_ErrorWithFunction([&] { Closed.f_Checkout(NStr::CStr(), 0); }));
	{
		CCheckout Allowed = Closed.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_AllowClosed);
		EXPECT_TRUE(Allowed.f_IsValid());
		EXPECT_EQ(nullptr, Allowed.f_GetInterface());
	}
	CCheckout Changing = Closed.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_ChangeDatabase);
	EXPECT_TRUE(Changing.f_IsValid());
	EXPECT_EQ(nullptr, Changing.f_GetInterface());
}

// A reader of the whole database waits for a writer below it and gets in when the writer ends.
TEST_F(CDatabaseLockTest, BlockedReaderIsReleasedWhenTheWriterEnds)
{
	auto pWriter = std::make_unique<CCheckout>(m_Manager.f_Checkout(NStr::CStr("a/b"), gc_Write));
	std::atomic<bool> bGranted{false};
	std::thread Reader([&] {
		CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), 0);
		bGranted = Checkout.f_GetInterface() != nullptr;
	});
	// Once the reader waits on the writers-done event, nothing but the writer's end lets it go.
	auto &Root = m_Manager.f_GetInternal().f_GetLockTreeRoot();
	while (Root.f_GetWaitingReaders() == 0)
		std::this_thread::yield();
	EXPECT_FALSE(bGranted);
	pWriter.reset();
	Reader.join();
	EXPECT_TRUE(bGranted);
	EXPECT_TRUE(f_Idle());
}

// Tried check-outs come back empty at once where an exclusive lock is taken, and succeed where none is (a writer's
// shared hold of an ancestor is never tried).
TEST_F(CDatabaseLockTest, TriedCheckoutsAgainstHeldOnes)
{
	struct CCase
	{
		char const *m_pHeld;
		std::uint32_t m_HeldFlags;
		char const *m_pTried;
		std::uint32_t m_TriedFlags;
		bool m_bGranted;
	};
	CCase const Cases[] = {
		{"a", 0, "a/b", gc_Write, false},      // a reader excludes writers below
		{"a", 0, "", gc_Write, false},         // and above
		{"a", 0, "a", gc_Write, false},        // and at its node
		{"a", 0, "b", gc_Write, true},         // but not beside it
		{"a/b", gc_Write, "a/c", gc_Write, true}, // disjoint writers run at once
		{"a/b", gc_Write, "a", gc_Write, false},
		{"A", gc_Write, "a", gc_Write, true},  // names are case-sensitive
		{"a", gc_Write, "a", gc_Write, false},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.m_pHeld) + " / " + Case.m_pTried);
		{
			CHolder Holder(m_Manager, Case.m_pHeld, Case.m_HeldFlags);
			CCheckout Tried = m_Manager.f_Checkout(NStr::CStr(Case.m_pTried), Case.m_TriedFlags | gc_Try);
			EXPECT_EQ(Case.m_bGranted, Tried.f_IsValid());
			EXPECT_EQ(Case.m_bGranted, Tried.f_GetInterface() != nullptr);
			// The empty check-out keeps its path and flags and is in no list: the next check-out is outermost.
			EXPECT_EQ(std::string(Case.m_pTried), fg_Std(Tried.f_GetPath()));
			if (!Case.m_bGranted)
			{
				CCheckout Next = m_Manager.f_Checkout(NStr::CStr("zz"), 0);
				EXPECT_TRUE(Next.f_IsValid());
			}
		}
		EXPECT_TRUE(f_Idle());
	}
}

// A check-out moved to another thread and destroyed there releases its locks and leaves its thread's list.
TEST_F(CDatabaseLockTest, CheckoutReleasedOnAnotherThread)
{
	std::unique_ptr<CCheckout> pMoved;
	std::thread Maker([&] { pMoved = std::make_unique<CCheckout>(m_Manager.f_Checkout(NStr::CStr("x"), gc_Write)); });
	Maker.join();
	EXPECT_FALSE(m_Manager.f_Checkout(NStr::CStr("x"), gc_Write | gc_Try).f_IsValid());
	std::thread Releaser([&] { pMoved.reset(); });
	Releaser.join();
	EXPECT_TRUE(m_Manager.f_Checkout(NStr::CStr("x"), gc_Write | gc_Try).f_IsValid());
	EXPECT_TRUE(f_Idle());

	// On one thread: a check-out made, handed over and released elsewhere no longer counts as the previous one.
	std::thread Thread([&] {
		CCheckout First = m_Manager.f_Checkout(NStr::CStr("p"), 0);
		std::thread([&] { CCheckout Taken(std::move(First)); }).join();
		CCheckout Second = m_Manager.f_Checkout(NStr::CStr("q"), 0);
		EXPECT_TRUE(Second.f_IsValid());
	});
	Thread.join();
	EXPECT_TRUE(f_Idle());
}

// In a container database outermost check-outs run one at a time, readers too.
TEST_F(CDatabaseLockTest, ContainerCheckoutsRunOneAtATime)
{
	fg_MakeContainer(f_Path("Container"), {{"f", "x"}});
	CManager Manager;
	ASSERT_TRUE(fg_Open(Manager, f_Path("Container"), true));
	{
		CHolder Holder(Manager, "", 0);
		EXPECT_FALSE(Manager.f_Checkout(NStr::CStr("other"), gc_Try).f_IsValid());
	}
	EXPECT_TRUE(Manager.f_Checkout(NStr::CStr("other"), gc_Try).f_IsValid());
}

// Eight threads make random check-outs of overlapping paths, some nested and some tried. Every granted one is checked
// against the live ones: a writer may share no node's walk with anybody. At the end the tree is idle.
TEST_F(CDatabaseLockTest, StressOfOverlappingCheckouts)
{
	static char const *const s_Paths[] = {"", "a", "a/b", "a/c", "a/b/c", "b", "b/x", "A", "a/b/d"};
	constexpr int c_nPaths = sizeof(s_Paths) / sizeof(s_Paths[0]);
	constexpr int c_nThreads = 8;
	constexpr int c_nCheckouts = 10000;

	struct CLive
	{
		std::string m_Path;
		bool m_bWrite;
		int m_Thread;
	};
	std::mutex LiveMutex;
	std::vector<CLive> Live;
	std::atomic<int> nConflicts{0};
	std::atomic<int> nGranted{0};

	auto fEnter = [&](std::string const &_Path, bool _bWrite, int _Thread) {
		std::lock_guard<std::mutex> Lock(LiveMutex);
		for (auto const &Other : Live)
		{
			if ((Other.m_bWrite || _bWrite) && fg_Overlap(Other.m_Path, _Path))
				++nConflicts;
		}
		Live.push_back({_Path, _bWrite, _Thread});
	};
	auto fLeave = [&](int _Thread) {
		std::lock_guard<std::mutex> Lock(LiveMutex);
		for (auto Iterator = Live.begin(); Iterator != Live.end(); ++Iterator)
		{
			if (Iterator->m_Thread == _Thread)
			{
				Live.erase(Iterator);
				break;
			}
		}
	};

	std::vector<std::thread> Threads;
	for (int iThread = 0; iThread < c_nThreads; ++iThread)
	{
		Threads.emplace_back([&, iThread] {
			std::mt19937 Random(1234u + unsigned(iThread));
			for (int i = 0; i < c_nCheckouts; ++i)
			{
				std::string Path = s_Paths[Random() % c_nPaths];
				bool bWrite = Random() % 3 == 0;
				bool bTry = Random() % 4 == 0;
				std::uint32_t Flags = (bWrite ? gc_Write : 0) | (bTry ? gc_Try : 0);
				CCheckout Checkout = m_Manager.f_Checkout(fg_Str(Path), Flags);
				if (!Checkout.f_IsValid())
					continue;
				++nGranted;
				fEnter(Path, bWrite, iThread);
				if (Random() % 4 == 0)
				{
					// Nested check-outs take no locks and may come from inside.
					std::string Inner = Path.empty() ? std::string("n") : Path + "/n";
					CCheckout Nested = m_Manager.f_Checkout(fg_Str(Inner), Flags & ~gc_Try);
					if (!Nested.f_IsValid())
						++nConflicts;
				}
				fLeave(iThread);
			}
		});
	}
	for (auto &Thread : Threads)
		Thread.join();
	EXPECT_EQ(0, nConflicts.load());
	EXPECT_GT(nGranted.load(), c_nThreads * c_nCheckouts / 2);
	EXPECT_TRUE(f_Idle());
}
