/*
 * Serialises a compiled language and its source trees into one byte buffer. A zeroed header is
 * written first to reserve space. Each section then goes straight into the memory stream or
 * through its own zlib stream. The header is patched afterwards, once the format section's offset
 * is known. All integers are little-endian. The format section uses a two-pass string table: every
 * text is collected and indexed first, the table is written, and the node trees then refer to
 * texts only by index.
 */
#include "tools/hclwriter/HclWriter.h"

#include "projects/xrcc/source/BinaryStreamZLib.h"
#include "projects/xrcc/source/LocalizationBinaryLoad.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/string/source/StrStream.h"

#include <cstring>

namespace NHclWriter
{
	using NDvk::NStr::CStr;
	using NDvk::NStream::CBinaryStreamDefault;
	using NLocalization::COptimizedAst;
	using CRegistry = NTranslate::CLocalizationFormat::CRegistry;

	namespace
	{
		void fg_U32(CBinaryStreamDefault &_Stream, std::uint32_t _Value)
		{
			// Low byte first whatever the host order: 0x01020304 is written as 04 03 02 01.
			unsigned char Bytes[4] = {std::uint8_t(_Value), std::uint8_t(_Value >> 8), std::uint8_t(_Value >> 16), std::uint8_t(_Value >> 24)};
			_Stream.f_FeedBytes(Bytes, 4);
		}

		void fg_U64(CBinaryStreamDefault &_Stream, std::uint64_t _Value)
		{
			// Low 32 bits first, keeping the whole value little-endian.
			fg_U32(_Stream, std::uint32_t(_Value));
			fg_U32(_Stream, std::uint32_t(_Value >> 32));
		}

		template <typename t_CMap>
		std::uint32_t fg_Count(t_CMap const &_Map)
		{
			// The count is written before the nodes, so the container is walked once just to count
			// it.
			std::uint32_t Count = 0;
			for ([[maybe_unused]] auto const &Node : _Map)
				++Count;
			return Count;
		}

		void fg_Value(CBinaryStreamDefault &_Stream, COptimizedAst::CValue const &_Value)
		{
			// The kind precedes the payload so a reader can choose the layout; a kind outside the
			// four cases gets no payload.
			fg_U32(_Stream, _Value.m_Kind);
			switch (_Value.m_Kind)
			{
			case COptimizedAst::EValueKind_Double:
				{
					std::uint64_t Bits;
					// Copies the double's bit pattern rather than converting its value, so 1.0 is
					// stored as 0x3FF0000000000000.
					std::memcpy(&Bits, &_Value.m_Double, 8);
					fg_U64(_Stream, Bits);
				}
				break;
			case COptimizedAst::EValueKind_Int64: fg_U64(_Stream, std::uint64_t(_Value.m_Int64)); break;
			case COptimizedAst::EValueKind_Text: _Value.m_Text.f_Feed(_Stream); break;
			case COptimizedAst::EValueKind_Parameter:
				fg_U32(_Stream, _Value.m_ParameterIndex);
				fg_U32(_Stream, _Value.m_DeclaredType);
				break;
			}
		}

		void fg_Sections(CBinaryStreamDefault &_Stream, COptimizedAst::CSections const &_Sections)
		{
			// A length prefix comes first, then each section's kind and payload. Condition and
			// nested sections recurse, so the layout is depth-first.
			fg_U32(_Stream, std::uint32_t(_Sections.f_GetLen()));
			for (auto const &Section : _Sections)
			{
				fg_U32(_Stream, Section.m_Kind);
				switch (Section.m_Kind)
				{
				case COptimizedAst::ESectionKind_Text: Section.m_Text.f_Feed(_Stream); break;
				case COptimizedAst::ESectionKind_Condition:
					fg_Value(_Stream, Section.m_pCondition->m_ValueA);
					fg_Value(_Stream, Section.m_pCondition->m_ValueB);
					fg_Sections(_Stream, Section.m_pCondition->m_Then);
					fg_Sections(_Stream, Section.m_pCondition->m_Else);
					// The operator follows both branches; a reader must consume the fields in this
					// same order.
					fg_U32(_Stream, Section.m_pCondition->m_Operator);
					break;
				case COptimizedAst::ESectionKind_Nested: fg_Sections(_Stream, *Section.m_pNested); break;
				}
			}
		}

