#pragma once
// The sessions, virtual sessions and held locks live in the module heap, made in place: a constructor that throws
// gives its block back, and a destroyed object's block goes back to the same heap.
#include "dravinkel/memory/source/Alloc.h"

#include <new>
#include <utility>

template <typename t_CObject, typename... t_CArgs>
t_CObject *fg_NewInModuleHeap(t_CArgs &&..._Args)
{
	umint Size = sizeof(t_CObject);
	void *pBlock = NDvk::NMem::fg_Alloc(Size);
	try
	{
		return new (pBlock) t_CObject(std::forward<t_CArgs>(_Args)...);
	}
	catch (...)
	{
		NDvk::NMem::fg_Free(pBlock);
		throw;
	}
}

template <typename t_CObject>
void fg_DeleteInModuleHeap(t_CObject *_pObject)
{
	_pObject->~t_CObject();
	NDvk::NMem::fg_Free(_pObject);
}
