#pragma once
// The two sides of COM reference counting: a holder of a counted reference, and IUnknown for objects of our own.
#include <objbase.h>

// A counted COM reference, released when it goes out of scope (also when an exception passes).
template <typename t_CInterface>
class CComPtrVss
{
public:
	CComPtrVss() = default;
	CComPtrVss(CComPtrVss const &_Other)
		: p(_Other.p)
	{
		if (p)
			p->AddRef();
	}
	CComPtrVss &operator=(CComPtrVss const &_Other)
	{
		if (_Other.p)
			_Other.p->AddRef();
		Release();
		p = _Other.p;
		return *this;
	}
	~CComPtrVss()
	{
		Release();
	}
	void Release()
	{
		if (t_CInterface *pOld = p)
		{
			p = nullptr;
			pOld->Release();
		}
	}
	t_CInterface *operator->() const
	{
		return p;
	}
	explicit operator bool() const
	{
		return p != nullptr;
	}

	t_CInterface *p = nullptr;
};

// IUnknown of an object of our own: one reference count for all its interfaces, and QueryInterface over them (the
// first one answers for IUnknown). An object starts with one reference; the last Release deletes it.
template <typename t_CFirst, typename... t_COthers>
class TCComObject : public t_CFirst, public t_COthers...
{
public:
	TCComObject() = default;
	virtual ~TCComObject() = default;

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID _Iid, void **o_ppObject) override
	{
		*o_ppObject = nullptr;
		if (_Iid == IID_IUnknown)
			*o_ppObject = static_cast<t_CFirst *>(this);
		else
			(fp_Offer<t_CFirst>(_Iid, o_ppObject) || ... || fp_Offer<t_COthers>(_Iid, o_ppObject));
		if (!*o_ppObject)
			return E_NOINTERFACE;
		AddRef();
		return S_OK;
	}
	ULONG STDMETHODCALLTYPE AddRef() override
	{
		return ULONG(InterlockedIncrement(&m_nReferences));
	}
	ULONG STDMETHODCALLTYPE Release() override
	{
		LONG nLeft = InterlockedDecrement(&m_nReferences);
		if (nLeft == 0)
			delete this;
		return ULONG(nLeft);
	}

private:
	// Hands out the interface when it is the one asked for.
	template <typename t_CInterface>
	bool fp_Offer(REFIID _Iid, void **o_ppObject)
	{
		if (_Iid != __uuidof(t_CInterface))
			return false;
		*o_ppObject = static_cast<t_CInterface *>(this);
		return true;
	}

	LONG m_nReferences = 1;
};
