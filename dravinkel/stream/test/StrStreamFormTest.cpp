// Streamed text with character type, as the virtual file system stores names, through the framework's streams.
#include "dravinkel/string/source/StrStreamForm.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace NDvk;
using NDvk::NStr::CStrStreamForm;

namespace
{
	// A memory stream with a chosen integer width and byte order.
	class CShapedStream : public NStream::CBinaryStreamMemory
	{
	public:
		std::uint32_t m_Width = 4;
		std::uint32_t m_ByteOrder = 1;
		std::uint32_t f_GetMintSize() override { return m_Width; }
		std::uint32_t f_GetByteOrder() override { return m_ByteOrder; }
	};

	std::vector<std::uint8_t> fg_Feed(char const *_pText, std::int32_t _Type, std::int32_t _Kind, std::uint32_t _Width = 4, std::uint32_t _ByteOrder = 1)
	{
		CShapedStream Stream;
		Stream.m_Width = _Width;
		Stream.m_ByteOrder = _ByteOrder;
		CStrStreamForm Form;
		Form.m_Text = _pText;
		Form.m_CharType = _Type;
		Form.m_EncodingKind = _Kind;
		Form.f_Feed(Stream);
		return std::vector<std::uint8_t>(Stream.f_GetData(), Stream.f_GetData() + Stream.f_GetLength());
	}
}

TEST(StrStreamForm, Layouts)
{
	using CBytes = std::vector<std::uint8_t>;
	// A directory-entry name: UTF-8 length with kind 2 on top, type 1, the bytes.
	EXPECT_EQ(fg_Feed("d\xC3\xA9", 1, 2), (CBytes{3, 0, 0, 0x80, 1, 0, 0, 0, 'd', 0xC3, 0xA9}));
	// One byte per code point; the length word keeps the UTF-8 length.
	EXPECT_EQ(fg_Feed("d\xC3\xA9", 1, 1), (CBytes{3, 0, 0, 0x40, 1, 0, 0, 0, 'd', 0xE9}));
	// UTF-16, with a surrogate pair above U+FFFF.
	EXPECT_EQ(fg_Feed("a\xF0\x9F\x98\x80", 2, 2), (CBytes{5, 0, 0, 0x80, 2, 0, 0, 0, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE}));
	// 16-bit units of kind 1 drop a leading byte-order mark and cut code points to 16 bits.
	EXPECT_EQ(fg_Feed("\xEF\xBB\xBFx", 2, 1), (CBytes{4, 0, 0, 0x40, 2, 0, 0, 0, 'x', 0}));
	EXPECT_EQ(fg_Feed("\xEF\xBB\xBFx", 2, 2), (CBytes{4, 0, 0, 0x80, 2, 0, 0, 0, 0xFF, 0xFE, 'x', 0}));
	EXPECT_EQ(fg_Feed("\xC3\xA9", 3, 2), (CBytes{2, 0, 0, 0x80, 3, 0, 0, 0, 0xE9, 0, 0, 0}));
	EXPECT_EQ(fg_Feed("abc", 7, 2), (CBytes{3, 0, 0, 0x80, 7, 0, 0, 0}));
	// Other integer widths: the length is clamped to the bits below the kind.
	std::string Long(100, 'x');
	CBytes Narrow = fg_Feed(Long.c_str(), 7, 3, 1);
	EXPECT_EQ(Narrow, (CBytes{0xFF, 7, 0, 0, 0}));
	EXPECT_EQ(fg_Feed("ab", 7, 2, 2), (CBytes{2, 0x80, 7, 0, 0, 0}));
	EXPECT_EQ(fg_Feed("ab", 7, 2, 8), (CBytes{2, 0, 0, 0, 0, 0, 0, 0x80, 7, 0, 0, 0}));
	// Big-endian streams swap both numbers and the 16-bit units.
	EXPECT_EQ(fg_Feed("a", 2, 2, 4, 2), (CBytes{0x80, 0, 0, 1, 0, 0, 0, 2, 0, 'a'}));
}
