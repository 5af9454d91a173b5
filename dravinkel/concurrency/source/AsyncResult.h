#pragma once
// The outcome of a call handed from the thread that made it to the thread that reads it: a value, an exception, or
// nothing yet. Exceptions travel as exception pointers, so the reader rethrows the very class that was thrown.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"

#include <exception>
#include <optional>
#include <utility>

namespace NDvk::NConcurrency
{
	namespace NPrivate
	{
		// Throws the "No result specified" failure of f_Get.
		[[noreturn]] void fg_ThrowNoResult(char const *_pFunction);
	}

	namespace NPrivate
	{
		// What both kinds of result share: the delivery flag and the exception.
		class CAsyncResultState
		{
		public:
			void f_SetException(std::exception_ptr _pException) noexcept { m_pException = std::move(_pException); }
			// Stores a copy of a framework exception (or any other value) as the result's exception.
			template <typename t_CException>
			void f_SetException(t_CException const &_Exception)
			{
				m_pException = std::make_exception_ptr(_Exception);
			}
			void f_SetCurrentException() noexcept { m_pException = std::current_exception(); }

			bool f_IsSet() const noexcept { return m_bResultSet != 0; }
			bool f_HasException() const noexcept { return m_pException != nullptr; }
			// True once a value or an exception has arrived.
			bool f_IsDelivered() const noexcept { return m_bResultSet || m_pException; }
			std::exception_ptr const &f_GetException() const noexcept { return m_pException; }

			std::exception_ptr m_pException;
			std::uint32_t m_bResultSet = 0;

		protected:
			// Rethrows a stored exception; throws "No result specified" in the name of _pFunction when nothing arrived.
			void fp_Check(char const *_pFunction) const
			{
				if (m_pException)
					std::rethrow_exception(m_pException);
				if (!m_bResultSet)
					fg_ThrowNoResult(_pFunction);
			}
		};
	}

	template <typename t_CValue>
	class TCAsyncResult;

	template <>
	class TCAsyncResult<void> : public NPrivate::CAsyncResultState
	{
	public:
		// Rethrows a stored exception; throws CException "No result specified" when nothing was delivered.
		void f_Get() const { fp_Check("NDvk::NConcurrency::TCAsyncResult<void>::f_Get"); }
		void f_SetResult() noexcept { m_bResultSet = 1; }
	};

	template <typename t_CValue>
	class TCAsyncResult : public NPrivate::CAsyncResultState
	{
	public:
		// The value; rethrows a stored exception; throws CException "No result specified" when nothing was delivered.
		t_CValue &f_Get()
		{
			fp_Check(fg_GetMemberFunctionName<TCAsyncResult, "f_Get">());
			return *m_Value;
		}
		t_CValue const &f_Get() const
		{
			fp_Check(fg_GetMemberFunctionName<TCAsyncResult, "f_Get">());
			return *m_Value;
		}
		template <typename tf_CValue>
		void f_SetResult(tf_CValue &&_Value)
		{
			m_Value.emplace(std::forward<tf_CValue>(_Value));
			m_bResultSet = 1;
		}

		std::optional<t_CValue> m_Value;
	};
}

namespace NDvk
{
	template <typename t_CValue>
	struct TCTypeName<NConcurrency::TCAsyncResult<t_CValue>> : TCTemplateTypeName<"class NDvk::NConcurrency::TCAsyncResult", t_CValue>
	{
	};
}
