#pragma once
// An object that is constructed (constant-initialised where its type allows) but whose destructor never runs: for
// the pieces of a static that other code still uses after the module's static destructors have run (exit records,
// the locks of the exit callbacks). It owns whatever it holds for good; a piece that makes kernel objects gives
// them back itself before the module goes.
namespace NDvk
{
	template <typename t_CObject>
	class TCNeverDestroyed
	{
	public:
		constexpr TCNeverDestroyed() noexcept : mp_Object()
		{
		}
		~TCNeverDestroyed()
		{
		}
		TCNeverDestroyed(TCNeverDestroyed const &) = delete;
		TCNeverDestroyed &operator=(TCNeverDestroyed const &) = delete;

		t_CObject &f_Get() noexcept { return mp_Object; }
		t_CObject const &f_Get() const noexcept { return mp_Object; }
		t_CObject &operator*() noexcept { return mp_Object; }
		t_CObject const &operator*() const noexcept { return mp_Object; }
		t_CObject *operator->() noexcept { return &mp_Object; }
		t_CObject const *operator->() const noexcept { return &mp_Object; }
		// So that an intrusive list can take a never-destroyed link as its member.
		operator t_CObject &() noexcept { return mp_Object; }

	private:
		union
		{
			t_CObject mp_Object;
		};
	};
}
