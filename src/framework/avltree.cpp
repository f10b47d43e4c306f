/*
 * Insert and remove descend recursively to the key and return the subtree's possibly new root,
 * which the caller must store back; heights are repaired as the recursion unwinds. The plain
 * lookups are loops over the key order, while the predicate search, the walk and the disposal
 * recurse through the nodes. The templates are compiled here for the instantiations at the end, so
 * another key type or walk order needs its own line there.
 */
#include "avltree.h"

#include <cstdlib>

namespace avl_detail {

namespace {

template <typename Key>
int height(const Node<Key> *n)
{
    // The -1 gives a leaf the height max(-1, -1) + 1 = 0 and lets callers pass a null child.
    return n ? n->height : -1;
}

template <typename Key>
void fixHeight(Node<Key> *n)
{
    int l = height(n->left), r = height(n->right);
    n->height = (l > r ? l : r) + 1;
}

// The left child moves up, the node becomes its right child.
template <typename Key>
Node<Key> *rotateRight(Node<Key> *n)
{
    Node<Key> *up = n->left;
    n->left = up->right;
    up->right = n;
    // n now hangs below up, so its height must be fixed first: up's height is computed from it.
    fixHeight(n);
    fixHeight(up);
    return up;
}

template <typename Key>
Node<Key> *rotateLeft(Node<Key> *n)
{
    Node<Key> *up = n->right;
    n->right = up->left;
    up->left = n;
    fixHeight(n);
    fixHeight(up);
    return up;
}

// Restores the balance of a node whose subtrees differ in height by two at most.
template <typename Key>
Node<Key> *rebalance(Node<Key> *t)
{
    fixHeight(t);
    int bf = height(t->left) - height(t->right);
    if (bf > 1) {
        // A left child that leans right is rotated first, or the single rotation would only move
        // the imbalance to the other side. Equal heights, possible after a removal, need just the
        // single rotation.
        if (height(t->left->left) < height(t->left->right))
            t->left = rotateLeft(t->left);
        return rotateRight(t);
    }
    if (bf < -1) {
        if (height(t->right->right) < height(t->right->left))
            t->right = rotateRight(t->right);
        return rotateLeft(t);
    }
    return t;
}

}  // namespace

template <typename Key, Walk W>
Node<Key> *Tree<Key, W>::remove(Key key, N *t)
{
    if (!t)
        return nullptr;
    if (key < t->key) {
        t->left = remove(key, t->left);
    } else if (t->key < key) {
        t->right = remove(key, t->right);
    } else if (!t->left || !t->right) {
        N *child = t->left ? t->left : t->right;
        free(t);
        return child;
    } else {
        // The smallest key of the right subtree takes this node's place.
        N *m = t->right;
        while (m->left)
            m = m->left;
        // The recursive remove below frees the successor's node, not this one, so a pointer kept
        // to that node dangles afterwards. The removed key's data pointer is overwritten here, so
        // a caller that needs it must fetch it before the call.
        t->key = m->key;
        t->data = m->data;
        t->right = remove(m->key, t->right);
    }
    return rebalance(t);
}

template <typename Key, Walk W>
Node<Key> *Tree<Key, W>::insert(Key key, N *t)
{
    if (!t) {
        // An allocation failure leaves the empty subtree empty: the key is simply not added.
        t = static_cast<N *>(calloc(1, sizeof(N)));
        if (t)
            t->key = key;
        return t;
    }
    // An equal key takes neither branch, so the existing node and its data stay as they are.
    if (key < t->key) {
        t->left = insert(key, t->left);
        if (height(t->left) - height(t->right) == 2) {
            // Inserting 3, 1, 2 gets here at node 3: the left height is 1, the right -1, and 2 is
            // not below 1. Rotating 1 left and then 3 right makes 2 the root.
            if (!(key < t->left->key))
                t->left = rotateLeft(t->left);
            t = rotateRight(t);
        }
    } else if (t->key < key) {
        t->right = insert(key, t->right);
        if (height(t->right) - height(t->left) == 2) {
            if (!(t->right->key < key))
                t->right = rotateRight(t->right);
            t = rotateLeft(t);
        }
    }
    fixHeight(t);
    return t;
}

template <typename Key, Walk W>
Node<Key> *Tree<Key, W>::find(Key key, N *t)
{
    while (t) {
        if (key < t->key)
            t = t->left;
        else if (t->key < key)
            t = t->right;
        else
            return t;
    }
    return nullptr;
}

template <typename Key, Walk W>
Node<Key> *Tree<Key, W>::find_ex(Key key, N *t, comp_func pred)
{
    if (!t || !pred)
        return nullptr;
    // The key is only handed to pred and never prunes the search, so a miss visits every node.
    if (N *n = find_ex(key, t->left, pred))
        return n;
    if (pred(key, t) == 0)
        return t;
    return find_ex(key, t->right, pred);
}

template <typename Key, Walk W>
Node<Key> *Tree<Key, W>::find_min(N *t)
{
    while (t && t->left)
        t = t->left;
    return t;
}

template <typename Key, Walk W>
Node<Key> *Tree<Key, W>::find_max(N *t)
{
    while (t && t->right)
        t = t->right;
    return t;
}

template <typename Key, Walk W>
void Tree<Key, W>::iterate(N *t, iterator_func fn)
{
    if (!t || !fn)
        return;
    // The children are read after this call, so fn must not free or relink the node.
    if (W == Walk::PreOrder)
        fn(t);
    iterate(t->left, fn);
    if (W == Walk::InOrder)
        fn(t);
    iterate(t->right, fn);
}

template <typename Key, Walk W>
void Tree<Key, W>::dispose(N *t)
{
    if (!t)
        return;
    dispose(t->left);
    dispose(t->right);
    free(t->data);
    free(t);
}

template struct Tree<unsigned int, Walk::InOrder>;
template struct Tree<unsigned int, Walk::PreOrder>;
template struct Tree<int, Walk::PreOrder>;

}  // namespace avl_detail
