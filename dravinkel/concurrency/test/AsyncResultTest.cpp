/*
 * Tests for TCAsyncResult and TCContinuation. They check that reading an empty result throws and
 * that a value or exception set on one thread is read on another with its class kept. They also
 * check that a continuation's callback runs exactly once: at once when the continuation is already
 * finished, when the result meets the callback from two threads, or without a result when the last
 * reference goes. Each test joins its threads before it checks anything, so every write is visible
 * to the checks.
 */
#include "dravinkel/concurrency/source/AsyncResult.h"
#include "dravinkel/concurrency/source/Continuation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace NDvk;
using namespace NDvk::NConcurrency;

TEST(AsyncResult, EmptyVoidResultThrowsNoResultSpecified)
{
	// A default-constructed void result holds nothing, so f_Get must throw instead of returning.
	TCAsyncResult<void> Result;
	try
	{
		Result.f_Get();
		FAIL() << "no exception";
	}
	catch (NException::CException const &_Exception)
	{
		// The exception carries its message, type name, source file, line and function, and the
		// test pins all of them.
		EXPECT_STREQ("No result specified", _Exception.f_GetErrorStr().f_GetStr());
		EXPECT_STREQ("CException", _Exception.f_GetTypeName());
		EXPECT_STREQ("dravinkel/concurrency/source/dravinkel_concurrency_asyncresult", _Exception.f_GetFile());
		EXPECT_EQ(61, _Exception.f_GetLine());
		EXPECT_STREQ("NDvk::NConcurrency::TCAsyncResult<void>::f_Get", _Exception.f_GetFunction());
	}
	// f_SetResult with no argument fills the same object, so the failure above does not stick to
	// it.
	Result.f_SetResult();
	EXPECT_NO_THROW(Result.f_Get());
}

TEST(AsyncResult, ValuesAndExceptionsCrossThreadsIntact)
{
	TCAsyncResult<std::string> Value;
	TCAsyncResult<int> Failure;
	// Value is read before the producer thread exists, so it is still empty and throws.
	EXPECT_THROW(Value.f_Get(), NException::CException);
	std::thread Producer(
		[&]
		{
			Value.f_SetResult(std::string("backup done"));
			try
			{
				DvkThrow(NFile::CExceptionFile, "Disk gone");
			}
			catch (...)
			{
				// Called inside the catch block, so the exception being handled is the one stored.
				Failure.f_SetCurrentException();
			}
		});
	Producer.join();
	EXPECT_EQ("backup done", Value.f_Get());
	try
	{
		Failure.f_Get();
		FAIL() << "no exception";
	}
	catch (NFile::CExceptionFile const &_Exception)
	{
		// The class that was thrown arrives, not a slice of it.
		EXPECT_STREQ("Disk gone", _Exception.f_GetErrorStr().f_GetStr());
		EXPECT_STREQ("CExceptionFile", _Exception.f_GetTypeName());
	}
}

TEST(Continuation, FinishedContinuationCallsTheCallbackAtOnceInTheAttachingThread)
{
	// fs_Finished gives a continuation that already holds a void result.
	auto Continuation = TCContinuation<void>::fs_Finished();
	std::thread::id CalledOn;
	int nCalls = 0;
	Continuation.f_OnResult(
		[&](TCAsyncResult<void> &_Result)
		{
			++nCalls;
			CalledOn = std::this_thread::get_id();
			EXPECT_NO_THROW(_Result.f_Get());
		});
	// The callback already ran inside f_OnResult, before it returned.
	EXPECT_EQ(1, nCalls);
	EXPECT_EQ(std::this_thread::get_id(), CalledOn);
	Continuation.f_Release();
	EXPECT_EQ(1, nCalls); // the release does not run it again
}

TEST(Continuation, AbandonedContinuationCallsAnAttachedCallbackOnceWithoutResult)
{
	int nCalls = 0;
	// Starts true so the later check passes only if the callback itself stored false.
	bool bDelivered = true;
	{
		TCContinuation<int> Continuation;
		// The copy shares the state, so releasing the first reference below leaves one alive.
		TCContinuation<int> Copy = Continuation;
		Continuation.f_OnResult(
			[&](TCAsyncResult<int> &_Result)
			{
				++nCalls;
				bDelivered = _Result.f_IsDelivered();
			});
		Continuation.f_Release();
		EXPECT_EQ(0, nCalls); // a reference is left
	}
	// Leaving the scope destroyed the copy, the last reference, and that ran the callback once
	// with nothing delivered.
	EXPECT_EQ(1, nCalls);
	EXPECT_FALSE(bDelivered);

	// Released before any callback was attached: nothing to call, nothing leaks.
	{
		TCContinuation<int> Continuation;
	}
}

TEST(Continuation, ResultAndCallbackMeetingFromTwoThreadsRunsTheCallbackExactlyOnce)
{
	// Many rounds, so that both orders of setting and attaching are likely to occur.
	for (int i = 0; i < 300; ++i)
	{
		TCContinuation<int> Continuation;
		std::atomic<int> nCalls{0};
		std::atomic<int> Seen{0};
		std::atomic<bool> bGo{false};
		std::thread Setter(
			[&]
			{
				// Spins until the main thread is about to attach, so f_SetResult and f_OnResult
				// race.
				while (!bGo.load())
				{
				}
				Continuation.f_SetResult(i);
			});
		TCContinuation<int> Attacher = Continuation;
		bGo.store(true);
		Attacher.f_OnResult(
			[&](TCAsyncResult<int> &_Result)
			{
				++nCalls;
				Seen.store(_Result.f_Get());
			});
		Setter.join();
		Attacher.f_Release();
		Continuation.f_Release();
		// ASSERT stops at the first bad round and names it.
		ASSERT_EQ(1, nCalls.load()) << "iteration " << i;
		ASSERT_EQ(i, Seen.load());
	}
}

TEST(Continuation, ExceptionDeliveredThroughTheContinuation)
{
	TCContinuation<void> Continuation;
	std::string Message;
	Continuation.f_OnResult(
		[&](TCAsyncResult<void> &_Result)
		{
			try
			{
				_Result.f_Get();
			}
			catch (NException::CException const &_Exception)
			{
				Message = _Exception.f_GetErrorStr().f_GetStr();
			}
		});
	// The result comes from another thread; the test expects the callback to have run by the time
	// that thread has been joined.
	std::thread([&] { Continuation.f_SetException(NException::CException("CException", "file", 1, "function", "Copy failed")); }).join();
	EXPECT_EQ("Copy failed", Message);
}
