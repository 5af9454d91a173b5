#pragma once
// The exported interface as the tests see it: the committed export table, a distinct argument pattern for every
// export's arguments, a caller for every forwarder, and the check that every forwarder of the built library reaches
// its slot of the stand-in module with its arguments' bits and its result unchanged.
#include "projects/kexora/sdk/source/SdkInterface.h"
#include "projects/kexora/sdk/test/standin/StandInState.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CExportEntry
{
	int m_Slot; // -1: no slot
	std::string m_Name;
	std::string m_Kinds; // one letter per argument after the handle
	bool m_bOwn;
};

// Every export of the committed table, in its order.
std::vector<CExportEntry> const &fg_ExportTable();
// The export of that name; throws when there is none.
CExportEntry const &fg_FindExport(std::string const &_Name);
// The bits argument _iArg of the export of _Slot gets; its kind: i 32-bit integer, p pointer, f float, d double.
std::uint64_t fg_ArgumentPattern(int _Slot, int _iArg, char _Kind);

// Calls one export (its address in _pFunction) with the handle and the argument patterns of _Slot.
using FExportCall = std::int32_t (*)(void *_pFunction, CKXSDK_SessionHandle *_pHandle, int _Slot);
// A caller for each forwarder, by name.
std::map<std::string, FExportCall> const &fg_ExportCallers();

// Calls every forwarder of the library through the handle, whose interface is a recording one of the stand-in
// whose state is _State, and expects each call to reach its slot with the patterns and to return the slot's
// result. Returns the number of forwarders called.
int fg_CallEveryForwarder(HMODULE _hLibrary, CKXSDK_SessionHandle *_pHandle, CStandInState &_State);
