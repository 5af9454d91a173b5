/*
 * Tests CNotificationList. Entries pushed from another thread signal the list's event, and
 * f_RunAll runs them in push order and returns how many ran. Destroying the list frees the entries
 * still queued without running them.
 */
#include "dravinkel/concurrency/source/NotificationList.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

using namespace NDvk;
using namespace NDvk::NConcurrency;

TEST(NotificationList, QueuedEntriesRunInOrderAndWakeTheWaiter)
{
	CNotificationList List;
	std::vector<int> Ran;
	std::thread Poster([&] { List.f_Push([&] { Ran.push_back(1); }); List.f_Push([&] { Ran.push_back(2); }); });
	Poster.join();
	EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(List.f_GetEvent(), 0));
	EXPECT_EQ(2, List.f_RunAll());
	EXPECT_EQ((std::vector<int>{1, 2}), Ran);
	EXPECT_TRUE(List.f_IsEmpty());
}

TEST(NotificationList, DestructionFreesQueuedEntriesWithoutRunningThem)
{
	auto pCaptured = std::make_shared<int>(7);
	bool bRan = false;
	{
		CNotificationList List;
		for (int i = 0; i < 3; ++i)
			List.f_Push([pCaptured, &bRan] { bRan = true; });
		// Three lambda copies plus the local pointer make four owners.
		EXPECT_EQ(4, pCaptured.use_count());
	}
	EXPECT_FALSE(bRan);
	EXPECT_EQ(1, pCaptured.use_count()); // every entry's function object was destroyed
}
