#pragma once
// The exception record shared by every failure of the framework and the application, and its class family.
// Exceptions are thrown by value with DvkThrow; catch sites select on the class tree (catch CException for any
// framework failure). The record has no virtual table: a thrown framework exception is recognised by the tag in its
// first word. Short messages live inline, so a throw allocates at most the message string and the call-stack block.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/string/source/Str.h"

#include <concepts>
#include <cstdint>

namespace NDvk::NException
{
	inline constexpr std::uint32_t mc_ExceptionTag = 0xE538CB10;
	inline constexpr mint mc_InlineMessageSize = 128;
	inline constexpr mint mc_MaxCallStackDepth = 128;

	// Captured return addresses; zero-filled when allocated.
	struct CCallStack
	{
		void *m_pAddresses[mc_MaxCallStackDepth];
		umint m_nAddresses;
	};

	template <typename t_CMessage>
	concept CFixedStrMessage = !NStr::TCIsStr<t_CMessage>::value && requires(t_CMessage const &_Message) {
		{ _Message.f_GetStr() } -> std::convertible_to<char const *>;
	};

	class CExceptionBase
	{
	public:
		std::uint32_t m_Tag;
		// Static texts, never owned: the class name as the throw site gives it, the source file, the function.
		char const *m_pTypeName;
		char const *m_pFile;
		char const *m_pFunction;
		std::int32_t m_Line;
		// The message when shorter than 128 bytes; empty when it lives in a message string.
		char m_Message[mc_InlineMessageSize];
		// At most one of the two message strings and at most one of the two call stacks is set.
		NStr::CStr *m_pMessage;
		NStr::CStrNonTracked *m_pMessageNonTracked;
		CCallStack *m_pCallStack;
		CCallStack *m_pCallStackNonTracked;

		// The fixed fields only (null texts become the defaults); message empty, no strings, no call stack. For code
		// that fills the message itself with fp_SetMessage.
		CExceptionBase(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction) noexcept;
		// C-text message: inline up to 127 bytes, otherwise a tracked string; a tracked call stack when
		// _bCaptureStack is set.
		CExceptionBase(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, char const *_pMessage,
			bool _bCaptureStack = true);
		// Tracked string message: always held as a shared reference to the caller's string; tracked call stack.
		CExceptionBase(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, NStr::CStr const &_Message);
		// Non-tracked string message: as above on the non-tracked heap.
		CExceptionBase(
			char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, NStr::CStrNonTracked const &_Message);
		// Fixed in-place string message: filled through fp_SetMessage (non-tracked heap).
		template <CFixedStrMessage t_CMessage>
		CExceptionBase(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction, t_CMessage const &_Message,
			bool _bCaptureStack = true)
			: CExceptionBase(_pTypeName, _pFile, _Line, _pFunction)
		{
			fp_SetMessage(_Message.f_GetStr(), _bCaptureStack);
		}
		// Copies share the message string and own a copy of the call stack.
		CExceptionBase(CExceptionBase const &_Other);
		CExceptionBase &operator=(CExceptionBase const &_Other);
		~CExceptionBase();

		// Sets the message on the non-tracked side: inline up to 127 bytes, otherwise a non-tracked string; with
		// _bCaptureStack a new non-tracked call stack replaces any old one.
		void fp_SetMessage(char const *_pMessage, bool _bCaptureStack);

		// The message as a tracked string (shared when it is held as one).
		NStr::CStr f_GetErrorStr() const;
		// The message as a non-tracked string (shared when it is held as one).
		NStr::CStrNonTracked f_GetErrorStrNonTracked() const;

		char const *f_GetTypeName() const { return m_pTypeName; }
		char const *f_GetFile() const { return m_pFile; }
		char const *f_GetFunction() const { return m_pFunction; }
		int f_GetLine() const { return m_Line; }
		// The captured call stack of either heap, or null.
		CCallStack const *f_GetCallStack() const { return m_pCallStack ? m_pCallStack : m_pCallStackNonTracked; }

	private:
		void fp_Init(char const *_pTypeName, char const *_pFile, int _Line, char const *_pFunction) noexcept;
		void fp_CopyMessageAndStack(CExceptionBase const &_Other);
		void fp_Destroy() noexcept;
	};

	// Tag of the general exception.
	class CNormalExceptionTag
	{
	};

	template <typename t_CTag>
	class TCException : public CExceptionBase
	{
	public:
		using CExceptionBase::CExceptionBase;
	};

	// The general failure; base of every class below.
	using CException = TCException<CNormalExceptionTag>;

	// Out of memory. Raised without a call stack so that raising it allocates nothing (DvkThrowNoCallStack).
	class CExceptionMemory : public CException
	{
	public:
		using CException::CException;
	};

