/*
 * Tests the runtime class registry, which files named class nodes in a tree of "::"-separated
 * namespaces and creates objects by name. Placeholder nodes stand in for containers and bases that
 * are not registered yet. CScopedClass registers a node on construction and lets a test unregister
 * it at a chosen point. This lets the tests follow placeholders as they appear, are replaced by a
 * real registration, come back when a base goes and are released when nothing depends on them. The
 * placeholder pool's used count measures what is left. The last test covers the fixed-size record
 * pool on its own.
 */
#include "dravinkel/core/source/RuntimeClass.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/memory/source/Alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace NDvk;

namespace NRuntimeClassTest
{
	// The virtual f_Corners tells the created objects' types apart: 0, 4 or 3.
	struct CShape
	{
		virtual ~CShape() = default;
		virtual int f_Corners() const { return 0; }
	};

	struct CSquare : CShape
	{
		int f_Corners() const override { return 4; }
		// The padding makes CSquare larger than CShape, so f_GetObjectSize is shown to report the
		// registered class's own size.
		char m_Padding[40] = {};
	};

	struct CTriangle : CShape
	{
		int f_Corners() const override { return 3; }
	};

	// A registered class whose node the test can destroy at a chosen moment.
	template <typename t_CClass>
	struct CScopedClass
	{
		CScopedClass(CRunTimeClassRegistry &_Registry, char const *_pName, char const *_pBase)
		{
			// Constructing the node registers it; a refused registration throws out of this
			// constructor, leaving m_pNode null.
			m_pNode = new TRuntimeClassNamed<t_CClass>(_pName, _pBase, &_Registry);
		}
		~CScopedClass() { f_Destroy(); }
		// Resets to null, so the destructor's second call deletes null, which does nothing.
		void f_Destroy()
		{
			delete m_pNode;
			m_pNode = nullptr;
		}
		TRuntimeClassNamed<t_CClass> *m_pNode = nullptr;
	};

	std::vector<std::string> fg_DerivedNames(CRunTimeObjectInfo const &_Node)
	{
		std::vector<std::string> Names;
		for (auto &Derived : _Node.f_GetDerived())
			Names.push_back(Derived.f_GetFullName().f_GetStr());
		return Names;
	}

	std::vector<std::string> fg_ChildNames(CRunTimeObjectInfo const &_Node)
	{
		std::vector<std::string> Names;
		for (auto &Child : _Node.f_GetChildren())
			Names.push_back(Child.f_GetShortName());
		return Names;
	}

	std::string fg_Message(NException::CExceptionBase const &_Exception)
	{
		return _Exception.f_GetErrorStr().f_GetStr();
	}

	class CRuntimeClassRegistryTest : public ::testing::Test
	{
	protected:
		// Every test gets a fresh registry, so placeholder counts start at zero.
		CRunTimeClassRegistry m_Registry;
	};
}

using namespace NRuntimeClassTest;

TEST_F(CRuntimeClassRegistryTest, RegistrationCreatesPlaceholdersAndDerivedLists)
{
	// The name has two missing containers, and the base has one missing namespace plus itself, so
	// four placeholders are created.
	CScopedClass<CSquare> C(m_Registry, "A::B::C", "X::Y");

	CRunTimeObjectInfo *pA = m_Registry.f_Find("A");
	CRunTimeObjectInfo *pAB = m_Registry.f_Find("A::B");
	CRunTimeObjectInfo *pX = m_Registry.f_Find("X");
	CRunTimeObjectInfo *pXY = m_Registry.f_Find("X::Y");
	ASSERT_TRUE(pA && pAB && pX && pXY);
	for (auto *pPlaceholder : {pA, pAB, pX, pXY})
		EXPECT_FALSE(pPlaceholder->f_IsRegistered()) << pPlaceholder->f_GetFullName().f_GetStr();

	EXPECT_EQ(C.m_pNode, m_Registry.f_Find("A::B::C"));
	EXPECT_TRUE(C.m_pNode->f_IsRegistered());
	EXPECT_EQ(pAB, C.m_pNode->f_GetContainer());
	EXPECT_EQ(pXY, C.m_pNode->f_GetBase());
	EXPECT_STREQ("C", C.m_pNode->f_GetShortName());
	EXPECT_STREQ("A::B::C", C.m_pNode->f_GetFullName().f_GetStr());
	EXPECT_EQ(std::vector<std::string>{"A::B::C"}, fg_DerivedNames(*pXY));
	EXPECT_EQ(nullptr, m_Registry.f_Find("A::B::D"));
	EXPECT_EQ(4, m_Registry.f_GetPlaceholderPool().f_GetUsedCount()); // A, A::B, X, X::Y
}

