// Rebalancing of the intrusive AVL tree. Everything here works on links and words only, so the key-dependent
// descent stays in the header and this code is shared by every tree instance.

#include "dravinkel/container/source/AVLTree.h"

namespace NDvk::NContainer::NPrivate
{
	namespace
	{
		constexpr umint mc_Balanced = CAVLLink::mc_Balanced;

		inline umint fg_Balance(CAVLLink const *_pLink) noexcept
		{
			return _pLink->f_GetBalance();
		}

		inline void fg_SetBalance(CAVLLink *_pLink, umint _Balance) noexcept
		{
			_pLink->m_Child[0] = (_pLink->m_Child[0] & ~umint(1)) | (_Balance & 1);
			_pLink->m_Child[1] = (_pLink->m_Child[1] & ~umint(1)) | (_Balance >> 1);
		}

		// Stores the pointer part of _Source into _Word; _Word keeps its own bit 0 (it belongs to _Word's holder).
		inline void fg_SetPointer(umint &_Word, umint _Source) noexcept
		{
			_Word = (_Word & 1) | (_Source & ~umint(1));
		}

		inline void fg_Mark(CAVLLink *_pLink) noexcept
		{
			_pLink->m_Child[0] |= 1;
			_pLink->m_Child[1] |= 1;
		}

		// Rotates at the node P that *_pWord points to, whose subtree on side _Direction (child X) is two levels
		// taller than the other. Returns true when the subtree's height is unchanged by the rotation, which happens
		// only when X was balanced (possible during removal only).
		bool fg_Rotate(umint *_pWord, umint _Direction) noexcept
		{
			umint const Side = _Direction;
			umint const Other = 1 - _Direction;
			CAVLLink *pP = fg_AVLPointer(*_pWord);
			CAVLLink *pX = fg_AVLPointer(pP->m_Child[Side]);
			umint BalanceX = fg_Balance(pX);

			if (BalanceX != Other)
			{
				// Single rotation: X goes up, P takes X's inner child.
				fg_SetPointer(*_pWord, umint(pX));
				fg_SetPointer(pP->m_Child[Side], pX->m_Child[Other]);
				fg_SetPointer(pX->m_Child[Other], umint(pP));
				if (BalanceX == Side)
				{
					fg_SetBalance(pP, mc_Balanced);
					fg_SetBalance(pX, mc_Balanced);
					return false;
				}
				fg_SetBalance(pP, Side);
				fg_SetBalance(pX, Other);
				return true;
			}

			// Double rotation: X's inner child G goes up with P and X as its children.
			CAVLLink *pG = fg_AVLPointer(pX->m_Child[Other]);
			umint BalanceG = fg_Balance(pG);
			fg_SetPointer(*_pWord, umint(pG));
			fg_SetPointer(pP->m_Child[Side], pG->m_Child[Other]);
			fg_SetPointer(pX->m_Child[Other], pG->m_Child[Side]);
			fg_SetPointer(pG->m_Child[Other], umint(pP));
			fg_SetPointer(pG->m_Child[Side], umint(pX));
			if (BalanceG == Side)
			{
				fg_SetBalance(pP, Other);
				fg_SetBalance(pX, mc_Balanced);
			}
			else if (BalanceG == mc_Balanced)
			{
				fg_SetBalance(pP, mc_Balanced);
				fg_SetBalance(pX, mc_Balanced);
			}
			else
			{
				fg_SetBalance(pP, mc_Balanced);
				fg_SetBalance(pX, Side);
			}
			fg_SetBalance(pG, mc_Balanced);
			return false;
		}

		// Retraces after a removal over the entries _Top down to _Bottom: in each, the subtree on the entry's side
		// has shrunk by one level. Returns true when it stopped because a subtree kept its height.
		bool fg_RetraceRemove(CAVLPathEntry *_pPath, mint _Top, mint _Bottom) noexcept
		{
			for (; _Top >= _Bottom; --_Top)
			{
				umint *pWord = _pPath[_Top].m_pWord;
				umint Direction = _pPath[_Top].m_Direction;
				CAVLLink *pP = fg_AVLPointer(*pWord);
				umint Balance = fg_Balance(pP);
				if (Balance == Direction)
					fg_SetBalance(pP, mc_Balanced); // one level lower now; go on
				else if (Balance == mc_Balanced)
				{
					fg_SetBalance(pP, 1 - Direction);
					return true;
				}
				else if (fg_Rotate(pWord, 1 - Direction))
					return true;
			}
			return false;
		}
	}

	void fg_AVLRetraceInsert(CAVLPathEntry *_pPath, mint _Top) noexcept
	{
		for (; _Top >= 0; --_Top)
		{
			umint *pWord = _pPath[_Top].m_pWord;
			umint Direction = _pPath[_Top].m_Direction;
			CAVLLink *pP = fg_AVLPointer(*pWord);
			umint Balance = fg_Balance(pP);
			if (Balance == mc_Balanced)
			{
				fg_SetBalance(pP, Direction); // grew on this side; the growth goes on upwards
				continue;
			}
			if (Balance == Direction)
				fg_Rotate(pWord, Direction);
			else
				fg_SetBalance(pP, mc_Balanced);
			return;
		}
	}

	void fg_AVLUnlink(CAVLPathEntry *_pPath, mint _Top, umint *_pWord, CAVLLink *_pNode) noexcept
	{
		bool bLeft = _pNode->m_Child[0] > 1;
		bool bRight = _pNode->m_Child[1] > 1;
		if (!bLeft && !bRight)
		{
			*_pWord &= 1;
			fg_Mark(_pNode);
			fg_RetraceRemove(_pPath, _Top, 0);
			return;
		}

		// The replacement is the in-order predecessor (or, without a left child, the successor, which in an AVL
		// tree is the right child itself): walk once to Side, then to Other as far as possible.
		umint const Side = bLeft ? 0 : 1;
		umint const Other = 1 - Side;
		mint const InnerBottom = _Top + 1;
		umint *pReplacementWord = &_pNode->m_Child[Side];
		CAVLLink *pReplacement = fg_AVLPointer(*pReplacementWord);
		while (pReplacement->m_Child[Other] > 1)
		{
			_pPath[++_Top] = {pReplacementWord, Other};
			pReplacementWord = &pReplacement->m_Child[Other];
			pReplacement = fg_AVLPointer(*pReplacementWord);
		}
		fg_SetPointer(*pReplacementWord, pReplacement->m_Child[Side]);
		bool bStopped = fg_RetraceRemove(_pPath, _Top, InnerBottom);

		// The replacement takes the node's place with its children and balance.
		pReplacement->m_Child[0] = _pNode->m_Child[0];
		pReplacement->m_Child[1] = _pNode->m_Child[1];
		fg_SetPointer(*_pWord, umint(pReplacement));
		fg_Mark(_pNode);
		if (bStopped)
			return;
		_Top = InnerBottom;
		_pPath[_Top] = {_pWord, Side};
		fg_RetraceRemove(_pPath, _Top, 0);
	}

	void fg_AVLMarkSubtree(umint _Word) noexcept
	{
		if (_Word <= 1)
			return;
		CAVLLink *pLink = fg_AVLPointer(_Word);
		fg_AVLMarkSubtree(pLink->m_Child[0]);
		fg_AVLMarkSubtree(pLink->m_Child[1]);
		fg_Mark(pLink);
	}
}