		void fg_Implementation(CBinaryStreamDefault &_Stream, NTranslate::CLanguageImpl const &_Language)
		{
			fg_U32(_Stream, NTranslate::CLanguageImpl::mc_StreamVersion);
			fg_U32(_Stream, fg_Count(_Language.f_GetEntries()));
			for (auto const &Node : _Language.f_GetEntries())
			{
				Node.m_Value.m_Key.f_Feed(_Stream);
				Node.m_Value.m_Font.f_Feed(_Stream);
				fg_U32(_Stream, Node.m_Value.m_Attributes);
				fg_Sections(_Stream, Node.m_Value.m_Sections);
			}
			fg_U32(_Stream, fg_Count(_Language.f_GetAliases()));
			for (auto const &Alias : _Language.f_GetAliases())
			{
				fg_U32(_Stream, Alias.m_Key);
				fg_U32(_Stream, Alias.m_Value->m_Key);
			}
			NDvk::NContainer::TCVector<NTranslate::CTranslationID> Dependencies;
			_Language.f_GetDependencies(Dependencies);
			fg_U32(_Stream, std::uint32_t(Dependencies.f_GetLen()));
			for (auto const &Dependency : Dependencies)
			{
				// The 16-bit language id goes as two little-endian bytes, followed by the custom
				// id.
				unsigned char Bytes[2] = {std::uint8_t(Dependency.m_LanguageID), std::uint8_t(Dependency.m_LanguageID >> 8)};
				_Stream.f_FeedBytes(Bytes, 2);
				Dependency.m_CustomID.f_Feed(_Stream);
			}
		}

		// Every text of the trees gets one index of the string table.
		class CStringTableWriter
		{
		public:
			// A text seen for the first time takes the next index, and repeats return the stored
			// one: "a", "b", "a" get 0, 1, 0.
			std::uint32_t f_Index(CStr const &_Text)
			{
				if (std::uint32_t const *pIndex = mp_Indices.f_FindEqual(_Text))
					return *pIndex;
				std::uint32_t Index = mp_Count++;
				mp_Indices[_Text] = Index;
				return Index;
			}

			// Visits the same texts as f_WriteNode, so once every tree is collected the table is
			// complete and f_WriteNode only looks indices up. A text reached only by f_WriteNode
			// would get an index missing from the table already written.
			void f_Collect(CRegistry const &_Node, CStr const &_FileName)
			{
				f_Index(_Node.m_Key);
				f_Index(_FileName);
				for (auto const &Text : _Node.m_Texts)
					f_Index(Text);
				f_Index(_Node.m_Value);
				for (auto iChild = _Node.f_GetChildIterator(); iChild; ++iChild)
					f_Collect(*iChild, _FileName);
			}

			void f_Write(CBinaryStreamDefault &_Stream) const
			{
				// Both leading fields carry the entry count. The pairs follow in the map's
				// iteration order, each text with its index, so they need not appear in index
				// order.
				fg_U32(_Stream, mp_Count);
				fg_U32(_Stream, mp_Count);
				for (auto const &Node : mp_Indices)
				{
					Node.m_Key.f_Feed(_Stream);
					fg_U32(_Stream, Node.m_Value);
				}
			}

