/*
 * Tests the framework's exception record: a fixed-layout base whose first word is a tag, filled at
 * the throw site with type name, file, line, qualified function name, message and a captured call
 * stack. Messages up to 127 bytes stay in an inline buffer; longer texts and messages given as
 * strings go to a heap string, and the call stack goes on the tracked or non-tracked heap to
 * match. Copies share the reference-counted message string but get their own call stack block.
 * Further tests cover the shorter capture on older systems (through a version override), catching
 * the whole class family through its bases, and leaving no blocks behind when allocations fail.
 */
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsVersion.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

using namespace NDvk;
using namespace NDvk::NException;
using NDvk::NStr::CStr;
using NDvk::NStr::CStrNonTracked;

namespace NExceptionTest
{
	// Pretends another system version for the lifetime of the object.
	struct CScopeWindowsVersion
	{
		// Only the major number varies. The test below reads 5 back through
		// fg_GetWindowsMajorVersion while the object lives.
		explicit CScopeWindowsVersion(std::uint32_t _Major)
		{
			NSys::CWindowsVersion Version{_Major, 2, 3790};
			NSys::fg_SetWindowsVersionOverride(&Version);
		}
		// Passing null lifts the override. After the scope the real version is reported again, and
		// the test checks that it is at least 6.
		~CScopeWindowsVersion() { NSys::fg_SetWindowsVersionOverride(nullptr); }
	};

	// o_Line records the line of the throw so the caller can compare it with f_GetLine. The +1
	// holds only while DvkThrow sits on the very next line.
	[[noreturn]] void fg_ThrowFile(char const *_pMessage, int &o_Line)
	{
		o_Line = __LINE__ + 1;
		DvkThrow(NFile::CExceptionFile, _pMessage);
	}

	// The template parameter is unused. It exists so that the recorded function name keeps the
	// "<t_CType>" form, which the throw-site test checks.
	template <typename t_CType>
	struct TCThrower
	{
		[[noreturn]] void operator()(CStr const &_Message) const { DvkThrow(CException, _Message); }
	};

	// The exception is built at the bottom of _Depth real frames. noinline keeps every level its
	// own frame, so at depth 150 the stack is deeper than the 128 capture slots.
	[[gnu::noinline]] CException fg_MakeDeep(int _Depth)
	{
		if (_Depth == 0)
			return CException("CException", __FILE__, __LINE__, DvkFunctionName, "deep");
		CException Result = fg_MakeDeep(_Depth - 1);
		asm volatile("" ::: "memory"); // keeps the recursion from becoming a loop
		return Result;
	}

	// A message type shaped like the fixed in-place strings.
	struct CFixedMessage
	{
		// The test fills 150 bytes and leaves the rest zero, so the text is a terminated string
		// 150 long.
		char m_Text[200];
		char const *f_GetStr() const { return m_Text; }
	};
}

using namespace NExceptionTest;

TEST(Exception, RecordLayoutStartsWithTagAndKeepsFieldOrder)
{
	// The tag at offset 0 lets a catcher recognise the record by its first word, as the memcpy at
	// the end of this test does.
	EXPECT_EQ(offsetof(CExceptionBase, m_Tag), 0u);
	EXPECT_LT(offsetof(CExceptionBase, m_pTypeName), offsetof(CExceptionBase, m_pFile));
	EXPECT_LT(offsetof(CExceptionBase, m_pFile), offsetof(CExceptionBase, m_pFunction));
	EXPECT_LT(offsetof(CExceptionBase, m_pFunction), offsetof(CExceptionBase, m_Line));
	EXPECT_LT(offsetof(CExceptionBase, m_Line), offsetof(CExceptionBase, m_Message));
	// At least 128 bytes of inline message come before the pointer: 127 characters plus the
	// terminator.
	EXPECT_GE(offsetof(CExceptionBase, m_pMessage), offsetof(CExceptionBase, m_Message) + 128);
	EXPECT_LT(offsetof(CExceptionBase, m_pMessage), offsetof(CExceptionBase, m_pMessageNonTracked));
	EXPECT_LT(offsetof(CExceptionBase, m_pMessageNonTracked), offsetof(CExceptionBase, m_pCallStack));
	EXPECT_LT(offsetof(CExceptionBase, m_pCallStack), offsetof(CExceptionBase, m_pCallStackNonTracked));
	// The record holds 128 address slots plus 8 more bytes. The depth tests rely on that capacity.
	EXPECT_EQ(sizeof(CCallStack), 128 * sizeof(void *) + 8);

	// Every class of the family is the base record, recognised by its first word.
	EXPECT_EQ(sizeof(NContainer::CExceptionListBoundCheck), sizeof(CExceptionBase));
	// Derived classes add no fields, so each one is exactly the base record.
	EXPECT_EQ(sizeof(NConcurrency::CExceptionActorDeleted), sizeof(CExceptionBase));
	int Line;
	try
	{
		fg_ThrowFile("x", Line);
	}
	catch (NFile::CExceptionFile const &Exception)
	{
		std::uint32_t Tag;
		// memcpy reads the first four bytes without reinterpreting the object through a pointer
		// cast.
		std::memcpy(&Tag, &Exception, sizeof(Tag));
		EXPECT_EQ(Tag, 0xE538CB10u);
	}
}

