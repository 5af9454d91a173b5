// The word encodings of both intrusive lists are read and written directly by code elsewhere, so these tests check
// the raw words after every operation, not only the order of the objects.

#include "dravinkel/container/source/LinkedList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NDvk;
using namespace NDvk::NContainer;

namespace
{
	struct CItem
	{
		CItem(int _Value = 0) : m_Value(_Value)
		{
		}

		int m_Value;
		TCLinkedList<>::CLink m_Link;
	};
	using CItemList = TCLinkedList<CItem, &CItem::m_Link>;

	struct CEntry
	{
		mint m_Padding = 0;
		TCSentinelList<>::CLink m_Link;
		int m_Value = 0;
	};
	using CEntryList = TCSentinelList<CEntry, &CEntry::m_Link>;

	umint fg_Address(void const *_p)
	{
		return umint(_p);
	}

	// Walks the list by its words and checks every invariant of the encoding; returns the values in order.
	std::vector<int> fg_Check(CItemList const &_List)
	{
		// Collects the values in list order while the words of every link are checked along the
		// way.
		std::vector<int> Values;
		umint Head = fg_Address(&_List.m_Head);
		// The head word always has bit 0 set. An empty list holds its own address with that bit,
		// and a non-empty one holds the first link's address with it.
		EXPECT_EQ(1u, _List.m_Head & 1);
		umint First = _List.m_Head & ~umint(1);
		// Clearing the bit and finding the head's own address means the list is empty, as it is
		// after construction or after the last unlink.
		if (First == Head)
			return Values;
		umint Word = First;
		umint Prev = 0;
		// The last link's m_Next holds the head's address without the bit, so the walk stops
		// there. For A, B, C the head is &A.m_Link | 1, A and B point to the next link, C points
		// to &m_Head, and A's m_Prev is &C.m_Link.
		while (Word != Head)
		{
			auto *pLink = reinterpret_cast<TCLinkedList<>::CLink *>(Word);
			// Only the head word is tagged, so a link's m_Next never has bit 0 set.
			EXPECT_EQ(0u, pLink->m_Next & 1);
			// The first link is skipped here because its m_Prev names the last link, and that is
			// checked after the loop.
			if (Prev)
			{
				EXPECT_EQ(Prev, pLink->m_Prev);
			}
			Values.push_back(CItemList::fs_GetObject(*pLink).m_Value);
			Prev = Word;
			Word = pLink->m_Next;
		}
		EXPECT_EQ(Prev, reinterpret_cast<TCLinkedList<>::CLink *>(First)->m_Prev); // first link's prev is the last link
		return Values;
	}

	std::vector<int> fg_Check(CEntryList const &_List)
	{
		std::vector<int> Values;
		umint Head = fg_Address(&_List.m_Head);
		// In the sentinel list the tag sits on the head's m_Back instead, and the head's m_Next is
		// a plain address.
		EXPECT_EQ(1u, _List.m_Head.m_Back & 1);
		umint Holder = Head;
		// Each link's m_Back holds the address of whatever points to it: the head for the first
		// link, and the previous link otherwise.
		umint Word = _List.m_Head.m_Next;
		while (Word != Head)
		{
			auto *pLink = reinterpret_cast<TCSentinelList<>::CLink *>(Word);
			EXPECT_EQ(Holder, pLink->m_Back);
			Values.push_back(CEntryList::fs_GetObject(*pLink).m_Value);
			Holder = Word;
			Word = pLink->m_Next;
		}
		// After the loop Holder is the last link, which the head's m_Back records with bit 0 set.
		// For an empty list Holder is the head itself, giving &m_Head | 1.
		EXPECT_EQ(Holder | 1, _List.m_Head.m_Back);
		return Values;
	}

	// Unlinked means both words are zero. That is the state after construction, unlink, pop, clear
	// and being moved from.
	void fg_ExpectUnlinked(TCLinkedList<>::CLink const &_Link)
	{
		EXPECT_EQ(0u, _Link.m_Next);
		EXPECT_EQ(0u, _Link.m_Prev);
	}

	void fg_ExpectUnlinked(TCSentinelList<>::CLink const &_Link)
	{
		EXPECT_EQ(0u, _Link.m_Next);
		EXPECT_EQ(0u, _Link.m_Back);
	}
}

