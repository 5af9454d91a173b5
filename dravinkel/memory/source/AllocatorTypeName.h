#pragma once
// Type names of the container allocator policies, as they appear in the function texts of container exceptions.
#include "dravinkel/core/source/TypeName.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/AllocatorVirtual.h"

namespace NDvk
{
	template <> struct TCTypeName<NMem::CAllocator_Heap> : TCTypeNameDef<"class NDvk::NMem::CAllocator_Heap"> {};
	template <> struct TCTypeName<NMem::CAllocator_NonTrackedHeap> : TCTypeNameDef<"class NDvk::NMem::CAllocator_NonTrackedHeap"> {};
	template <> struct TCTypeName<NMem::CAllocator_VirtualNoTracking> : TCTypeNameDef<"class NDvk::NMem::CAllocator_VirtualNoTracking"> {};
}
