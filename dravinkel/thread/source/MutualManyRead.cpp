// Contended paths of the readers/writer lock: readers turned away by a writer sleep on the manual-reset reader
// event; a writer sleeps on the drain semaphore until the last reader leaves.
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/thread/source/MutualSpin.h"

#include <windows.h>

#include <cstdio>
#include <iterator>

namespace NDvk::NThread
{
	namespace
	{
		// The message names the call and ends with the system's text for the error (UTF-8), or the code in
		// hexadecimal when the system has none.
		[[noreturn]] void fg_ThrowCreateFailed(char const *pCall, DWORD Error)
		{
			char Message[1024];
			int Length = std::snprintf(Message, sizeof(Message), "Failed to create readers/writer lock: %s: ", pCall);
			wchar_t Text[256];
			DWORD TextLength = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error,
				MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), Text, DWORD(std::size(Text)), nullptr);
			while (TextLength > 0 && (Text[TextLength - 1] == L'\n' || Text[TextLength - 1] == L'\r' || Text[TextLength - 1] == L' '))
				--TextLength;
			int Written = 0;
			if (TextLength > 0)
			{
				Written = WideCharToMultiByte(CP_UTF8, 0, Text, int(TextLength), Message + Length,
					int(sizeof(Message)) - Length - 1, nullptr, nullptr);
			}
			if (Written <= 0)
				Written = std::snprintf(Message + Length, sizeof(Message) - Length, "0x%08lX", static_cast<unsigned long>(Error));
			Message[Length + Written] = 0;
			DvkThrowFunction(NException::CExceptionSystemImplementation, "NDvk::NThread::TMutualManyRead::TMutualManyRead", Message);
		}
	}

	TMutualManyRead::TMutualManyRead()
	{
		mp_hReaderEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		if (!mp_hReaderEvent)
			fg_ThrowCreateFailed("CreateEventW(null, manual reset, not signalled, null)", GetLastError());
		mp_hDrainSemaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
		if (!mp_hDrainSemaphore)
		{
			DWORD Error = GetLastError();
			CloseHandle(mp_hReaderEvent);
			mp_hReaderEvent = nullptr;
			fg_ThrowCreateFailed("CreateSemaphoreW(null, 0, 1, null)", Error);
		}
	}

	TMutualManyRead::~TMutualManyRead()
	{
		// Drain semaphore, then reader event; the writer lock's semaphore goes last with the member.
		if (mp_hDrainSemaphore)
		{
			CloseHandle(mp_hDrainSemaphore);
			mp_hDrainSemaphore = nullptr;
		}
		if (mp_hReaderEvent)
		{
			CloseHandle(mp_hReaderEvent);
			mp_hReaderEvent = nullptr;
		}
	}

	bool TMutualManyRead::f_TryLock() noexcept
	{
		umint ThreadId = NPrivate::fg_CurrentThreadId();
		if (mp_WriterLock.mp_Owner.load(std::memory_order_relaxed) == ThreadId)
		{
			++mp_WriterLock.mp_Recursion;
			return true;
		}
		if (!mp_WriterLock.fp_TryAcquire())
			return false;
		umint Value = mp_ReaderState.load(std::memory_order_relaxed);
		if ((Value & mc_ReaderCountMask) || !mp_ReaderState.compare_exchange_strong(Value, Value | mc_Writer))
		{
			mp_WriterLock.fp_Release();
			return false;
		}
		mp_WriterLock.mp_Owner.store(ThreadId, std::memory_order_relaxed);
		mp_WriterLock.mp_Recursion = 1;
		return true;
	}

	void TMutualManyRead::fp_WaitReadersDrained() noexcept
	{
		// A release of the drain semaphore may be stale (a reader that was turned away gives its count back
		// and releases it too), so the count is looked at again after every wake.
		do
			WaitForSingleObject(mp_hDrainSemaphore, INFINITE);
		while (mp_ReaderState.fetch_or(mc_Writer) & mc_ReaderCountMask);
	}

	bool TMutualManyRead::fp_LockReadContended() noexcept
	{
		// The caller is counted as a reader but found a writer. Only a reader that marks readers as turned
		// away while the writer is still there resets the event: that writer's release sees the mark and sets
		// the event again. A reset after the writer has left would strand readers that were turned away by it
		// and have not reached their wait yet.
		umint Value = mp_ReaderState.load(std::memory_order_relaxed);
		for (;;)
		{
			if (!(Value & mc_Writer))
				return true; // The writer left meanwhile: the count taken is the hold.
			if (Value & mc_ReadersTurnedAway)
				break;
			if (mp_ReaderState.compare_exchange_weak(Value, Value | mc_ReadersTurnedAway))
			{
				ResetEvent(mp_hReaderEvent);
				Value = mp_ReaderState.fetch_or(mc_EventReset);
				break;
			}
		}
		if (!(Value & mc_Writer))
			return true;
		fp_ReleaseRead();
		WaitForSingleObject(mp_hReaderEvent, INFINITE);
		return false;
	}

	void TMutualManyRead::fp_WakeReaders(umint Previous) noexcept
	{
		// The reader that marked readers as turned away may still be resetting the event: let it finish first,
		// or its reset would swallow this wake-up.
		if (!(Previous & mc_EventReset))
			NPrivate::fg_SpinUntilSet(mp_ReaderState, mc_EventReset);
		SetEvent(mp_hReaderEvent);
		mp_ReaderState.fetch_and(~(mc_EventReset | mc_ReadersTurnedAway));
	}

	void TMutualManyRead::fp_WakeWriter() noexcept
	{
		ReleaseSemaphore(mp_hDrainSemaphore, 1, nullptr);
	}
}