TEST(LinkedList, EmptyHeadAndSingleLinkWords)
{
	CItemList List;
	// A fresh list points at itself with the tag, so emptiness needs no null word.
	EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head);
	EXPECT_TRUE(List.f_IsEmpty());

	CItem A;
	fg_ExpectUnlinked(A.m_Link);
	List.f_InsertLast(A);
	EXPECT_EQ(fg_Address(&A.m_Link) | 1, List.m_Head);
	// With one element, its next is the head's address and its prev is itself, since it is both
	// first and last.
	EXPECT_EQ(fg_Address(&List.m_Head), A.m_Link.m_Next);
	EXPECT_EQ(fg_Address(&A.m_Link), A.m_Link.m_Prev);

	A.m_Link.f_Unlink();
	EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head);
	fg_ExpectUnlinked(A.m_Link);
	// Unlinking a link whose words are already zero has no effect.
	A.m_Link.f_Unlink(); // in no list: nothing happens
	fg_ExpectUnlinked(A.m_Link);
}

TEST(LinkedList, AppendAndUnlinkAtEveryPosition)
{
	CItemList List;
	CItem A{1}, B{2}, C{3};
	List.f_InsertLast(A);
	List.f_InsertLast(B);
	List.f_InsertLast(C);
	EXPECT_EQ((std::vector<int>{1, 2, 3}), fg_Check(List));
	// A's prev names the last link, C, which is also what f_GetLast reports.
	EXPECT_EQ(fg_Address(&C.m_Link), A.m_Link.m_Prev);
	EXPECT_EQ(fg_Address(&List.m_Head), C.m_Link.m_Next);
	EXPECT_EQ(&C, List.f_GetLast());

	// First: the second becomes first and takes the last link as prev.
	A.m_Link.f_Unlink();
	fg_ExpectUnlinked(A.m_Link);
	// Removing the first link rewrites the head word to the second link with the tag, and the
	// second link takes over the last link as its prev.
	EXPECT_EQ(fg_Address(&B.m_Link) | 1, List.m_Head);
	EXPECT_EQ(fg_Address(&C.m_Link), B.m_Link.m_Prev);
	EXPECT_EQ((std::vector<int>{2, 3}), fg_Check(List));

	// Last: its predecessor becomes last and the first link's prev follows.
	List.f_InsertFirst(A);
	EXPECT_EQ((std::vector<int>{1, 2, 3}), fg_Check(List));
	C.m_Link.f_Unlink();
	EXPECT_EQ(fg_Address(&List.m_Head), B.m_Link.m_Next);
	EXPECT_EQ(fg_Address(&B.m_Link), A.m_Link.m_Prev);
	EXPECT_EQ((std::vector<int>{1, 2}), fg_Check(List));

	// Middle.
	CItemList::f_InsertAfter(A, C);
	EXPECT_EQ((std::vector<int>{1, 3, 2}), fg_Check(List));
	C.m_Link.f_Unlink();
	EXPECT_EQ((std::vector<int>{1, 2}), fg_Check(List));

	// Appending a linked object moves it.
	List.f_InsertLast(A);
	// f_InsertLast on an already linked A takes it out first, so 1, 2 becomes 2, 1 and A is never
	// linked twice.
	EXPECT_EQ((std::vector<int>{2, 1}), fg_Check(List));
}

TEST(LinkedList, PopFirstKeepsTheWordsOfTheRest)
{
	CItemList List;
	// Popping an empty list returns nullptr and leaves the head word as it was.
	EXPECT_EQ(nullptr, List.f_PopFirst());
	CItem A{1}, B{2}, C{3};
	List.f_InsertLast(A);
	List.f_InsertLast(B);
	List.f_InsertLast(C);
	// f_PopFirst returns the link, not the item, and the returned link is already unlinked.
	EXPECT_EQ(&A.m_Link, List.f_PopFirst());
	fg_ExpectUnlinked(A.m_Link);
	EXPECT_EQ(fg_Address(&C.m_Link), B.m_Link.m_Prev); // the new first link's prev is the last one
	EXPECT_EQ((std::vector<int>{2, 3}), fg_Check(List));
	EXPECT_EQ(&B.m_Link, List.f_PopFirst());
	// With one link left, its prev points at itself, as for a single insert.
	EXPECT_EQ(fg_Address(&C.m_Link), C.m_Link.m_Prev);
	EXPECT_EQ((std::vector<int>{3}), fg_Check(List));
	EXPECT_EQ(&C.m_Link, List.f_PopFirst());
	fg_ExpectUnlinked(C.m_Link);
	EXPECT_TRUE(List.f_IsEmpty());
	EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head);
	EXPECT_EQ(nullptr, List.f_PopFirst());
}