TEST(Exception, ThrowSiteFillsTypeFileLineFunctionAndCallStack)
{
	int Line = 0;
	try
	{
		fg_ThrowFile("Cannot open", Line);
	}
	catch (CException const &Exception)
	{
		EXPECT_STREQ(Exception.f_GetTypeName(), "CExceptionFile");
		EXPECT_NE(std::string(Exception.f_GetFile()).find("ExceptionTest.cpp"), std::string::npos);
		EXPECT_EQ(Exception.f_GetLine(), Line);
		// The function name keeps its namespaces but loses the return type and parameters.
		EXPECT_STREQ(Exception.f_GetFunction(), "NExceptionTest::fg_ThrowFile");
		EXPECT_STREQ(Exception.f_GetErrorStr().f_GetStr(), "Cannot open");
		// A plain-text message puts the call stack on the tracked heap only.
		EXPECT_EQ(Exception.m_pCallStackNonTracked, nullptr);
		ASSERT_NE(Exception.m_pCallStack, nullptr);
		EXPECT_GT(Exception.m_pCallStack->m_nAddresses, 1u);
		EXPECT_LE(Exception.m_pCallStack->m_nAddresses, 128u);
		EXPECT_NE(Exception.m_pCallStack->m_pAddresses[0], nullptr);
		// Slots past m_nAddresses stay null. This is why whole records can be compared with memcmp
		// in the copy test.
		for (umint i = Exception.m_pCallStack->m_nAddresses; i < 128; ++i)
			EXPECT_EQ(Exception.m_pCallStack->m_pAddresses[i], nullptr);
	}

	try
	{
		TCThrower<int>()(CStr("from a template"));
	}
	catch (CException const &Exception)
	{
		EXPECT_STREQ(Exception.f_GetTypeName(), "CException");
		// Inside a template the name keeps the parameter name t_CType rather than int, and
		// "operator()" gains a space.
		EXPECT_STREQ(Exception.f_GetFunction(), "NExceptionTest::TCThrower<t_CType>::operator ()");
	}
}

