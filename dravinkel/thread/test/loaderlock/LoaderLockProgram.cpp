// A program that starts the framework the way the deliverables do, so its threads attach and exit through the
// start-up, under the loader lock. The first argument names a holder operation that, while it runs, waits for the
// loader lock that another thread holds as it attaches or exits:
//   alloc     a create for another thread (while its slot is allocated) starts a thread
//   recreate  the clone that replaces the calling thread's value starts a thread
//   free      a destroy (while its slot is freed) lets a waiting thread end
// It prints whether the loader lock could be taken, and how many of the holder's values are left once its slot is
// freed. Every wait is bounded: when the lock cannot be had the program still ends.
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace NDvk;

namespace
{
	constexpr DWORD gc_BoundMs = 30000;

	void fg_Print(char const *_pText, long long _Value)
	{
		char Buffer[128];
		int Length = std::snprintf(Buffer, sizeof(Buffer), "%s %lld\n", _pText, _Value);
		DWORD Written = 0;
		WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Buffer, DWORD(Length), &Written, nullptr);
	}

	RTL_CRITICAL_SECTION *fg_LoaderLock()
	{
		return NSys::NPEB::fg_At<RTL_CRITICAL_SECTION *>(NSys::NPEB::fg_GetPEB(), NSys::NPEB::mc_PEB_LoaderLock);
	}

	// Waits until the thread holds the loader lock (it is attaching or exiting) or has ended, then tries to take the
	// loader lock itself. True when it got it (and gave it back).
	bool fg_TakeLoaderLockOnceTheThreadIsInTheLoader(HANDLE _hThread, DWORD _ThreadId)
	{
		RTL_CRITICAL_SECTION *pLoaderLock = fg_LoaderLock();
		DWORD Start = GetTickCount();
		while (DWORD(umint(pLoaderLock->OwningThread)) != _ThreadId && WaitForSingleObject(_hThread, 0) != WAIT_OBJECT_0)
		{
			if (GetTickCount() - Start > gc_BoundMs)
				return false;
			Sleep(1);
		}
		Start = GetTickCount();
		while (!TryEnterCriticalSection(pLoaderLock))
		{
			if (GetTickCount() - Start > gc_BoundMs)
				return false;
			Sleep(1);
		}
		LeaveCriticalSection(pLoaderLock);
		return true;
	}

	DWORD WINAPI fg_EndAtOnce(void *)
	{
		return 0;
	}

	std::pair<HANDLE, DWORD> fg_StartThreadEndingAtOnce()
	{
		DWORD ThreadId = 0;
		HANDLE hThread = CreateThread(nullptr, 0, fg_EndAtOnce, nullptr, 0, &ThreadId);
		return {hThread, ThreadId};
	}

	// Signals the first event once it runs (it has attached), then ends when the second one is signalled.
	DWORD WINAPI fg_EndWhenSignalled(void *_pEvents)
	{
		auto *pEvents = static_cast<HANDLE *>(_pEvents);
		SetEvent(pEvents[0]);
		WaitForSingleObject(pEvents[1], INFINITE);
		return 0;
	}

	// Counts its live values; the first operation of the kind under test runs the wait for the loader lock.
	class CHolder : public NThread::CThreadLocalHolder
	{
	public:
		enum class EWaitIn
		{
			mc_Create,
			mc_Clone,
			mc_Destroy
		};

		explicit CHolder(EWaitIn _WaitIn) : m_WaitIn(_WaitIn)
		{
		}
		~CHolder() override
		{
			f_Free();
		}

		void *f_CreateValue(bool _bForOtherThread) override
		{
			if (_bForOtherThread && m_WaitIn == EWaitIn::mc_Create)
				fp_WaitOnce(fg_StartThreadEndingAtOnce);
			++m_nLive;
			return new int(0);
		}
		void *f_CloneValue(void *_pSource, bool _bReplace) override
		{
			if (_bReplace && m_WaitIn == EWaitIn::mc_Clone)
				fp_WaitOnce(fg_StartThreadEndingAtOnce);
			++m_nLive;
			return new int(*static_cast<int *>(_pSource));
		}
		void f_DestroyValue(void *_pValue) override
		{
			if (m_WaitIn == EWaitIn::mc_Destroy)
				fp_WaitOnce([this] {
					SetEvent(m_hEndSignal);
					return std::pair{m_hWaitingThread, m_WaitingThreadId};
				});
			--m_nLive;
			delete static_cast<int *>(_pValue);
		}

		EWaitIn m_WaitIn;
		std::atomic<long long> m_nLive{0};
		std::atomic<bool> m_bWaited{false};
		bool m_bGotLoaderLock = false;
		HANDLE m_hThread = nullptr;
		// For the wait in a destroy: a thread that ends when signalled.
		HANDLE m_hEndSignal = nullptr;
		HANDLE m_hWaitingThread = nullptr;
		DWORD m_WaitingThreadId = 0;

	private:
		template <typename tf_FStart>
		void fp_WaitOnce(tf_FStart &&_fStart)
		{
			if (m_bWaited.exchange(true))
				return;
			auto [hThread, ThreadId] = _fStart();
			m_hThread = hThread;
			m_bGotLoaderLock = hThread && fg_TakeLoaderLockOnceTheThreadIsInTheLoader(hThread, ThreadId);
		}
	};
}

int main(int _nArguments, char **_pArguments)
{
	char const *pMode = _nArguments > 1 ? _pArguments[1] : "";
	CHolder::EWaitIn WaitIn;
	if (std::strcmp(pMode, "alloc") == 0)
		WaitIn = CHolder::EWaitIn::mc_Create;
	else if (std::strcmp(pMode, "recreate") == 0)
		WaitIn = CHolder::EWaitIn::mc_Clone;
	else if (std::strcmp(pMode, "free") == 0)
		WaitIn = CHolder::EWaitIn::mc_Destroy;
	else
		return 2;

	CHolder Holder(WaitIn);
	if (WaitIn == CHolder::EWaitIn::mc_Destroy)
	{
		// Running before the holder exists: the wait is then for its exit, not for its attach.
		Holder.m_hEndSignal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		static HANDLE s_Events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), Holder.m_hEndSignal};
		Holder.m_hWaitingThread = CreateThread(nullptr, 0, fg_EndWhenSignalled, s_Events, 0, &Holder.m_WaitingThreadId);
		if (Holder.m_hWaitingThread)
			WaitForSingleObject(s_Events[0], INFINITE);
	}
	Holder.f_Alloc();
	Holder.f_GetRaw();
	if (WaitIn == CHolder::EWaitIn::mc_Clone)
		::NDvk::NPrivate::fg_GetThreadLocalContext().f_RecreateValue(Holder.m_pSlot);
	Holder.f_Free();

	// Whatever happened, the thread the holder waited for has run its course by now.
	if (Holder.m_hThread)
		WaitForSingleObject(Holder.m_hThread, INFINITE);
	fg_Print("waited", Holder.m_bWaited.load() ? 1 : 0);
	fg_Print("loader-lock-taken", Holder.m_bGotLoaderLock ? 1 : 0);
	fg_Print("values-left", Holder.m_nLive.load());
	return 0;
}
