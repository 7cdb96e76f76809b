/*
 * Keeps untyped pointers in a doubly linked list with head, tail and count. Adding takes a node
 * through NewNode, which prefers the cache to the heap; every removal goes through RemoveI, which
 * unlinks the node and gives it to FreeNode to cache or delete.
 */
#include "base/genericlist.h"

#include <new>

CBaseList::CBaseList(LPCWSTR name, int cItems)
    : m_cacheLimit(cItems > 0 ? cItems : 0), m_pName(name) {}

CBaseList::~CBaseList() {
    // RemoveAll may move nodes into the cache, so the cache is drained after it.
    RemoveAll();
    while (m_cache) {
        Node* n = m_cache;
        m_cache = n->next;
        delete n;
    }
}

CBaseList::Node* CBaseList::NewNode(void* obj) {
    Node* n = m_cache;
    if (n) {
        m_cache = n->next;
        --m_cached;
    } else {
        n = new (std::nothrow) Node;
        if (!n) return nullptr;
    }
    n->prev = nullptr;
    n->next = nullptr;
    n->obj = obj;
    return n;
}

void CBaseList::FreeNode(Node* n) {
    if (m_cached < m_cacheLimit) {
        n->obj = nullptr;
        n->prev = nullptr;
        n->next = m_cache;
        m_cache = n;
        ++m_cached;
        return;
    }
    delete n;
}

// A missing neighbour means the node was at that end, so m_head or m_tail takes the new link;
// removing the sole node sets both to null.
void CBaseList::Unlink(Node* n) {
    (n->prev ? n->prev->next : m_head) = n->next;
    (n->next ? n->next->prev : m_tail) = n->prev;
    --m_count;
}

POSITION CBaseList::AddTailI(void* obj) {
    Node* n = NewNode(obj);
    if (!n) return nullptr;
    n->prev = m_tail;
    (m_tail ? m_tail->next : m_head) = n;
    m_tail = n;
    ++m_count;
    return ToPos(n);
}

POSITION CBaseList::AddHeadI(void* obj) {
    Node* n = NewNode(obj);
    if (!n) return nullptr;
    n->next = m_head;
    (m_head ? m_head->prev : m_tail) = n;
    m_head = n;
    ++m_count;
    return ToPos(n);
}

void* CBaseList::RemoveI(POSITION pos) {
    Node* n = ToNode(pos);
    if (!n) return nullptr;
    // Read first, because FreeNode clears or deletes the node.
    void* obj = n->obj;
    Unlink(n);
    FreeNode(n);
    return obj;
}

void* CBaseList::RemoveHeadI() { return RemoveI(ToPos(m_head)); }

void* CBaseList::RemoveTailI() { return RemoveI(ToPos(m_tail)); }

void CBaseList::RemoveAll() {
    while (m_head) RemoveI(ToPos(m_head));
}

void* CBaseList::GetNextI(POSITION& pos) const {
    Node* n = ToNode(pos);
    if (!n) return nullptr;
    // pos leaves the node before the caller sees its object, so a loop that kept the old position
    // may remove that node.
    pos = ToPos(n->next);
    return n->obj;
}

void* CBaseList::GetPrevI(POSITION& pos) const {
    Node* n = ToNode(pos);
    if (!n) return nullptr;
    pos = ToPos(n->prev);
    return n->obj;
}

void* CBaseList::GetI(POSITION pos) const {
    Node* n = ToNode(pos);
    return n ? n->obj : nullptr;
}

POSITION CBaseList::FindI(void* obj) const {
    for (Node* n = m_head; n; n = n->next) {
        if (n->obj == obj) return ToPos(n);
    }
    return nullptr;
}