TEST(LinkedList, InsertAfterLastAndHead)
{
	CItemList List;
	CItem A{1}, B{2}, C{3};
	List.f_InsertFirst(B);
	EXPECT_EQ((std::vector<int>{2}), fg_Check(List));
	CItemList::f_InsertAfter(B, C); // after the last link: C becomes last
	List.f_InsertFirst(A);
	EXPECT_EQ((std::vector<int>{1, 2, 3}), fg_Check(List));
	EXPECT_EQ(&C, List.f_GetLast());
	// Neighbours are found from the words alone. Asking past the last link or before the first one
	// gives nullptr.
	EXPECT_EQ(&B, List.f_GetNext(A));
	EXPECT_EQ(nullptr, List.f_GetNext(C));
	EXPECT_EQ(&A, List.f_GetPrev(B));
	EXPECT_EQ(nullptr, List.f_GetPrev(A));
}

TEST(LinkedList, MoveTakesTheExactPosition)
{
	// Each position touches different words when moved: the head word for the first link, the
	// first link's prev for the last link, and only neighbours' words for the middle one.
	for (int Position = 0; Position < 3; ++Position)
	{
		CItemList List;
		CItem Items[3] = {{1}, {2}, {3}};
		for (auto &Item : Items)
			List.f_InsertLast(Item);
		CItem Moved;
		Moved.m_Value = 9;
		// Move assignment makes Moved's link take over the exact neighbours of the source and
		// leaves the source's words zero.
		Moved.m_Link = std::move(Items[Position].m_Link);
		fg_ExpectUnlinked(Items[Position].m_Link);
		std::vector<int> Expected{1, 2, 3};
		Expected[Position] = 9;
		EXPECT_EQ(Expected, fg_Check(List)) << Position;

		// CHolder is not a CItem, so the walk below uses raw links and recognises the holder's
		// link instead of converting it through fs_GetObject.
		struct CHolder
		{
			int m_Value;
			TCLinkedList<>::CLink m_Link;
		};
		// Move construction must rewire the neighbours just as move assignment does.
		CHolder Constructed{7, std::move(Moved.m_Link)};
		fg_ExpectUnlinked(Moved.m_Link);
		Expected[Position] = 7;
		std::vector<int> Values;
		for (auto *pLink = List.f_GetFirstLink(); pLink; pLink = List.f_GetNextLink(*pLink))
			Values.push_back(pLink == &Constructed.m_Link ? 7 : CItemList::fs_GetObject(*pLink).m_Value);
		EXPECT_EQ(Expected, Values) << Position;
		// The holder's link is taken out explicitly before the list and its items go out of scope.
		Constructed.m_Link.f_Unlink();
	}

	// A lone link moved keeps the list valid; an unlinked one moves to an unlinked one.
	CItemList List;
	CItem A{1};
	List.f_InsertLast(A);
	CItem B{2};
	// A lone link is its own prev, so the move must also redirect that self-reference to the new
	// link, or fg_Check would find a stale prev.
	B.m_Link = std::move(A.m_Link);
	EXPECT_EQ((std::vector<int>{2}), fg_Check(List));
	CItem C{3};
	// Moving from an unlinked link yields another unlinked link.
	TCLinkedList<>::CLink Unlinked(std::move(C.m_Link));
	fg_ExpectUnlinked(Unlinked);
}