TEST(Exception, FunctionNamesFromCompilerSignatures)
{
	struct CCase
	{
		char const *m_pExpected;
		char const *m_pActual;
	};
	// static constexpr forces compile-time evaluation, so the name parser must work in constant
	// evaluation.
	static constexpr auto c0 = NPrivate::fg_QualifiedFunctionName("void NDvk::NFile::CFile::f_Read(void*, mint)");
	static constexpr auto c1 = NPrivate::fg_QualifiedFunctionName(
		"static void NDvk::NStr::TCStrImp_Dynamic<t_CTraits>::fs_ThrowLengthException() [with t_CTraits = NDvk::NStr::TCStrTraits<char, 2, "
		"NDvk::NStr::CStrImp_Dynamic_ParamsDeflauts>]");
	static constexpr auto c2 = NPrivate::fg_QualifiedFunctionName("void NDvk::NFunction::NPrivate::CNullFunctionImpl::operator()() const");
	static constexpr auto c3 = NPrivate::fg_QualifiedFunctionName("bool NDvk::operator<(const A&, const B&)");
	static constexpr auto c4 = NPrivate::fg_QualifiedFunctionName("NDvk::CFoo::operator bool() const");
	static constexpr auto c5 = NPrivate::fg_QualifiedFunctionName("NDvk::fg_Run()::<lambda(int)>");
	static constexpr auto c6 = NPrivate::fg_QualifiedFunctionName("NDvk::CFoo::CFoo(int)");
	static constexpr auto c7 = NPrivate::fg_QualifiedFunctionName("const char* NDvk::TCMap<K, V>::f_Find(const K&) const [with K = int; V = int]");
	static constexpr auto c8 = NPrivate::fg_QualifiedFunctionName("void NDvk::fg_Call(void (*)(int))");
	static constexpr auto c9 = NPrivate::fg_QualifiedFunctionName("void NDvk::{anonymous}::fg_Helper()");
	// The parser strips the return type, the parameter list, trailing const and the "[with ...]"
	// suffix. A lambda's "()::<lambda(int)>" is kept. A function-pointer parameter (c8) does not
	// confuse it, and a conversion operator (c4) has no return type to strip.
	CCase const Cases[] = {
		{"NDvk::NFile::CFile::f_Read", c0.m_Text},
		{"NDvk::NStr::TCStrImp_Dynamic<t_CTraits>::fs_ThrowLengthException", c1.m_Text},
		{"NDvk::NFunction::NPrivate::CNullFunctionImpl::operator ()", c2.m_Text},
		{"NDvk::operator <", c3.m_Text},
		{"NDvk::CFoo::operator bool", c4.m_Text},
		{"NDvk::fg_Run()::<lambda(int)>", c5.m_Text},
		{"NDvk::CFoo::CFoo", c6.m_Text},
		{"NDvk::TCMap<K, V>::f_Find", c7.m_Text},
		{"NDvk::fg_Call", c8.m_Text},
		{"NDvk::{anonymous}::fg_Helper", c9.m_Text},
	};
	for (auto const &Case : Cases)
		EXPECT_STREQ(Case.m_pActual, Case.m_pExpected);
}

TEST(Exception, MessagesUpTo127BytesStayInline)
{
	// 127 bytes fits inline with its terminator. 128 does not, so that text goes to a tracked heap
	// string.
	std::string const Inline(127, 'a');
	std::string const Heap(128, 'b');

	CException Short("CException", "f", 1, "fn", Inline.c_str());
	EXPECT_EQ(std::string(Short.m_Message), Inline);
	EXPECT_EQ(Short.m_pMessage, nullptr);
	EXPECT_EQ(Short.m_pMessageNonTracked, nullptr);

	CException Long("CException", "f", 1, "fn", Heap.c_str());
	// A long message leaves the inline buffer empty rather than holding a truncated prefix.
	EXPECT_EQ(Long.m_Message[0], 0);
	ASSERT_NE(Long.m_pMessage, nullptr);
	EXPECT_EQ(std::string(Long.m_pMessage->f_GetStr()), Heap);
	EXPECT_EQ(Long.m_pMessageNonTracked, nullptr);

	// A null text gives an empty message of length 0.
	CException Empty("CException", "f", 1, "fn", nullptr, false);
	EXPECT_EQ(Empty.m_Message[0], 0);
	EXPECT_EQ(Empty.f_GetErrorStr().f_GetLen(), 0);

	// The same text comes back whatever form the message was given in.
	for (std::string const &Text : {Inline, Heap, std::string("short")})
	{
		CException FromText("CException", "f", 1, "fn", Text.c_str());
		CException FromTracked("CException", "f", 1, "fn", CStr(Text.c_str()));
		CException FromNonTracked("CException", "f", 1, "fn", CStrNonTracked(Text.c_str()));
		CException FromSet("CException", "f", 1, "fn");
		FromSet.fp_SetMessage(Text.c_str(), false);
		for (CException const *pException : {&FromText, &FromTracked, &FromNonTracked, &FromSet})
		{
			EXPECT_EQ(std::string(pException->f_GetErrorStr().f_GetStr()), Text);
			EXPECT_EQ(std::string(pException->f_GetErrorStrNonTracked().f_GetStr()), Text);
		}
		// A string message is always held as a string, even when short.
		EXPECT_EQ(FromTracked.m_Message[0], 0);
		EXPECT_NE(FromTracked.m_pMessage, nullptr);
		EXPECT_NE(FromTracked.m_pCallStack, nullptr);
		EXPECT_NE(FromNonTracked.m_pMessageNonTracked, nullptr);
		EXPECT_NE(FromNonTracked.m_pCallStackNonTracked, nullptr);
		EXPECT_EQ(FromNonTracked.m_pCallStack, nullptr);
	}
}

