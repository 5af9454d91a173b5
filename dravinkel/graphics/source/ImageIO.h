#pragma once
// Readers and writers of image files; each format registers its implementation as a run-time class derived from
// "NDvk::NGraphics::CImageIO", so that code can create one by name.
#include "dravinkel/graphics/source/Image.h"
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/string/source/Str.h"

namespace NDvk::NGraphics
{
	class CImageIO
	{
	public:
		virtual ~CImageIO() = default;
		// Whether _Path names a file of this format.
		virtual bool f_SupportsFileName(NStr::CStr const &_Path) = 0;
		// Whether _Stream holds an image of this format; consumes bytes of the stream.
		virtual bool f_SupportsStream(NStream::CBinaryStreamDefault &_Stream) = 0;
		// Creates _Image's pixels from _Stream. False on bad data or a file failure of the stream; other exceptions
		// of the stream pass through.
		virtual bool f_Read(CImage &_Image, NStream::CBinaryStreamDefault &_Stream) = 0;
		// Writes _Image to _Stream; failures as for f_Read.
		virtual bool f_Write(CImage &_Image, NStream::CBinaryStreamDefault &_Stream) = 0;
	};
}