	// Call of an empty function object.
	class CExceptionBadFunctionCall : public CException
	{
	public:
		using CException::CException;
	};

	// Failure of an operating-system facility inside the platform layer.
	class CExceptionSystemImplementation : public CException
	{
	public:
		using CException::CException;
	};

	static_assert(sizeof(CException) == sizeof(CExceptionBase) && sizeof(CExceptionMemory) == sizeof(CExceptionBase));
}

namespace NDvk::NContainer
{
	// Base of the container failures; never raised by itself.
	class CExceptionList : public NException::CException
	{
	public:
		using NException::CException::CException;
	};

	// An index outside a vector.
	class CExceptionListBoundCheck : public CExceptionList
	{
	public:
		using CExceptionList::CExceptionList;
	};
}

namespace NDvk::NFile
{
	// File, virtual-file-system, base64-file and compressed-stream failures.
	class CExceptionFile : public NException::CException
	{
	public:
		using NException::CException::CException;
	};
}

namespace NDvk::NNet
{
	// Socket and TLS failures.
	class CExceptionNet : public NException::CException
	{
	public:
		using NException::CException::CException;
	};
}

namespace NDvk::NConcurrency
{
	// A call made to an actor that has been deleted; handed to an asynchronous result rather than thrown at once.
	class CExceptionActorDeleted : public NException::CException
	{
	public:
		using NException::CException::CException;
	};
}

namespace NDvk
{
	template <> struct TCTypeName<NException::CExceptionBase> : TCTypeNameDef<"class NDvk::NException::CExceptionBase"> {};
	template <> struct TCTypeName<NException::CNormalExceptionTag> : TCTypeNameDef<"class NDvk::NException::CNormalExceptionTag"> {};
	template <typename t_CTag>
	struct TCTypeName<NException::TCException<t_CTag>> : TCTemplateTypeName<"class NDvk::NException::TCException", t_CTag>
	{
	};
	template <> struct TCTypeName<NException::CExceptionMemory> : TCTypeNameDef<"class NDvk::NException::CExceptionMemory"> {};
	template <> struct TCTypeName<NException::CExceptionBadFunctionCall> : TCTypeNameDef<"class NDvk::NException::CExceptionBadFunctionCall"> {};
	template <>
	struct TCTypeName<NException::CExceptionSystemImplementation> : TCTypeNameDef<"class NDvk::NException::CExceptionSystemImplementation">
	{
	};
	template <> struct TCTypeName<NContainer::CExceptionList> : TCTypeNameDef<"class NDvk::NContainer::CExceptionList"> {};
	template <> struct TCTypeName<NContainer::CExceptionListBoundCheck> : TCTypeNameDef<"class NDvk::NContainer::CExceptionListBoundCheck"> {};
	template <> struct TCTypeName<NFile::CExceptionFile> : TCTypeNameDef<"class NDvk::NFile::CExceptionFile"> {};
	template <> struct TCTypeName<NNet::CExceptionNet> : TCTypeNameDef<"class NDvk::NNet::CExceptionNet"> {};
	template <> struct TCTypeName<NConcurrency::CExceptionActorDeleted> : TCTypeNameDef<"class NDvk::NConcurrency::CExceptionActorDeleted"> {};
}

// The class name of a throw site: the name as written, without its namespace qualification.
#define DvkExceptionTypeName(d_ExceptionClass) (::NDvk::NPrivate::fg_UnqualifiedName(#d_ExceptionClass))

// Throws d_ExceptionClass with its class name ("CExceptionFile" for NFile::CExceptionFile), this source file and line,
// the enclosing function's qualified name and a message (a C text, a tracked or non-tracked string, or a fixed
// string); captures the call stack.
#define DvkThrow(d_ExceptionClass, d_Message) \
	throw d_ExceptionClass(DvkExceptionTypeName(d_ExceptionClass), __FILE__, __LINE__, DvkFunctionName, d_Message)

// As DvkThrow with an explicit function text (for throw sites inside templates, see fg_GetMemberFunctionName).
#define DvkThrowFunction(d_ExceptionClass, d_pFunction, d_Message) \
	throw d_ExceptionClass(DvkExceptionTypeName(d_ExceptionClass), __FILE__, __LINE__, d_pFunction, d_Message)

// As DvkThrow with a C-text message and without a call stack: with a message under 128 bytes it allocates
// nothing. Out-of-memory failures are raised this way.
#define DvkThrowNoCallStack(d_ExceptionClass, d_Message) \
	throw d_ExceptionClass( \
		DvkExceptionTypeName(d_ExceptionClass), __FILE__, __LINE__, DvkFunctionName, static_cast<char const *>(d_Message), false)
