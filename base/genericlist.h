// CGenericList<T>: a doubly linked list of T* that holds no references.
//
// Positions are opaque handles to nodes, valid until that node is removed.
// Removed nodes go to a small per-list cache and are reused by the next add,
// so a list whose length stays within the cache allocates nothing in steady
// state. Adding reports running out of memory with a null position; nothing
// throws. Not thread-safe: the owner's lock guards a list.
#pragma once

#include "base/platform.h"

// Opaque list position; never defined, only pointed to.
struct CBaseListPosition;
typedef CBaseListPosition* POSITION;

// The untyped list behind CGenericList.
class CBaseList {
public:
    enum { DEFAULTCACHE = 10 };

    // name is for debugging only and is not copied. cItems: the most freed
    // nodes kept for reuse (negative counts as 0).
    explicit CBaseList(LPCWSTR name, int cItems = DEFAULTCACHE);
    ~CBaseList();
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    int GetCount() const { return m_count; }
    POSITION GetHeadPosition() const { return ToPos(m_head); }
    POSITION GetTailPosition() const { return ToPos(m_tail); }
    // Removes every node (objects are not touched).
    void RemoveAll();

protected:
    // The position of the new node, or null when no node could be had.
    POSITION AddTailI(void* obj);
    POSITION AddHeadI(void* obj);
    // The removed object, or null when empty / pos null.
    void* RemoveHeadI();
    void* RemoveTailI();
    void* RemoveI(POSITION pos);
    // The object at pos and pos moved on (to null past the end). A null pos
    // yields null and stays null.
    void* GetNextI(POSITION& pos) const;
    void* GetPrevI(POSITION& pos) const;
    void* GetI(POSITION pos) const;
    // The first position holding obj, or null.
    POSITION FindI(void* obj) const;

private:
    struct Node {
        Node* prev;
        Node* next;
        void* obj;
    };

    static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* ToNode(POSITION p) { return reinterpret_cast<Node*>(p); }

    Node* NewNode(void* obj);
    void FreeNode(Node* n);
    void Unlink(Node* n);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
    Node* m_cache = nullptr;  // singly linked through next
    int m_cached = 0;
    const int m_cacheLimit;
    LPCWSTR m_pName;
};

template <class T>
class CGenericList : public CBaseList {
public:
    explicit CGenericList(LPCWSTR name, int cItems = DEFAULTCACHE) : CBaseList(name, cItems) {}

    POSITION AddTail(T* obj) { return AddTailI(Untyped(obj)); }
    POSITION AddHead(T* obj) { return AddHeadI(Untyped(obj)); }
    T* RemoveHead() { return static_cast<T*>(RemoveHeadI()); }
    T* RemoveTail() { return static_cast<T*>(RemoveTailI()); }
    T* Remove(POSITION pos) { return static_cast<T*>(RemoveI(pos)); }
    T* GetNext(POSITION& pos) const { return static_cast<T*>(GetNextI(pos)); }
    T* GetPrev(POSITION& pos) const { return static_cast<T*>(GetPrevI(pos)); }
    T* Get(POSITION pos) const { return static_cast<T*>(GetI(pos)); }
    POSITION Find(T* obj) const { return FindI(Untyped(obj)); }

private:
    // Lets a list of const T store its pointers in the untyped nodes.
    static void* Untyped(T* obj) { return const_cast<void*>(static_cast<const void*>(obj)); }
};