TEST(Exception, NullTextsBecomeDefaults)
{
	// Null type, file and function texts are replaced by defaults, and this construction records
	// no call stack.
	CException Exception(nullptr, nullptr, 7, nullptr, "m", false);
	EXPECT_STREQ(Exception.f_GetTypeName(), "CExceptionBase");
	EXPECT_STREQ(Exception.f_GetFile(), "Unknown");
	EXPECT_STREQ(Exception.f_GetFunction(), "Unknown");
	EXPECT_EQ(Exception.f_GetLine(), 7);
	EXPECT_EQ(Exception.f_GetCallStack(), nullptr);
}

TEST(Exception, CopiesShareTheMessageAndOwnTheirCallStack)
{
	CStr Message("shared message");
	CException Original("CException", "file", 3, "fn", Message);
	// The count is 2: the local's reference plus the exception's reference. The exception holds a
	// reference instead of a copy of the text.
	EXPECT_EQ(Message.f_GetRefCount(), 2);
	{
		CException Copy(Original);
		// The copy adds one more reference. Its holder object is new (next check), but its
		// character pointer is the shared buffer.
		EXPECT_EQ(Message.f_GetRefCount(), 3);
		EXPECT_EQ(Copy.m_pMessage->f_GetStr(), Message.f_GetStr());
		EXPECT_NE(Copy.m_pMessage, Original.m_pMessage);
		EXPECT_EQ(Copy.m_Tag, 0xE538CB10u);
		EXPECT_EQ(Copy.m_pTypeName, Original.m_pTypeName);
		EXPECT_EQ(Copy.m_pFile, Original.m_pFile);
		EXPECT_EQ(Copy.m_pFunction, Original.m_pFunction);
		EXPECT_EQ(Copy.m_Line, 3);
		ASSERT_NE(Copy.m_pCallStack, nullptr);
		// The call stack is duplicated into a new block with identical contents.
		EXPECT_NE(Copy.m_pCallStack, Original.m_pCallStack);
		EXPECT_EQ(std::memcmp(Copy.m_pCallStack, Original.m_pCallStack, sizeof(CCallStack)), 0);

		CException Assigned("CException", "other", 9, "fn", "old", false);
		// Assignment releases "old" and takes a reference to the shared message, so the count
		// rises to 4.
		Assigned = Copy;
		EXPECT_EQ(Message.f_GetRefCount(), 4);
		EXPECT_EQ(Assigned.m_Line, 3);
		EXPECT_EQ(std::memcmp(Assigned.m_pCallStack, Original.m_pCallStack, sizeof(CCallStack)), 0);
	}
	// Leaving the scope releases both the copy and the assigned exception.
	EXPECT_EQ(Message.f_GetRefCount(), 2);

	// Caught by value: the run time's copy keeps the message.
	mint Live = NMem::fg_GetLiveBlockCount();
	try
	{
		try
		{
			DvkThrow(CException, Message);
		}
		catch (CException Caught)
		{
			EXPECT_EQ(Caught.m_pMessage->f_GetStr(), Message.f_GetStr());
			throw;
		}
	}
	catch (CException const &)
	{
	}
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), Live);
	EXPECT_EQ(Message.f_GetRefCount(), 2);

	// Non-tracked message and call stack are copied on their own heap.
	CException NonTracked("CException", "f", 1, "fn", CStrNonTracked("nt"));
	CException NonTrackedCopy(NonTracked);
	EXPECT_EQ(NonTrackedCopy.m_pMessageNonTracked->f_GetStr(), NonTracked.m_pMessageNonTracked->f_GetStr());
	ASSERT_NE(NonTrackedCopy.m_pCallStackNonTracked, nullptr);
	EXPECT_NE(NonTrackedCopy.m_pCallStackNonTracked, NonTracked.m_pCallStackNonTracked);
	EXPECT_EQ(NonTrackedCopy.m_pCallStack, nullptr);
}