TEST_F(CRuntimeClassRegistryTest, RegisteringAPlaceholderNameReplacesIt)
{
	CScopedClass<CSquare> C(m_Registry, "A::B::C", "X::Y");
	// The registration takes the placeholder's place: C's base and the derived list move to the
	// new node, and the pool drops from 4 to 3.
	CScopedClass<CShape> XY(m_Registry, "X::Y", nullptr);

	EXPECT_EQ(XY.m_pNode, m_Registry.f_Find("X::Y"));
	EXPECT_EQ(XY.m_pNode, C.m_pNode->f_GetBase());
	EXPECT_EQ(std::vector<std::string>{"A::B::C"}, fg_DerivedNames(*XY.m_pNode));
	// A, A::B and X remain placeholders.
	EXPECT_EQ(3, m_Registry.f_GetPlaceholderPool().f_GetUsedCount());

	// A namespace placeholder that gets registered keeps its children.
	CScopedClass<CShape> AB(m_Registry, "A::B", nullptr);
	// The new A::B node becomes C's container and inherits the placeholder's child list.
	EXPECT_EQ(AB.m_pNode, C.m_pNode->f_GetContainer());
	EXPECT_EQ(std::vector<std::string>{"C"}, fg_ChildNames(*AB.m_pNode));
}

TEST_F(CRuntimeClassRegistryTest, RegisteringTwiceIsRefusedAndChangesNothing)
{
	CScopedClass<CSquare> C(m_Registry, "A::B::C", "X::Y");
	// Saved to prove that the refused attempt adds no placeholder for Q or Q::R.
	mint nPlaceholders = m_Registry.f_GetPlaceholderPool().f_GetUsedCount();

	TRuntimeClassNamed<CTriangle> *pSecond = nullptr;
	try
	{
		// The base name is new: a refused registration must not create its placeholder.
		pSecond = new TRuntimeClassNamed<CTriangle>("A::B::C", "Q::R", &m_Registry);
		ADD_FAILURE() << "registered twice";
	}
	catch (NException::CException const &_Exception)
	{
		EXPECT_EQ("This runtimeclass is already registered", fg_Message(_Exception));
		EXPECT_STREQ("NDvk::CRunTimeObjectInfo::f_Construct", _Exception.f_GetFunction());
	}
	// pSecond is still null when the constructor threw; the delete only matters if registration
	// wrongly succeeded.
	delete pSecond;
	EXPECT_EQ(nullptr, m_Registry.f_Find("Q"));
	EXPECT_EQ(nPlaceholders, m_Registry.f_GetPlaceholderPool().f_GetUsedCount());
	EXPECT_EQ(C.m_pNode, m_Registry.f_Find("A::B::C"));

	// A placeholder may not be filed under a name that exists either.
	CRunTimeObjectInfoContainer Placeholder;
	// A::B is already taken by a placeholder, so filing another node under it throws.
	EXPECT_THROW(Placeholder.f_Construct("A::B", nullptr, 0, &m_Registry), NException::CException);
}

TEST_F(CRuntimeClassRegistryTest, UnregisteringRemovesPlaceholdersNothingDependsOn)
{
	CScopedClass<CShape> XY(m_Registry, "X::Y", nullptr);
	CScopedClass<CSquare> C(m_Registry, "A::B::C", "X::Y");
	// C was the only thing under A::B, so both namespace placeholders go. X stays because the
	// registered X::Y still sits under it.
	C.f_Destroy();

	EXPECT_EQ(nullptr, m_Registry.f_Find("A::B"));
	EXPECT_EQ(nullptr, m_Registry.f_Find("A"));
	EXPECT_EQ(XY.m_pNode, m_Registry.f_Find("X::Y"));
	EXPECT_TRUE(XY.m_pNode->f_GetDerived().f_IsEmpty());
	EXPECT_EQ(1, m_Registry.f_GetPlaceholderPool().f_GetUsedCount()); // X

	// A placeholder base is released too, with its namespace.
	CScopedClass<CSquare> D(m_Registry, "D", "P::Q");
	EXPECT_NE(nullptr, m_Registry.f_Find("P::Q"));
	D.f_Destroy();
	EXPECT_EQ(nullptr, m_Registry.f_Find("P"));
	// P and P::Q are released together, leaving only X.
	EXPECT_EQ(1, m_Registry.f_GetPlaceholderPool().f_GetUsedCount());
}

