#pragma once
// Steps that must not let a throw go on: the module's calls on a close (the destruction runs in destructors, where
// a throw would end the host), and the session worker's steps (nothing may leave its thread). A contained throw is
// logged with the step's name and the exception's text.
#include "dravinkel/string/source/Str.h"

// The text of the exception being handled; call it inside a catch block only.
NDvk::NStr::CStr fg_CurrentExceptionText() noexcept;
// Logs "<_pWhere> failed: <text>" as an error, for the exception being handled; call it inside a catch block only.
void fg_LogContainedThrow(char const *_pWhere) noexcept;

// Runs _fStep; a throw is logged and ends there. True when the step ran through.
template <typename t_FStep>
bool fg_Contained(char const *_pWhere, t_FStep &&_fStep) noexcept
{
	try
	{
		_fStep();
		return true;
	}
	catch (...)
	{
		fg_LogContainedThrow(_pWhere);
		return false;
	}
}