TEST(Exception, CallStackDepthBeforeVistaIsAtMost63)
{
	CException Deep = fg_MakeDeep(150);
	ASSERT_NE(Deep.m_pCallStack, nullptr);
	// 150 frames exceed the capacity, so the capture is cut at 128.
	EXPECT_EQ(Deep.m_pCallStack->m_nAddresses, 128u);
	{
		CScopeWindowsVersion Version(5);
		EXPECT_EQ(NSys::fg_GetWindowsMajorVersion(), 5u);
		CException OnOldSystem = fg_MakeDeep(150);
		ASSERT_NE(OnOldSystem.m_pCallStack, nullptr);
		// Those systems take a capture only while frames to skip plus frames to capture stay below 63.
		EXPECT_EQ(OnOldSystem.m_pCallStack->m_nAddresses, 62u);
		CException SetMessage("CException", "f", 1, "fn");
		SetMessage.fp_SetMessage("x", true);
		// fp_SetMessage with true captures into the non-tracked call stack and obeys the same
		// bound.
		EXPECT_LE(SetMessage.m_pCallStackNonTracked->m_nAddresses, 63u);
	}
	// Once the scope ends the override is gone.
	EXPECT_GE(NSys::fg_GetWindowsMajorVersion(), 6u);
}

TEST(Exception, CatchByBaseClassAcrossTheFamily)
{
	// The lambda returns true only if the thrown object binds to CException const&. Anything else
	// falls into catch (...) and yields false.
	auto fCaughtAsException = [](auto _fThrow)
	{
		try
		{
			_fThrow();
		}
		catch (CException const &)
		{
			return true;
		}
		catch (...)
		{
		}
		return false;
	};
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(CException, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrowNoCallStack(CExceptionMemory, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(CExceptionBadFunctionCall, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(CExceptionSystemImplementation, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(NContainer::CExceptionList, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(NContainer::CExceptionListBoundCheck, "Tried to access element outside list"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(NFile::CExceptionFile, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(NNet::CExceptionNet, "a"); }));
	EXPECT_TRUE(fCaughtAsException([] { DvkThrow(NConcurrency::CExceptionActorDeleted, "Actor called has been deleted"); }));

	// The first matching handler wins. CExceptionFile is unrelated and is skipped, so the
	// bound-check exception is caught by its base CExceptionList. The type name still reports the
	// most derived class.
	try
	{
		DvkThrow(NContainer::CExceptionListBoundCheck, "Tried to access element outside list");
	}
	catch (NFile::CExceptionFile const &)
	{
		ADD_FAILURE() << "caught by an unrelated class";
	}
	catch (NContainer::CExceptionList const &Exception)
	{
		EXPECT_STREQ(Exception.f_GetErrorStr().f_GetStr(), "Tried to access element outside list");
		EXPECT_STREQ(Exception.f_GetTypeName(), "CExceptionListBoundCheck");
	}

	// fg_UnqualifiedName drops the namespaces before the last "::" outside a template argument
	// list. So "NException::" inside <...> stays.
	static_assert(std::string_view(NPrivate::fg_UnqualifiedName("CException")) == "CException");
	static_assert(std::string_view(NPrivate::fg_UnqualifiedName("NDvk::NFile::CExceptionFile")) == "CExceptionFile");
	static_assert(std::string_view(NPrivate::fg_UnqualifiedName("NException::TCException<NException::CNormalExceptionTag>"))
		== "TCException<NException::CNormalExceptionTag>");
}

TEST(Exception, OutOfMemoryWithoutCallStackAllocatesNothing)
{
	mint Tracked = NMem::fg_GetLiveBlockCount();
	mint NonTracked = NMem::fg_GetLiveBlockCountNonTracked();
	try
	{
		// The message is under 128 bytes and fits inline, so neither heap's live-block count
		// changes while it is thrown.
		DvkThrowNoCallStack(CExceptionMemory, "Out of memory trying to allocate objects in vector");
	}
	catch (CExceptionMemory const &Exception)
	{
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), Tracked);
		EXPECT_EQ(NMem::fg_GetLiveBlockCountNonTracked(), NonTracked);
		EXPECT_EQ(Exception.f_GetCallStack(), nullptr);
		EXPECT_STREQ(Exception.m_Message, "Out of memory trying to allocate objects in vector");
	}
}

TEST(Exception, FixedStringMessageGoesThroughSetMessage)
{
	CFixedMessage Fixed{};
	// The brace-initialised array is zero past the 150 'z' bytes, which terminates the string.
	std::memset(Fixed.m_Text, 'z', 150);
	mint Tracked = NMem::fg_GetLiveBlockCount();
	CException Exception("CExceptionMemory", "f", 1, "fn", Fixed, true);
	// The tracked count is unchanged because the message and call stack both went to the
	// non-tracked heap.
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), Tracked);
	EXPECT_EQ(Exception.m_pMessage, nullptr);
	ASSERT_NE(Exception.m_pMessageNonTracked, nullptr);
	EXPECT_EQ(Exception.m_pMessageNonTracked->f_GetLen(), 150);
	EXPECT_EQ(Exception.m_pCallStack, nullptr);
	EXPECT_NE(Exception.m_pCallStackNonTracked, nullptr);

	// A short message replaces the long one inline.
	Exception.fp_SetMessage("short", false);
	// Setting a short message releases the non-tracked string and stores the text inline.
	EXPECT_EQ(Exception.m_pMessageNonTracked, nullptr);
	EXPECT_STREQ(Exception.f_GetErrorStr().f_GetStr(), "short");
}