TEST_F(CRuntimeClassRegistryTest, UnregisteringABaseLeavesAPlaceholder)
{
	CScopedClass<CShape> Base(m_Registry, "N::CShape", nullptr);
	CScopedClass<CSquare> Square(m_Registry, "N::CSquare", "N::CShape");
	CScopedClass<CTriangle> Triangle(m_Registry, "N::CTriangle", "N::CShape");
	// The base had derived classes, so a placeholder under the same name replaces it and keeps
	// them.
	Base.f_Destroy();

	CRunTimeObjectInfo *pPlaceholder = m_Registry.f_Find("N::CShape");
	ASSERT_NE(nullptr, pPlaceholder);
	EXPECT_FALSE(pPlaceholder->f_IsRegistered());
	EXPECT_STREQ("CShape", pPlaceholder->f_GetShortName());
	EXPECT_EQ(pPlaceholder, Square.m_pNode->f_GetBase());
	EXPECT_EQ(pPlaceholder, Triangle.m_pNode->f_GetBase());
	EXPECT_EQ((std::vector<std::string>{"N::CSquare", "N::CTriangle"}), fg_DerivedNames(*pPlaceholder));

	// Registering the base again takes the derived classes back.
	CScopedClass<CShape> Again(m_Registry, "N::CShape", nullptr);
	EXPECT_EQ(Again.m_pNode, Square.m_pNode->f_GetBase());
	EXPECT_EQ((std::vector<std::string>{"N::CSquare", "N::CTriangle"}), fg_DerivedNames(*Again.m_pNode));

	Square.f_Destroy();
	Triangle.f_Destroy();
	// Derived classes go first, then the base. Nothing is left, so N and every placeholder are
	// released.
	Again.f_Destroy();
	EXPECT_EQ(nullptr, m_Registry.f_Find("N"));
	EXPECT_EQ(0, m_Registry.f_GetPlaceholderPool().f_GetUsedCount());
}

