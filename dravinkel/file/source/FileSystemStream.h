#pragma once
// Streams handed out by file systems: any binary stream, held by shared pointers through an intrusive count that
// TCSharedStream keeps beside the stream. A TCSharedPointer<CBinaryStreamDefault> may only hold streams made by
// fg_MakeSharedStream.
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/stream/source/BinaryStream.h"

#include <utility>

namespace NDvk::NFile
{
	// The count of a shared stream.
	class CSharedStreamCount
	{
	public:
		NPtr::CRefCountIntrusive m_RefCount;
	};

	// A stream of type t_CStream with the count of shared ownership.
	template <typename t_CStream>
	class TCSharedStream final : public t_CStream, public CSharedStreamCount
	{
	public:
		using t_CStream::t_CStream;
		using CSharedStreamCount::m_RefCount;
	};

	using CFileSystemStream = NPtr::TCSharedPointer<NStream::CBinaryStreamDefault>;

	// A new stream of type t_CStream, constructed with the arguments, with one owner.
	template <typename t_CStream, typename... tp_CParam>
	CFileSystemStream fg_MakeSharedStream(tp_CParam &&..._Params)
	{
		return CFileSystemStream(NPtr::fg_MakeShared<TCSharedStream<t_CStream>>(std::forward<tp_CParam>(_Params)...));
	}
}

namespace NDvk::NPtr
{
	// The count of an abstract stream lies in the TCSharedStream it was made as.
	template <>
	struct TCRefCountAccess<NStream::CBinaryStreamDefault>
	{
		static CRefCountIntrusive &fs_Get(NStream::CBinaryStreamDefault *_pStream) noexcept
		{
			return dynamic_cast<NFile::CSharedStreamCount *>(_pStream)->m_RefCount;
		}
	};
}