TEST(LinkedList, ClearHeadMoveAndDestruction)
{
	CItem Items[5];
	{
		CItemList List;
		for (int i = 0; i < 5; ++i)
		{
			Items[i].m_Value = i;
			List.f_InsertLast(Items[i]);
		}
		// Moving the list hands its links to the new head and resets the source to its own tagged
		// address.
		CItemList Moved(std::move(List));
		EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head);
		EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), fg_Check(Moved));
		// f_Clear zeroes the words of every item, not only the head word.
		Moved.f_Clear();
		EXPECT_TRUE(Moved.f_IsEmpty());
		EXPECT_EQ(fg_Address(&Moved.m_Head) | 1, Moved.m_Head);
		for (auto &Item : Items)
			fg_ExpectUnlinked(Item.m_Link);

		// The list is refilled so that Moved's destructor has links to detach.
		for (auto &Item : Items)
			Moved.f_InsertLast(Item);
	}
	// The head went away: no link may still point at it.
	for (auto &Item : Items)
		fg_ExpectUnlinked(Item.m_Link);

	// A linked object that is destroyed leaves the list.
	CItemList List;
	CItem Stays{1};
	List.f_InsertLast(Stays);
	{
		// Temporary's destructor takes it out of the list, so only Stays remains.
		CItem Temporary{2};
		List.f_InsertLast(Temporary);
	}
	EXPECT_EQ((std::vector<int>{1}), fg_Check(List));
}

TEST(LinkedList, OwningListAndIteration)
{
	CItemList List;
	for (int i = 0; i < 4; ++i)
		List.f_InsertLast(*new CItem{i});
	std::vector<int> Values;
	for (auto &Item : List)
		Values.push_back(Item.m_Value);
	EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Values);
	std::vector<int> Destroyed;
	// f_DeleteAll unlinks each item before calling back, in list order, so the callback can delete
	// it.
	List.f_DeleteAll([&](CItem *_pItem) {
		fg_ExpectUnlinked(_pItem->m_Link);
		Destroyed.push_back(_pItem->m_Value);
		delete _pItem;
	});
	EXPECT_EQ(Values, Destroyed);
	EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head);
}

TEST(LinkedList, SharedLinkLeavesItsListBeforeReleasing)
{
	struct CShared : NPtr::CSharedObject
	{
		CItemList::CLink m_Link;
	};
	using CSharedList = TCLinkedList<CShared, &CShared::m_Link>;
	auto pObject = NPtr::fg_MakeShared<CShared>();
	TCLinkedList<> Waiters;
	{
		// While the waiter exists the shared object's count reads 1, and after it is destroyed the
		// count reads 0.
		CSharedList::CLinkShared Waiter(pObject);
		EXPECT_EQ(1, pObject->m_RefCount.m_Count.load());
		Waiters.f_InsertLast(Waiter);
		// The head word equals the waiter's own address with the tag, so the link sits at offset
		// zero of CLinkShared. This lets it live in the untyped TCLinkedList<>.
		EXPECT_EQ(fg_Address(&Waiter) | 1, Waiters.m_Head);
	}
	// Destroying the waiter leaves the list empty again.
	EXPECT_EQ(fg_Address(&Waiters.m_Head) | 1, Waiters.m_Head);
	EXPECT_EQ(0, pObject->m_RefCount.m_Count.load());
}

