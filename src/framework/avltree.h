// AVL tree keyed by a 32-bit number, one data pointer per key.
//
// One implementation serves three variants that differ only in key order and
// in the order avl_iterator walks the tree. Each variant lives in its own
// namespace with the same names; a module picks its variant with one line:
//
//   using namespace avl_ref;   // unsigned keys, avl_iterator in key order
//                              // (stream ingest, camera control)
//   using namespace avl_rtsp;  // unsigned keys, avl_iterator root first
//                              // (pre-order: node, left, right; RTSP server)
//   using namespace avl_diag;  // signed keys, avl_iterator root first
//                              // (diagnostics module, bus routing table)
//
// and then calls avl_insert, avl_find, avl_find_ex, avl_find_min,
// avl_find_max, avl_remove, avl_iterator and avl_dispose on AVL_NODE pointers
// (or names them qualified: avl_rtsp::avl_find). avl_remove frees the key's
// node and returns the new root; the node's data stays the caller's. A tree is a pointer to its root, NULL
// when empty. avl_find_ex always searches in key order, whatever the
// variant's walk order. avl_ref and avl_rtsp share one node type.
//
// Nodes come from the general heap (calloc). avl_dispose frees every node and
// every non-NULL data with free(), so data put into a tree that is disposed
// must come from malloc/calloc, never from the block pool.
// The helpers take no lock: a tree belongs to one thread.
#pragma once

#include <cstdint>

namespace avl_detail {

template <typename Key>
struct Node {
    Key key;
    int height;  // 0 for a leaf; an empty subtree counts as -1
    void *data;  // the caller's record, NULL after insertion
    Node *left;
    Node *right;
};

enum class Walk { InOrder, PreOrder };

// Key order is the key type's own: unsigned int or signed int.
template <typename Key, Walk W>
struct Tree {
    typedef Node<Key> N;
    typedef void (*iterator_func)(N *node);
    typedef int (*comp_func)(Key key, N *node);

    static N *insert(Key key, N *root);
    static N *find(Key key, N *root);
    static N *find_ex(Key key, N *root, comp_func pred);
    static N *find_min(N *root);
    static N *find_max(N *root);
    static N *remove(Key key, N *root);
    static void iterate(N *root, iterator_func fn);
    static void dispose(N *root);
};

// The three variants are compiled once, in avltree.cpp.
extern template struct Tree<unsigned int, Walk::InOrder>;
extern template struct Tree<unsigned int, Walk::PreOrder>;
extern template struct Tree<int, Walk::PreOrder>;

}  // namespace avl_detail

// The names of one variant, declared inside its namespace.
#define ZUR_AVL_VARIANT(KEY, WALK)                                                          \
    typedef avl_detail::Tree<KEY, avl_detail::Walk::WALK> avl_tree_t;                       \
    typedef avl_tree_t::N AVL_NODE;                                                         \
    typedef avl_tree_t::iterator_func iterator_func;                                        \
    typedef avl_tree_t::comp_func comp_func;                                                \
    inline AVL_NODE *avl_insert(KEY key, AVL_NODE *root) { return avl_tree_t::insert(key, root); } \
    inline AVL_NODE *avl_find(KEY key, AVL_NODE *root) { return avl_tree_t::find(key, root); }     \
    inline AVL_NODE *avl_find_ex(KEY key, AVL_NODE *root, comp_func pred)                   \
    {                                                                                       \
        return avl_tree_t::find_ex(key, root, pred);                                        \
    }                                                                                       \
    inline AVL_NODE *avl_find_min(AVL_NODE *root) { return avl_tree_t::find_min(root); }   \
    inline AVL_NODE *avl_find_max(AVL_NODE *root) { return avl_tree_t::find_max(root); }   \
    inline AVL_NODE *avl_remove(KEY key, AVL_NODE *root) { return avl_tree_t::remove(key, root); } \
    inline void avl_iterator(AVL_NODE *root, iterator_func fn) { avl_tree_t::iterate(root, fn); } \
    inline void avl_dispose(AVL_NODE *root) { avl_tree_t::dispose(root); }

namespace avl_ref {
ZUR_AVL_VARIANT(unsigned int, InOrder)
}
namespace avl_rtsp {
ZUR_AVL_VARIANT(unsigned int, PreOrder)
}
namespace avl_diag {
ZUR_AVL_VARIANT(int, PreOrder)
}

#undef ZUR_AVL_VARIANT