			void f_WriteNode(CBinaryStreamDefault &_Stream, CRegistry const &_Node, CStr const &_FileName)
			{
				// Fields come in a fixed order, and the texts carry no count of their own. One
				// flag byte follows, then the child count, found by a first walk of the children,
				// and then the children depth-first.
				fg_U32(_Stream, f_Index(_Node.m_Key));
				fg_U32(_Stream, _Node.m_Sequence);
				fg_U32(_Stream, _Node.m_ChildCounter);
				fg_U32(_Stream, f_Index(_FileName));
				fg_U32(_Stream, _Node.m_Location);
				for (auto const &Text : _Node.m_Texts)
					fg_U32(_Stream, f_Index(Text));
				_Stream.f_FeedBytes(&_Node.m_TextFlags, 1);
				fg_U32(_Stream, f_Index(_Node.m_Value));
				std::uint32_t nChildren = 0;
				for (auto iChild = _Node.f_GetChildIterator(); iChild; ++iChild)
					++nChildren;
				fg_U32(_Stream, nChildren);
				for (auto iChild = _Node.f_GetChildIterator(); iChild; ++iChild)
					f_WriteNode(_Stream, *iChild, _FileName);
			}

		private:
			NDvk::NContainer::TCMap<CStr, std::uint32_t> mp_Indices;
			std::uint32_t mp_Count = 0;
		};

		void fg_FormatSection(CBinaryStreamDefault &_Stream, NTranslate::CLocalizationFormat const &_Format)
		{
			// Each file name is indexed before its tree, and both passes visit the files in the
			// same order.
			auto Files = _Format.f_GetFiles();
			CStringTableWriter Table;
			for (auto const &File : Files)
			{
				Table.f_Index(File);
				Table.f_Collect(*_Format.f_GetFileTree(File), File);
			}
			Table.f_Write(_Stream);
			// After the table come the file count, then each file's name index and its tree.
			fg_U32(_Stream, std::uint32_t(Files.f_GetLen()));
			for (auto const &File : Files)
			{
				fg_U32(_Stream, Table.f_Index(File));
				Table.f_WriteNode(_Stream, *_Format.f_GetFileTree(File), File);
			}
		}
	}

	NDvk::NContainer::TCVector<std::uint8_t> fg_WriteCompiledLanguage(NTranslate::CLanguageImpl const &_Language,
		NTranslate::CLocalizationFormat const &_Format, std::uint8_t const (&_Identity)[16], bool _bCompressed)
	{
		using CZLibStream = NXRCC::TCBinaryStream_ZLib<CBinaryStreamDefault>;
		NDvk::NStream::CBinaryStreamMemory File;
		// Zeros reserve the header's space so the sections start after it; the real values are
		// written over them at the end.
		std::uint8_t Header[NTranslate::mc_BinaryLocalizationHeaderSize] = {};
		File.f_FeedBytes(Header, sizeof(Header));
		// Writes one section either directly into File or through a zlib stream opened on File.
		// f_Close finishes the compressed data before the next position is read.
		auto fSection = [&](auto &&_fWrite) {
			if (!_bCompressed)
			{
				_fWrite(File);
				return;
			}
			CZLibStream Section;
			Section.f_Open(File, CZLibStream::mc_OpenWrite);
			_fWrite(Section);
			Section.f_Close();
		};
		fSection([&](CBinaryStreamDefault &_Stream) { fg_Implementation(_Stream, _Language); });
		// Taken after the first section is complete, so it is File's byte offset of the format
		// section in either mode.
		std::uint64_t FormatOffset = std::uint64_t(File.f_GetPosition());
		fSection([&](CBinaryStreamDefault &_Stream) { fg_FormatSection(_Stream, _Format); });
		// Length is read before seeking back, since rewriting the header in place does not change
		// it.
		mint Length = File.f_GetLength();
		File.f_SetPosition(0);
		fg_U32(File, NTranslate::mc_BinaryLocalizationVersion);
		// The header order is version, compression flag as 1 or 0, format offset, then the 16
		// identity bytes.
		fg_U32(File, _bCompressed ? 1 : 0);
		fg_U64(File, FormatOffset);
		File.f_FeedBytes(_Identity, 16);
		NDvk::NContainer::TCVector<std::uint8_t> Result;
		Result.f_SetLen(Length);
		std::memcpy(Result.f_GetArray(), File.f_GetData(), size_t(Length));
		return Result;
	}
}
