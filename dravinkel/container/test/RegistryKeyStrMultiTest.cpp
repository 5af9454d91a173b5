// The registry whose repeated keys each keep a child: reading, the reader's errors and writing back.
#include "dravinkel/container/source/RegistryKeyStrMulti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NDvk;
using namespace NDvk::NRegistry;
using NDvk::NStr::CStr;

namespace
{
	// Collects each root child's key and value in child-iterator order, so the tests can compare
	// the whole ordering at once.
	std::vector<std::pair<std::string, std::string>> fg_Children(CRegistryMulti const &_Root)
	{
		std::vector<std::pair<std::string, std::string>> Children;
		for (auto Iterator = _Root.f_GetChildIterator(); Iterator; ++Iterator)
			Children.emplace_back(Iterator->m_Key.f_GetStr(), Iterator->m_Value.f_GetStr());
		return Children;
	}
}

TEST(RegistryKeyStrMulti, RepeatedKeysStayInReadOrder)
{
	CRegistryMulti Root;
	// Three entries share one key with "z" read between them. The expected list puts all equal
	// keys before "z" (key order) and keeps them in read order 01, 02, 03. The block "{ Size 4 }"
	// belongs to the third entry and does not appear at root level.
	Root.f_ParseStr("\"c:/a b.dll\" 01\nz 9\n\"c:/a b.dll\" 02\n\"c:/a b.dll\" 03 { Size 4 }\n", "Files.hashes");
	std::vector<std::pair<std::string, std::string>> Expected = {{"c:/a b.dll", "01"}, {"c:/a b.dll", "02"}, {"c:/a b.dll", "03"}, {"z", "9"}};
	EXPECT_EQ(Expected, fg_Children(Root));

	// Written back in the house layout, the text reads into the same entries.
	CRegistryMulti Again;
	Again.f_ParseStr(Root.f_GenerateStr(), "again");
	EXPECT_EQ(Expected, fg_Children(Again));
}

TEST(RegistryKeyStrMulti, ReaderErrorsNameFileAndLine)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pMessage;
	};
	CCase const Cases[] = {
		{"a 1\n}\n", "f.txt(2): No matching '{' found"},
		{"a 1\nb {\n", "f.txt(2): No matching '}' found"},
		{"a 1\nb\n", "f.txt(3): Mismatching key/value pairs within scope"},
	};
	for (auto const &Case : Cases)
	{
		CRegistryMulti Root;
		std::string Message;
		try
		{
			Root.f_ParseStr(Case.m_pText, "f.txt");
		}
		catch (NException::CException const &_Exception)
		{
			// Message stays empty when nothing is thrown, so the comparison fails and prints the
			// input text.
			Message = _Exception.f_GetErrorStr().f_GetStr();
		}
		EXPECT_EQ(Case.m_pMessage, Message) << Case.m_pText;
	}
}