TEST_F(CRuntimeClassRegistryTest, ChildrenAreOrderedByBytes)
{
	CScopedClass<CShape> AB(m_Registry, "NS::ab", nullptr);
	CScopedClass<CShape> A(m_Registry, "NS::a", nullptr);
	CScopedClass<CShape> B(m_Registry, "NS::b", nullptr);
	CScopedClass<CShape> Upper(m_Registry, "NS::B", nullptr);
	CScopedClass<CShape> High(m_Registry, "NS::\xC3\xA4", nullptr); // bytes above 127 sort last
	// Children sort by unsigned byte value: uppercase before lowercase, a prefix ("a") before its
	// extension ("ab"), and bytes above 127 last.
	EXPECT_EQ((std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA4"}), fg_ChildNames(*m_Registry.f_Find("NS")));
}

TEST_F(CRuntimeClassRegistryTest, CreationByName)
{
	CScopedClass<CShape> Base(m_Registry, "NShapes::CShape", nullptr);
	CScopedClass<CSquare> Square(m_Registry, "NShapes::CSquare", "NShapes::CShape");

	// The object is allocated through the memory module, so the caller runs the destructor and
	// frees it with NMem::fg_Free.
	auto *pShape = static_cast<CSquare *>(m_Registry.f_CreateObject("NShapes::CSquare"));
	ASSERT_NE(nullptr, pShape);
	EXPECT_EQ(4, pShape->f_Corners());
	pShape->~CSquare();
	NMem::fg_Free(pShape);

	EXPECT_EQ(mint(sizeof(CSquare)), Square.m_pNode->f_GetObjectSize());
	// In-place creation constructs into the caller's aligned buffer and returns its address; a
	// null buffer gives null instead of allocating.
	alignas(CSquare) unsigned char Memory[sizeof(CSquare)];
	auto *pInPlace = static_cast<CSquare *>(Square.m_pNode->f_CreateObject(Memory));
	EXPECT_EQ(static_cast<void *>(Memory), static_cast<void *>(pInPlace));
	EXPECT_EQ(4, pInPlace->f_Corners());
	pInPlace->~CSquare();
	EXPECT_EQ(nullptr, Square.m_pNode->f_CreateObject(nullptr));

	try
	{
		// Alignment is unsupported even for a registered class.
		Square.m_pNode->f_GetObjectAlign();
		ADD_FAILURE();
	}
	catch (NException::CException const &_Exception)
	{
		EXPECT_EQ("Not implemented", fg_Message(_Exception));
	}
}

TEST_F(CRuntimeClassRegistryTest, NamespacesPlaceholdersAndAbsentNamesCannotCreate)
{
	CScopedClass<CSquare> Square(m_Registry, "NShapes::CSquare", "NShapes::NBase::CShape");
	// A namespace placeholder, a base placeholder, an absent name inside an existing namespace and
	// a wholly absent name all fail with the same exception.
	for (char const *pName : {"NShapes", "NShapes::NBase::CShape", "NShapes::CCircle", "Nothing"})
	{
		try
		{
			m_Registry.f_CreateObject(pName);
			ADD_FAILURE() << pName;
		}
		catch (NException::CException const &_Exception)
		{
			EXPECT_EQ("Trying to create an run time object with an unregistered class", fg_Message(_Exception)) << pName;
			EXPECT_STREQ("NDvk::CRunTimeObjectInfoContainer::f_CreateObject", _Exception.f_GetFunction());
			EXPECT_STREQ("dravinkel/core/source/dravinkel_core_runtimetype", _Exception.f_GetFile());
		}
	}
	// NShapes exists only as a placeholder, made for Square's container.
	CRunTimeObjectInfo &Namespace = *m_Registry.f_Find("NShapes");
	try
	{
		Namespace.f_GetObjectSize();
		ADD_FAILURE();
	}
	catch (NException::CException const &_Exception)
	{
		EXPECT_EQ("Trying to create an run time object with an unregistered class", fg_Message(_Exception));
		EXPECT_STREQ("NDvk::CRunTimeObjectInfoContainer::f_GetObjectSize", _Exception.f_GetFunction());
	}
	EXPECT_THROW(Namespace.f_GetObjectAlign(), NException::CException);
	// The root node cannot create an object either.
	EXPECT_THROW(m_Registry.f_GetRoot().f_CreateObject(), NException::CException);
}

TEST_F(CRuntimeClassRegistryTest, ABaseInsideTheOwnNameIsRefused)
{
	try
	{
		// A base that equals the class's own name is refused.
		TRuntimeClassNamed<CShape> Self("S::T", "S::T", &m_Registry);
		ADD_FAILURE();
	}
	catch (NException::CException const &)
	{
	}
	// The refusal leaves nothing behind: neither the base's placeholder nor its namespace.
	EXPECT_EQ(nullptr, m_Registry.f_Find("S"));
	EXPECT_EQ(0, m_Registry.f_GetPlaceholderPool().f_GetUsedCount());
	// A class whose base lies in its own namespace is fine.
	CScopedClass<CShape> Outer(m_Registry, "O", "O::CBase");
	EXPECT_EQ(m_Registry.f_Find("O::CBase"), Outer.m_pNode->f_GetBase());
	EXPECT_EQ(Outer.m_pNode, m_Registry.f_Find("O::CBase")->f_GetContainer());
}

TEST_F(CRuntimeClassRegistryTest, RegistryGoingFirstLeavesNodesHarmless)
{
	// Deleting the registry first must destroy its placeholders and detach the registered node.
	// Its base and container then read null, and the later delete of the node must not touch the
	// registry.
	auto *pRegistry = new CRunTimeClassRegistry;
	auto *pNode = new TRuntimeClassNamed<CSquare>("A::C", "A::B", pRegistry);
	delete pRegistry; // placeholders destroyed, the registered node detached
	EXPECT_EQ(nullptr, pNode->f_GetBase());
	EXPECT_EQ(nullptr, pNode->f_GetContainer());
	delete pNode;
}

TEST(ObjectPool, RecordsComeInChunksAndGoBack)
{
	NPrivate::CObjectPool Pool(24);
	EXPECT_TRUE(Pool.f_IsInitialised());
	std::vector<void *> Records;
	for (int i = 0; i < 300; ++i)
	{
		void *pRecord = Pool.f_Alloc(24);
		// Each record must be 8-byte aligned.
		EXPECT_EQ(0u, reinterpret_cast<umint>(pRecord) % 8);
		// Writes all 24 bytes of every record.
		std::memset(pRecord, 0xAB, 24);
		Records.push_back(pRecord);
	}
	EXPECT_EQ(300, Pool.f_GetUsedCount());
	EXPECT_EQ(3, Pool.f_GetChunkCount());
	// Records are distinct.
	std::vector<void *> Sorted = Records;
	std::sort(Sorted.begin(), Sorted.end());
	EXPECT_EQ(Sorted.end(), std::adjacent_find(Sorted.begin(), Sorted.end()));

	// Freeing one record of the first (full) chunk makes it the one that serves the next request.
	void *pFreed = Records[5];
	Pool.f_Free(pFreed);
	EXPECT_EQ(pFreed, Pool.f_Alloc(24));

	// A request larger than the pool's record size throws.
	EXPECT_THROW(Pool.f_Alloc(64), NException::CException);

	// Records 0 to 127 fill the first chunk (record 5 was handed back out at the same address).
	// Freeing them empties that chunk, so the count drops from 3 to 2.
	for (int i = 0; i < 128; ++i)
		Pool.f_Free(Records[i]);
	EXPECT_EQ(2, Pool.f_GetChunkCount()); // an empty chunk goes back to the heap
	for (int i = 128; i < 300; ++i)
		Pool.f_Free(Records[i]);
	EXPECT_EQ(0, Pool.f_GetUsedCount());
	EXPECT_EQ(0, Pool.f_GetChunkCount());
	// Freeing null is expected to return without fault.
	Pool.f_Free(nullptr);
}
