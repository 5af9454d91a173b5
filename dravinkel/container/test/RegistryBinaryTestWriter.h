#pragma once
// Test-side writer of the binary registry form (the system itself only reads it): a string table of every text of
// the trees, then node records, into any stream with f_FeedBytes.
#include "dravinkel/container/source/RegistryBinary.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NRegistryTest
{
	using NDvk::NRegistry::CRegistry;

	inline std::string fg_Std(NDvk::NStr::CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// The message of the exception of type t_CException that _fCall raises, or "<no exception>".
	template <typename t_CException, typename t_FCall>
	std::string fg_Message(t_FCall &&_fCall)
	{
		try
		{
			_fCall();
		}
		catch (t_CException const &_Exception)
		{
			return fg_Std(_Exception.f_GetErrorStr());
		}
		return "<no exception>";
	}

	class CBinaryWriter
	{
	public:
		std::vector<std::uint8_t> m_Bytes;
		std::map<std::string, std::uint32_t> m_Indices;

		void f_U32(std::uint32_t _Value)
		{
			for (int i = 0; i < 4; ++i)
				m_Bytes.push_back(std::uint8_t(_Value >> (8 * i)));
		}

		void f_Raw(std::string const &_Bytes) { m_Bytes.insert(m_Bytes.end(), _Bytes.begin(), _Bytes.end()); }

		// A streamed string of the given kind.
		void f_StreamedStr(std::string const &_Text, std::uint32_t _Kind = 2)
		{
			f_U32(std::uint32_t(_Text.size()) | (_Kind << 30));
			f_Raw(_Text);
		}

		// Gives every text of the tree an index (in order of first appearance, starting at _FirstIndex).
		void f_Collect(CRegistry const &_Node, std::uint32_t _FirstIndex = 100)
		{
			auto fAdd = [&](NDvk::NStr::CStr const &_Text) {
				std::string Text = fg_Std(_Text);
				if (!m_Indices.count(Text))
					m_Indices[Text] = _FirstIndex + std::uint32_t(m_Indices.size()) * 3;
			};
			fAdd(_Node.m_Key);
			fAdd(_Node.m_FileName);
			for (auto const &Text : _Node.m_Texts)
				fAdd(Text);
			fAdd(_Node.m_Value);
			for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
				f_Collect(*Iterator, _FirstIndex);
		}

		void f_StringTable(std::uint32_t _Counter)
		{
			f_U32(_Counter);
			f_U32(std::uint32_t(m_Indices.size()));
			// Stored in reverse string order: readers must not depend on the order.
			for (auto Iterator = m_Indices.rbegin(); Iterator != m_Indices.rend(); ++Iterator)
			{
				f_StreamedStr(Iterator->first);
				f_U32(Iterator->second);
			}
		}

		void f_Record(CRegistry const &_Node, bool _bReverseChildren = false)
		{
			f_U32(m_Indices.at(fg_Std(_Node.m_Key)));
			f_U32(_Node.m_Sequence);
			f_U32(_Node.m_ChildCounter);
			f_U32(m_Indices.at(fg_Std(_Node.m_FileName)));
			f_U32(_Node.m_Location);
			for (auto const &Text : _Node.m_Texts)
				f_U32(m_Indices.at(fg_Std(Text)));
			m_Bytes.push_back(_Node.m_TextFlags);
			f_U32(m_Indices.at(fg_Std(_Node.m_Value)));
			std::vector<CRegistry const *> Children;
			for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
				Children.push_back(Iterator.f_Get());
			f_U32(std::uint32_t(Children.size()));
			if (_bReverseChildren)
				std::reverse(Children.begin(), Children.end());
			for (CRegistry const *pChild : Children)
				f_Record(*pChild, _bReverseChildren);
		}
	};

	// Every field of every node, recursively, for comparing trees.
	inline std::string fg_DumpAll(CRegistry const &_Node)
	{
		std::string Result = "<";
		auto fField = [&](std::string const &_Text) {
			Result += _Text;
			Result += '|';
		};
		fField(fg_Std(_Node.m_Key));
		fField(std::to_string(_Node.m_Sequence));
		fField(std::to_string(_Node.m_ChildCounter));
		fField(fg_Std(_Node.m_FileName));
		fField(std::to_string(_Node.m_Location));
		fField(std::to_string(_Node.m_TextFlags));
		for (auto const &Text : _Node.m_Texts)
			fField(fg_Std(Text));
		fField(fg_Std(_Node.m_Value));
		for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
			Result += fg_DumpAll(*Iterator);
		Result += '>';
		return Result;
	}

	// A parsed settings text with comments, quoting, repeated keys and nesting.
	inline char const *fg_SampleText()
	{
		return "// Settings\r\n"
			   "Path \"C:\\\\Data\"  // where\r\n"
			   "Db\r\n"
			   "{\r\n"
			   "\tName x /* n */\r\n"
			   "\tName y\r\n"
			   "\t\"Quoted key\" \"\xC3\xA9t\xC3\xA9\\n2\"\r\n"
			   "\tInner { Deep 1 }\r\n"
			   "}\r\n";
	}
}