TEST(Exception, FailedAllocationDuringConstructionLeavesNothingBehind)
{
	std::string const Long(300, 'l');
	mint Tracked = NMem::fg_GetLiveBlockCount();
	mint NonTracked = NMem::fg_GetLiveBlockCountNonTracked();
	// Message string (block, holder) and call stack: fail each allocation in turn.
	for (mint iFail = 0; iFail < 3; ++iFail)
	{
		// Each pass makes a different allocation fail. Passing -1 restores normal allocation
		// before the count is checked, so the check and the next pass run with allocation working.
		NMem::fg_FailAllocationAfter(iFail);
		EXPECT_THROW(CException("CException", "f", 1, "fn", Long.c_str(), true), CExceptionMemory) << iFail;
		NMem::fg_FailAllocationAfter(-1);
		// The tracked count returns to its start value, so the blocks allocated before the failing
		// one were released.
		EXPECT_EQ(NMem::fg_GetLiveBlockCount(), Tracked) << iFail;
	}
	CException Original("CException", "f", 1, "fn", Long.c_str(), true);
	for (mint iFail = 0; iFail < 2; ++iFail)
	{
		NMem::fg_FailAllocationAfter(iFail);
		// Copying the long-message exception takes two allocations, and failing either one must
		// throw CExceptionMemory.
		EXPECT_THROW(CException Copy(Original), CExceptionMemory) << iFail;
		NMem::fg_FailAllocationAfter(-1);
	}
	CStrNonTracked Message(Long.c_str());
	for (mint iFail = 0; iFail < 2; ++iFail)
	{
		NMem::fg_FailAllocationAfter(iFail);
		EXPECT_THROW(CException("CException", "f", 1, "fn", Message), CExceptionMemory) << iFail;
		NMem::fg_FailAllocationAfter(-1);
	}
	// A reference count of 1 shows that every failed construction gave back its reference to
	// Message.
	EXPECT_EQ(Message.f_GetRefCount(), 1);
	EXPECT_EQ(NMem::fg_GetLiveBlockCountNonTracked(), NonTracked + 1);
	// What remains is Message's one non-tracked block and Original's three tracked blocks: string
	// block, holder and call stack.
	EXPECT_EQ(NMem::fg_GetLiveBlockCount(), Tracked + 3);
}