TEST(SentinelList, HeadWordsInsertAndUnlink)
{
	CEntryList List;
	EXPECT_EQ(fg_Address(&List.m_Head), List.m_Head.m_Next);
	// The empty sentinel head points at itself in both words, with the tag only on m_Back.
	EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head.m_Back);

	CEntry L;
	L.m_Value = 1;
	List.f_InsertFirst(L);
	EXPECT_EQ(fg_Address(&L.m_Link), List.m_Head.m_Next);
	EXPECT_EQ(fg_Address(&List.m_Head), L.m_Link.m_Next);
	// A single entry's m_Back is the head, whereas in the other list a single link's prev points
	// at itself.
	EXPECT_EQ(fg_Address(&List.m_Head), L.m_Link.m_Back);
	EXPECT_EQ(fg_Address(&L.m_Link) | 1, List.m_Head.m_Back);
	L.m_Link.f_Unlink();
	EXPECT_EQ(fg_Address(&List.m_Head), List.m_Head.m_Next);
	EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head.m_Back);
	fg_ExpectUnlinked(L.m_Link);
	L.m_Link.f_Unlink();
	fg_ExpectUnlinked(L.m_Link);

	CEntry A, B, C;
	A.m_Value = 1;
	B.m_Value = 2;
	C.m_Value = 3;
	List.f_InsertLast(B);
	List.f_InsertLast(C);
	List.f_InsertFirst(A);
	EXPECT_EQ((std::vector<int>{1, 2, 3}), fg_Check(List));
	B.m_Link.f_Unlink();
	// Unlinking the middle entry joins its two neighbours in both directions.
	EXPECT_EQ(fg_Address(&C.m_Link), A.m_Link.m_Next);
	EXPECT_EQ(fg_Address(&A.m_Link), C.m_Link.m_Back);
	C.m_Link.f_Unlink();
	EXPECT_EQ(fg_Address(&List.m_Head), A.m_Link.m_Next);
	// Removing the last entry moves the head's tagged m_Back to the new last entry.
	EXPECT_EQ(fg_Address(&A.m_Link) | 1, List.m_Head.m_Back);
	EXPECT_EQ((std::vector<int>{1}), fg_Check(List));

	// Moving to the front or back of the list it is in (a cache touching an entry).
	List.f_InsertLast(B);
	List.f_InsertLast(C);
	// Inserting an entry that is already in this list moves it, so C still appears only once.
	List.f_InsertFirst(C);
	EXPECT_EQ((std::vector<int>{3, 1, 2}), fg_Check(List));
	List.f_InsertLast(C);
	EXPECT_EQ((std::vector<int>{1, 2, 3}), fg_Check(List));
	EXPECT_EQ(&C, List.f_GetLast());
	EXPECT_EQ(&B, List.f_GetPrev(C));
	EXPECT_EQ(nullptr, List.f_GetPrev(A));
}

TEST(SentinelList, MoveClearReverseAndDestruction)
{
	CEntry Entries[4];
	{
		CEntryList List;
		for (int i = 0; i < 4; ++i)
		{
			Entries[i].m_Value = i;
			List.f_InsertLast(Entries[i]);
		}
		CEntry Moved;
		Moved.m_Value = 9;
		// Move-assigning the middle link rewires both neighbours to Moved, whose value 9 now shows
		// in that slot.
		Moved.m_Link = std::move(Entries[1].m_Link);
		fg_ExpectUnlinked(Entries[1].m_Link);
		EXPECT_EQ((std::vector<int>{0, 9, 2, 3}), fg_Check(List));
		// Moving the link back into the now unlinked Entries[1] restores the original order.
		Entries[1].m_Link = std::move(Moved.m_Link);
		EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), fg_Check(List));

		std::vector<int> Backward;
		// The second argument starts the iterator at the last entry and runs back to the first.
		for (CEntryList::CIterator Iter(List, true); Iter; ++Iter)
			Backward.push_back(Iter->m_Value);
		EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), Backward);

		CEntryList Other(std::move(List));
		// The moved-from sentinel list is reset to its own empty head words.
		EXPECT_EQ(fg_Address(&List.m_Head), List.m_Head.m_Next);
		EXPECT_EQ(fg_Address(&List.m_Head) | 1, List.m_Head.m_Back);
		EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), fg_Check(Other));

		Other.f_Clear();
		for (auto &Entry : Entries)
			fg_ExpectUnlinked(Entry.m_Link);
		EXPECT_EQ(fg_Address(&Other.m_Head) | 1, Other.m_Head.m_Back);
		for (auto &Entry : Entries)
			Other.f_InsertFirst(Entry);
		// Inserting 0 to 3 at the front reverses them.
		EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), fg_Check(Other));
	}
	// Other's destructor unlinked all four entries when the block ended.
	for (auto &Entry : Entries)
		fg_ExpectUnlinked(Entry.m_Link);

	CEntryList List;
	for (int i = 0; i < 3; ++i)
	{
		auto *pEntry = new CEntry;
		pEntry->m_Value = i;
		List.f_InsertLast(*pEntry);
	}
	std::vector<int> Destroyed;
	List.f_DeleteAll([&](CEntry *_pEntry) {
		Destroyed.push_back(_pEntry->m_Value);
		delete _pEntry;
	});
	// On the sentinel list f_DeleteAll visits the entries from last to first, unlike TCLinkedList
	// above.
	EXPECT_EQ((std::vector<int>{2, 1, 0}), Destroyed);
	EXPECT_TRUE(List.f_IsEmpty());
}
